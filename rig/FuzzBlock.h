#pragma once

#include "rig/DspHelpers.h"
#include "rig/Filters.h"
#include "rig/KernelMath.h"
#include "rig/OversampledBlock.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace zephrane
{
// Two fuzz voices morphed by "shape": A, a saturated voice with a scooped low/high tone pair, and
// B, a gated, sputtering voice with a sweepable low-pass. Each voice runs only while it is heard.
class FuzzBlock final : public OversampledBlock
{
public:
    explicit FuzzBlock (juce::AudioProcessorValueTreeState& parameters);

protected:
    void prepareCore (double oversampledRate) override;
    void resetCore() override;
    void updateCoefficients() override;
    bool smoothParams() override;
    void processChunk (int channel, float* samples, int numSamples) override;

private:
    struct Channel
    {
        double rate = 192000.0;
        double gainA = 1.0, gainB = 1.0, tone = 0.5, shape = 0.0, gateThreshold = 0.05, blend = 0.0, levelGain = 1.0;
        Biquad inputHighPassA, inputHighPassB, toneLowPassA, toneHighPassA, toneLowPassB, outputLowPass;
        OnePole smoothingA, dcBlockerA, dcBlockerB;
    };

    std::atomic<float>* driveParam;
    std::atomic<float>* shapeParam;
    std::atomic<float>* toneParam;
    std::atomic<float>* gateParam;
    std::atomic<float>* blendParam;
    std::atomic<float>* levelParam;

    SmoothedParam drive, shape, tone, gate, blend, level;
    Channel channels[2];
    kernel::Buffer dry, voiceA, voiceB;
};
} // namespace zephrane
