#pragma once

#include "rig/BlockProc.h"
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

private:
    std::atomic<float>* semitonesParam = nullptr;
    std::atomic<float>* centsParam = nullptr;
    std::atomic<float>* mixParam = nullptr;

    PitchShifter shifters[2];
    double rate = 48000.0;
    float mix = 0.5f; // smoothed; carries over prepare and reset
};
} // namespace zephrane
