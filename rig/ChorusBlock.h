#pragma once

#include "rig/BlockProc.h"
#include "rig/DspHelpers.h"
#include "rig/Filters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace zephrane
{
// Two-tap modulated delay on the band above a fourth-order high-pass, so the low strings
// stay dry and centred; mode 1 turns it into a short feedback flanger.
class ChorusBlock final : public BlockProc
{
public:
    explicit ChorusBlock (juce::AudioProcessorValueTreeState& parameters);

    void prepare (double sampleRate, int maxBlockSize) override;
    void reset() override;
    void update (const BlockContext& context) override;
    void process (float* left, float* right, int numSamples, bool stereo) override;
    bool producesStereo() const override { return true; }
    bool choicePending() const override;
    void fadeInFeed() override { feed.restart(); }

private:
    double lfo (double phaseCycles) const;

    std::atomic<float>* modeParam;
    std::atomic<float>* rateParam;    // Hz
    std::atomic<float>* depthParam;   // 0..10
    std::atomic<float>* mixParam;     // %
    std::atomic<float>* lowCutParam;  // Hz

    double rate = 48000.0;
    double phase = 0.0;           // cycles, 0..1
    double phaseIncrement = 0.0;  // cycles per sample
    double baseDelay = 0.0;       // samples
    double modDepth = 0.0;        // samples

    std::vector<float> ring;
    std::int32_t writeIndex = 0;
    std::int32_t mode = 0;        // 0 chorus, 1 flanger
    float feedback = 0.0f;
    float feedbackState = 0.0f;

    OnePole leftTapLowPass, rightTapLowPass;
    Biquad lowCut[2];             // in series: the band above the low cut

    float mix = 0.5f;             // smoothed; carried over by prepare and reset
    Glide depth;                  // modulation depth in samples, per sample
    Glide lowCutHz;               // one step per glideControlSamples
    int samplesToNextStep = 0;    // host samples left until the next glide step, counted across calls
    double depthCoeff = 0.0, lowCutCoeff = 0.0;
    FeedFadeIn feed;              // an emptied line fills with a fade: the taps arrive faded in
    bool modeSet = false;
};
} // namespace zephrane
