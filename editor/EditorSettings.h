#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

// The window's own settings: "Vorn.settings" in the plug-in's settings folder
// (vorn::getSettingsFolder), holding the last zoom under "scale".
namespace zephrane::EditorSettings
{
constexpr int baseWidth = 1180;
constexpr int baseHeight = 780;
constexpr double minScale = 0.6;
constexpr double maxScale = 1.6;

juce::File file();

// Opens the settings file. The file comes from outside: one that is too large, not
// well-formed UTF-8, not a plain properties document, or otherwise unreadable reads as
// no settings at all and is removed, so that the next change writes a sound one in its
// place. Null only when such a file cannot be removed; nothing is remembered then.
std::unique_ptr<juce::PropertiesFile> open();

// The stored scale: the "scale" value when it is a finite number, else 0 (none stored).
double storedScale (const juce::PropertiesFile* settings);

// The zoom a new window opens at: a stored scale above 0 as it is, otherwise the largest
// that leaves 40 px of the display's user area free across and 80 px down, at most 1.0
// (1.0 without a display); then kept within 0.6..1.6.
double initialScale (double stored, std::optional<juce::Rectangle<int>> userArea);

// The zoom that shows the whole design in a window of that size: the width's share, or the
// height's where the window is shorter than the width asks for (by more than the half pixel
// a rounded height lacks). 0 for an empty window.
float fitScale (int width, int height);

// A zoom the window may be reopened at: one within the limits (the single-precision
// quotient of a width, so 1888 / 1180 counts as 1.6).
bool isWithinLimits (float scale);
} // namespace zephrane::EditorSettings
