#pragma once

#include <juce_core/juce_core.h>

namespace vorn
{
// The folder that holds the plug-in's settings files on this computer ("NAM.settings",
// "Vorn.settings"): "Ferrovane Audio" in the user's application-data folder, that is
// ~/.config on Linux, ~/Library/Application Support on macOS and AppData\Roaming on
// Windows. The environment variable VORN_SETTINGS_FOLDER, when it holds an absolute
// path, names another folder; tests use it so that they never touch the user's own files.
juce::File getSettingsFolder();
} // namespace vorn
