#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// Reading the small XML settings files of the plug-in ("NAM.settings", "Vorn.settings"),
// which come from outside: anything may have been written into them.
namespace vorn
{
// The file's text, or nothing when it is not a regular file, is larger than maxBytes,
// cannot be read or is not well-formed UTF-8. A UTF-8 byte-order mark is dropped.
std::optional<juce::String> readSettingsText (const juce::File& file, juce::int64 maxBytes);

// A settings file holds a few elements a level or two deep. Text with a document type
// declaration, or nested deeper than maxDepth, is not handed to JUCE's parser (which
// recurses once per level and would read what a declaration names).
bool isPlainShallowXml (const juce::String& text, int maxDepth = 16);
} // namespace vorn
