#pragma once

#include "capture/Capture.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>

class CaptureSlot;

namespace zephrane
{
// What the capture panel shows of the capture slot, copied through the slot's locked
// getters once per tick or paint: the host may restore a state or change the rate on
// another thread meanwhile.
struct CaptureSnapshot
{
    // `checkFile` also asks whether the capture's file is still on disk (for the step buttons).
    static CaptureSnapshot take (const CaptureSlot&, bool checkFile = true);

    std::optional<CaptureInfo> info;
    juce::String errorText;
    juce::String missingName;
    bool loading = false;
    bool fileExists = false;
};

// The status line under the capture's name, the first that applies: loading, the slot's
// error, the calibration in use. `isAlert` tells whether it is drawn as an error.
juce::String captureStatusText (const CaptureSnapshot&, bool calibrate, bool& isAlert);

// The panel's hint about where captures come from and how they combine with the cabinet.
extern const char* const captureHint;
} // namespace zephrane
