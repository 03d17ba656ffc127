#pragma once

#include "rig/BlockProc.h"
#include "rig/DspHelpers.h"
#include "rig/Filters.h"
#include "rig/PitchTracker.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>

namespace zephrane
{
// Bass synth: an anti-aliased oscillator at the tracked pitch through two state-variable
// low-passes whose cutoff an onset-triggered envelope sweeps.
class SynthBlock final : public BlockProc
{
public:
    explicit SynthBlock (juce::AudioProcessorValueTreeState& parameters);

    void prepare (double sampleRate, int maxBlockSize) override;
    void reset() override;
    void update (const BlockContext& context) override;
    void process (float* left, float* right, int numSamples, bool stereo) override;

    enum Wave
    {
        saw = 0,
        square = 1,
        pulse = 2
    };

    struct Channel
    {
        double rate = 48000.0;
        PitchTracker tracker;
        float amplitude = 0.0f;
        float amplitudeAttack = 0.0f, amplitudeRelease = 0.0f;
        float fastOnset = 0.0f;
        float fastAttack = 0.0f, fastRelease = 0.0f;
        float slowOnset = 0.0f;
        float slowAttack = 0.0f, slowRelease = 0.0f;
        Svf resonantFilter, smoothFilter;
        double phase = 0.0;                 // cycles
        double currentHz = 55.0, detectedHz = 55.0;
        double octaveFactor = 1.0;
        double cutoffBaseHz = 60.0;
        double resonance = 0.707;           // Q
        double envelopeOctaves = 0.0;
        float filterEnvelope = 0.0f;
        float attackFlag = 0.0f;            // 1 while the filter envelope rises
        float filterAttackCoeff = 0.0f, filterDecayCoeff = 0.0f;
        float glideCoeff = 0.0f;
        float gate = 0.0f;
        float levelGain = 0.0f, dryGain = 0.0f;
        std::int32_t wave = saw;
        std::int32_t onsetHoldOff = 0;      // samples left before another onset may retrigger
        std::uint32_t sampleCounter = 0;    // position within the filter refresh period

        void prepare (double sampleRate);
        void reset();
        void settleOn (float peak);
        float processSample (float x);

    private:
        float oscillator();
    };

private:
    std::atomic<float>* waveParam = nullptr;
    std::atomic<float>* octaveParam = nullptr;
    std::atomic<float>* cutoffParam = nullptr;
    std::atomic<float>* resoParam = nullptr;
    std::atomic<float>* envParam = nullptr;
    std::atomic<float>* decayMsParam = nullptr;
    std::atomic<float>* levelParam = nullptr;
    std::atomic<float>* dryParam = nullptr;

    Channel channels[2];
    Glide cutoff, resonance, envelope, level, dry; // per sample
    double glideCoeff = 0.0;
    bool settlePending = true;  // a reset synth starts at its input's level, not from a pluck
};
} // namespace zephrane
