#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace zephrane
{
// 2, 4 or 8 times oversampling for two channels by cascaded half-band polyphase IIR stages:
// the same designs, stage structure, integer-latency compensation and arithmetic as JUCE's
// juce::dsp::Oversampling<float> (half-band polyphase IIR, maximum quality, integer latency),
// with each stage's two allpass paths run side by side in SIMD lanes and their states held
// in registers over a block.
class HalfBandOversampler
{
public:
    explicit HalfBandOversampler (int numStages); // 1, 2 or 3 stages: factor 2, 4 or 8

    // Sizes the buffers for up to maxBlock host samples and clears the states.
    void initProcessing (int maxBlock);
    void reset() noexcept;

    // Up-samples numChannels (1 or 2) channels of n host samples; upChannel gives the result.
    void processUp (float* const* channels, int numChannels, int n) noexcept;
    float* upChannel (int channel) noexcept { return stages.back().buffer[channel].data(); }

    // Down-samples the up-sampled channels back into the host's, latency compensation included.
    void processDown (float* const* channels, int numChannels, int n) noexcept;

    float getLatencyInSamples() const noexcept { return latency; }
    int getFactor() const noexcept { return 1 << (int) stages.size(); }

    // One allpass path pair of a stage, direct path in lane 0 and delayed path in lane 1.
    struct Paths
    {
        int sections = 0;          // the longer path's length
        bool delayedShorter = false; // the delayed path has one section fewer (identity in lane 1 last)
        float direct[8] {}, delayed[8] {};
        float state[2][8][2] {};   // [channel][section][path]
    };

private:
    struct Stage
    {
        Paths up, down;
        float delayDown[2] {};
        std::vector<float> buffer[2];
    };

    std::vector<Stage> stages;
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Thiran> delay { 8 };
    float fractionalDelay = 0.0f;
    float latency = 0.0f;
};
} // namespace zephrane
