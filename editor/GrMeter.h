#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zephrane
{
// The compressor's "GAIN REDUCTION" bar over a 24 dB scale, with the reading below. Fed once
// per view-timer tick: a rising reading shows at once, a falling one decays by 0.85 a tick.
class GrMeter : public juce::Component
{
public:
    static constexpr float fullScaleDb = 24.0f;
    static constexpr float decayPerTick = 0.85f;

    explicit GrMeter (juce::Colour barColour);

    void setLevel (float gainReductionDb);

    void paint (juce::Graphics&) override;

    juce::Colour colour;
    float level = 0.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GrMeter)
};
} // namespace zephrane
