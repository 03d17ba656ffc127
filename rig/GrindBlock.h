#pragma once

#include "rig/DspHelpers.h"
#include "rig/Filters.h"
#include "rig/KernelMath.h"
#include "rig/OversampledBlock.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace zephrane
{
// Modern bass drive: pre-voicing, an asymmetric clipper and a hard-knee shaper, blended with the
// clean signal, then a five-band voicing section after the blend. The choice controls glide
// between their settings like the knobs.
class GrindBlock final : public OversampledBlock
{
public:
    explicit GrindBlock (juce::AudioProcessorValueTreeState& parameters);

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
        double preGain = 1.0, wetGain = 0.0, blend = 0.0, levelGain = 1.0;
        // 0..3 before the clipper, 4..7 the voicing after the blend, 8 the shaper's low-pass.
        Biquad biquads[9];
        OnePole shaperLowPass1, shaperLowPass2, clipperLowPass;
    };

    std::atomic<float>* driveParam;
    std::atomic<float>* blendParam;
    std::atomic<float>* levelParam;
    std::atomic<float>* gruntParam;
    std::atomic<float>* attackParam;
    std::atomic<float>* bassParam;
    std::atomic<float>* loMidParam;
    std::atomic<float>* loMidFreqParam;
    std::atomic<float>* hiMidParam;
    std::atomic<float>* hiMidFreqParam;
    std::atomic<float>* trebleParam;

    SmoothedParam drive, blend, level, bass, loMid, hiMid, treble;
    SmoothedParam gruntDb, attackDb, loMidHz, hiMidHz; // the choices' values

    Channel channels[2];
    kernel::Buffer dry, wet;
};
} // namespace zephrane
