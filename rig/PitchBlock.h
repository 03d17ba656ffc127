#pragma once

#include "rig/BlockProc.h"
#include "rig/DspHelpers.h"
#include "rig/PitchShifter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace zephrane
{
// Pitch shifter mixed with the dry signal on an equal-power law.
class PitchBlock final : public BlockProc
{
public:
    explicit PitchBlock (juce::AudioProcessorValueTreeState& parameters);

    void prepare (double sampleRate, int maxBlockSize) override;
    void reset() override;
    void update (const BlockContext& context) override;
    void process (float* left, float* right, int numSamples, bool stereo) override;
    bool choicePending() const override;
    void fadeInFeed() override { feed.restart(); }

private:
    double windowFor (double semitoneShift) const;

    std::atomic<float>* semitonesParam = nullptr;
    std::atomic<float>* centsParam = nullptr;
    std::atomic<float>* mixParam = nullptr;

    PitchShifter shifters[2];
    double rate = 48000.0;
    float mix = 0.5f; // smoothed; carries over prepare and reset
    Glide semitones;          // one step per glideControlSamples
    int samplesToNextStep = 0; // host samples left until the next shift step, counted across calls
    double window = 0.0;      // samples; a new window (shifting up or down) waits for the engine's fade
    double shiftCoeff = 0.0;
    FeedFadeIn feed;         // the emptied rings fill with a fade, so the shifted voice fades in
};
} // namespace zephrane
