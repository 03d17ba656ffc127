#pragma once

#include "rig/BlockProc.h"
#include "rig/DspHelpers.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace zephrane
{
// Stereo echo of up to 2.6 s: digital, analog (darker, softer-clipped repeats) or modulated;
// the time follows the host tempo when synced, and ping-pong sends each repeat to the other side.
class DelayBlock final : public BlockProc
{
public:
    explicit DelayBlock (juce::AudioProcessorValueTreeState& parameters);

    void prepare (double sampleRate, int maxBlockSize) override;
    void reset() override;
    void update (const BlockContext& context) override;
    void process (float* left, float* right, int numSamples, bool stereo) override;
    bool producesStereo() const override { return true; }
    bool choicePending() const override;
    void fadeInFeed() override { feed.restart(); }

    // Beats per division, "1/2" to "1/16".
    static double syncBeats (int division);

private:
    std::atomic<float>* modeParam;
    std::atomic<float>* timeParam;      // ms
    std::atomic<float>* syncParam;
    std::atomic<float>* divisionParam;
    std::atomic<float>* feedbackParam;  // %
    std::atomic<float>* toneParam;      // 0..10
    std::atomic<float>* lowCutParam;    // Hz
    std::atomic<float>* mixParam;       // %
    std::atomic<float>* pingParam;

    double rate = 48000.0;
    std::vector<float> leftLine, rightLine;
    std::int32_t lineLength = 0;        // samples
    std::int32_t writeIndex = 0;

    float targetDelay = 1.0f;           // samples
    float currentDelay = -1.0f;         // samples; negative until first set, which snaps
    float delayStage = 0.0f;            // first of the glide's two stages
    float delaySmoothing = 0.0f;
    float feedbackGain = 0.0f;
    float mix = 0.0f;
    float modDepth = 0.0f;              // samples

    bool pingPong = false;
    bool analog = false;

    double slowPhase = 0.0, fastPhase = 0.0; // cycles

    OnePole toneLowPass[2], secondLowPass[2], feedbackLowCut[2], inputLowCut[2];

    int mode = -1;                      // the mode in use; -1 until the first update
    Glide mixGlide, feedbackGlide;      // per sample
    Glide toneHz, lowCutHz;             // one step per glideControlSamples
    int samplesToNextStep = 0;          // host samples left until the next glide step, counted across calls
    double toneTarget = 1200.0, lowCutTarget = 150.0;
    double gainCoeff = 0.0, filterCoeff = 0.0;
    FeedFadeIn feed;                    // an emptied line fills with a fade: the first echo arrives faded in
};
} // namespace zephrane
