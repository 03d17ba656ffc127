/*
 * Picks the settings folder: an absolute path from the environment wins, otherwise a fixed folder
 * under the user's application data.
 */
#include "capture/SettingsFolder.h"

namespace vorn
{
juce::File getSettingsFolder()
{
    const auto overridden = juce::SystemStats::getEnvironmentVariable ("VORN_SETTINGS_FOLDER", {});
    if (overridden.isNotEmpty() && juce::File::isAbsolutePath (overridden))
        return juce::File (overridden);

    auto base = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
   #if JUCE_MAC
    base = base.getChildFile ("Application Support");
   #endif
    return base.getChildFile ("Ferrovane Audio");
}
} // namespace vorn
