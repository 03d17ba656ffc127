#pragma once

#include "rig/BlockProc.h"
#include "rig/DspHelpers.h"
#include "rig/Filters.h"
#include "rig/PitchShifter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace zephrane
{
// Eight-line feedback delay network with pre-delay, input tone, four diffusers, per-line
// damping and a Hadamard mixing matrix; SHIMMER feeds an octave-up copy back into the hall.
class ReverbBlock final : public BlockProc
{
public:
    static constexpr int numLines = 8;
    static constexpr int numAllPasses = 4;

    explicit ReverbBlock (juce::AudioProcessorValueTreeState& parameters);

    void prepare (double sampleRate, int maxBlockSize) override;
    void reset() override;
    void update (const BlockContext& context) override;
    void process (float* left, float* right, int numSamples, bool stereo) override;
    bool producesStereo() const override { return true; }
    bool choicePending() const override;
    void fadeInFeed() override { feed.restart(); }

    struct State
    {
        double rate = 48000.0;
        double modPhase = 0.0;      // cycles
        double modDepth = 0.0;      // samples
        std::int32_t mode = 0;      // 0 room, 1 plate, 2 hall, 3 shimmer

        std::vector<float> lines[numLines];         // each a power of two long
        std::vector<float> allPasses[numAllPasses]; // each a power of two long
        std::vector<float> preDelay;                // a power of two long

        double lineDelays[numLines] {};  // samples, moving linearly toward the targets
        double lineDelayTargets[numLines] {};
        double lineDelaySteps[numLines] {};
        float lineGains[numLines] {};
        std::int32_t allPassDelays[numAllPasses] {}; // samples

        OnePole damping[numLines];
        Biquad inputLowCut, inputTone, shimmerHighPass, shimmerLowPass;
        PitchShifter shimmer;

        float allPassCoefficient = 0.0f;
        float outputGain = 0.0f;
        float shimmerFeedback = 0.0f;

        // Indices run freely and wrap at 2^32; every buffer is a power of two long, so the
        // wrap lands on a multiple of each buffer's size and is not heard.
        std::uint32_t lineWrite = 0, allPassIndex = 0, preDelayWrite = 0;
        std::int32_t preDelayLength = 0;
        double preDelaySmoothed = 0.0;  // samples, gliding toward preDelayLength
    };

private:
    std::atomic<float>* modeParam;
    std::atomic<float>* sizeParam;   // 0..10
    std::atomic<float>* toneParam;   // 0..10
    std::atomic<float>* preParam;    // ms
    std::atomic<float>* lowCutParam; // Hz
    std::atomic<float>* mixParam;    // %

    void designSize (double size, bool snap);
    void designTone (double tone, double lowCut);

    State state;
    float mix = 0.2f; // smoothed; carried over by prepare and reset
    bool modeSet = false;
    Glide size, tone, lowCut;  // one step per glideControlSamples
    int samplesToNextStep = 0; // host samples left until the next glide step, counted across calls
    double sizeTarget = 0.5, toneTarget = 0.5, lowCutTarget = 180.0;
    double sizeCoeff = 0.0, filterCoeff = 0.0, preDelayCoeff = 0.0;
    FeedFadeIn feed;           // emptied lines fill with a fade: the reverberation arrives faded in
};
} // namespace zephrane
