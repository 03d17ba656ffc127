#pragma once

#include "rig/BlockProc.h"
#include "rig/DspHelpers.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>

namespace zephrane
{
// Compressor with three characters (VCA, OPTO, FET) whose threshold, ratio and knee all
// follow the one "sustain" control.
class CompBlock final : public BlockProc
{
public:
    explicit CompBlock (juce::AudioProcessorValueTreeState& parameters);

    void prepare (double sampleRate, int maxBlockSize) override;
    void reset() override;
    void update (const BlockContext& context) override;
    void process (float* left, float* right, int numSamples, bool stereo) override;
    bool choicePending() const override;
    void publishIdleReadings() override;

    // Left channel's gain reduction in dB, scaled by the blend, after the last call (editor
    // meter); 0 while the compressor does not run.
    std::atomic<float> gainReduction { 0.0f };

    struct Channel
    {
        double rate = 48000.0;
        std::int32_t mode = 0;
        float envelope = 0.0f;          // linear
        float gainReductionDb = 0.0f;
        float attackCoeff = 0.0f, releaseCoeff = 0.0f;
        float releaseMs = 0.0f;
        float meanSquare = 0.0f;
        float meanSquareCoeff = 0.0f;
        float programReleaseCoeff = 0.0f;
        std::uint32_t sampleCounter = 0; // position within the OPTO release refresh period
        float thresholdDb = 0.0f;
        float ratio = 1.0f;
        float kneeDb = 0.0f;
        float makeupDb = 0.0f;
        float blend = 1.0f;
        float levelGain = 1.0f;

        void resetState();
        void settleOn (float peak);
        float processSample (float x);
    };

private:
    std::atomic<float>* modeParam = nullptr;
    std::atomic<float>* sustainParam = nullptr;
    std::atomic<float>* attackMsParam = nullptr;
    std::atomic<float>* releaseMsParam = nullptr;
    std::atomic<float>* blendParam = nullptr;
    std::atomic<float>* levelDbParam = nullptr;

    Channel channels[2];
    int mode = -1;              // the character in use; -1 until the first update
    Glide sustain, blend, level; // per sample
    double glideCoeff = 0.0;
    bool settlePending = true;  // a reset block starts at the gain reduction its input calls for
};
} // namespace zephrane
