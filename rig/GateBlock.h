#pragma once

#include "rig/BlockProc.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>

namespace zephrane
{
// Noise gate with hysteresis (closes 6 dB below where it opens) and a 50 ms hold, so a
// decaying note is not chopped while it wavers around the threshold.
class GateBlock final : public BlockProc
{
public:
    explicit GateBlock (juce::AudioProcessorValueTreeState& parameters);

    void prepare (double sampleRate, int maxBlockSize) override;
    void reset() override;
    void update (const BlockContext& context) override;
    void process (float* left, float* right, int numSamples, bool stereo) override;
    void publishIdleReadings() override;

    // True when the gate was open at any sample of the last process call (editor light);
    // false while the gate does not run.
    std::atomic<bool> open { false };

private:
    std::atomic<float>* threshDb = nullptr;
    std::atomic<float>* releaseMs = nullptr;

    double rate = 48000.0;
    float envelope = 0.0f;
    float gain = 0.0f;   // 0 closed .. 1 open
    float detectorAttack = 0.0f, detectorRelease = 0.0f;
    float openingCoeff = 0.0f, closingCoeff = 0.0f;
    float openThreshold = 0.0f, closeThreshold = 0.0f;
    std::int32_t holdCounter = 0;
    std::int32_t holdLength = 0;
    bool isOpen = false;
};
} // namespace zephrane
