#pragma once

#include "capture/Capture.h"

#include <juce_core/juce_core.h>

#include <optional>

// The capture file's text as it travels inside the saved state: a zlib stream (level 9)
// written in JUCE's base-64 form ("<byte count>.<characters>").
juce::String encodeCaptureData (const juce::String& text);

// The same, giving up (and returning nothing) as soon as `cancelled` answers true; a
// large capture takes seconds to compress.
std::optional<juce::String> encodeCaptureData (const juce::String& text, const BuildCancelled& cancelled);

// Decodes what encodeCaptureData wrote. Saved state comes from anywhere, so the declared
// byte count is checked against the characters present and the capture size limit, and
// inflation stops at that limit. On failure returns false with the reason in `error`.
bool decodeCaptureData (const juce::String& encoded, juce::String& text, juce::String& error);
