#pragma once

#include <juce_core/juce_core.h>

// The kinds of file the editor opens from the player's disk, by extension. Where the editor
// matches names itself (a file dropped on the window) it ignores case; the file choosers list
// each extension in lower and in upper case, because some desktops' dialogs match their
// patterns case-sensitively and would hide RIG.NAM or Cab.WAV.

namespace zephrane::files
{
inline juce::StringArray captureExtensions() { return { "nam" }; }
inline juce::StringArray impulseResponseExtensions() { return { "wav", "aif", "aiff" }; }

// The patterns of a file chooser: "*.nam;*.NAM" for { "nam" }.
inline juce::String chooserPatterns (const juce::StringArray& extensions)
{
    juce::StringArray patterns;
    for (const auto& extension : extensions)
        patterns.add ("*." + extension.toLowerCase() + ";*." + extension.toUpperCase());
    return patterns.joinIntoString (";");
}

inline bool hasExtension (const juce::String& path, const juce::StringArray& extensions)
{
    for (const auto& extension : extensions)
        if (path.endsWithIgnoreCase ("." + extension))
            return true;
    return false;
}
} // namespace zephrane::files
