#pragma once

#include "rig/BlockProc.h"
#include "rig/DspHelpers.h"
#include "rig/Filters.h"
#include "rig/PitchTracker.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace zephrane
{
// Analogue-style octaver: square-wave sub-octaves from flip-flops clocked by the tracked
// periods, shaped by the input's envelope and the tone filters, plus a rectified octave up.
class OctBlock final : public BlockProc
{
public:
    explicit OctBlock (juce::AudioProcessorValueTreeState& parameters);

    void prepare (double sampleRate, int maxBlockSize) override;
    void reset() override;
    void update (const BlockContext& context) override;
    void process (float* left, float* right, int numSamples, bool stereo) override;

    struct Channel
    {
        double rate = 48000.0;
        PitchTracker tracker;
        float envelope = 0.0f;
        float envelopeAttack = 0.0f, envelopeRelease = 0.0f;
        Biquad sub1LowPassA, sub2LowPassA, sub1LowPassB, sub2LowPassB;
        Biquad upHighPass, upLowPass;
        OnePole upFloor; // 60 Hz: removes the rectified octave's DC and rumble
        bool flipFlop1 = false, flipFlop2 = false;
        float gate = 0.0f;
        float gateCoeff = 0.0f;
        float sub1Gain = 0.0f, sub2Gain = 0.0f, upGain = 0.0f, dryGain = 0.0f;

        void prepare (double sampleRate);
        void reset();
        float processSample (float x);
    };

private:
    std::atomic<float>* sub1Param = nullptr;
    std::atomic<float>* sub2Param = nullptr;
    std::atomic<float>* upParam = nullptr;
    std::atomic<float>* dryParam = nullptr;
    std::atomic<float>* toneParam = nullptr;

    Channel channels[2];
    Glide sub1, sub2, up, dry; // per sample
    Glide tone;                // one step per glideControlSamples
    int samplesToNextStep = 0; // host samples left until the next tone step, counted across calls
    double gainCoeff = 0.0, toneCoeff = 0.0;
};
} // namespace zephrane
