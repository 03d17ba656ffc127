#pragma once

#include "rig/DspHelpers.h"
#include "rig/Filters.h"
#include "rig/KernelMath.h"
#include "rig/OversampledBlock.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace zephrane
{
// Two-stage tube-style overdrive. "Era" moves the input high-pass, the inter-stage low-passes and
// the second stage's gain together, from a dark vintage voice to a brighter, hotter one.
// "Bright" crossfades into its shelf over a few milliseconds.
class WarmBlock final : public OversampledBlock
{
public:
    explicit WarmBlock (juce::AudioProcessorValueTreeState& parameters);

protected:
    void prepareCore (double oversampledRate) override;
    void resetCore() override;
    void updateCoefficients() override;
    bool smoothParams() override;
    void processChunk (int channel, float* samples, int numSamples) override;
    void chunkDone (int numSamples) override { bright.advance (numSamples); }

private:
    struct Channel
    {
        double rate = 192000.0;
        double preGain = 1.0, secondStageGain = 1.0, blend = 0.0, levelGain = 1.0;
        Biquad highPass, brightShelf, bassShelf, trebleShelf;
        OnePole firstStageLowPass, secondStageLowPass1, secondStageLowPass2;
    };

    std::atomic<float>* driveParam;
    std::atomic<float>* blendParam;
    std::atomic<float>* levelParam;
    std::atomic<float>* eraParam;
    std::atomic<float>* bassParam;
    std::atomic<float>* trebleParam;
    std::atomic<float>* brightParam;

    SmoothedParam drive, blend, level, era, bass, treble;
    kernel::SwitchFade bright;
    Channel channels[2];
    kernel::Buffer dry, wet;
};
} // namespace zephrane
