#pragma once

#include "rig/BlockProc.h"
#include "rig/DspHelpers.h"
#include "rig/Filters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>

namespace zephrane
{
// Auto-wah: the playing level sweeps a resonant state-variable filter up from (or, with
// "down", down to) the start frequency, followed by a soft saturator and a wet/dry mix.
class EnvBlock final : public BlockProc
{
public:
    explicit EnvBlock (juce::AudioProcessorValueTreeState& parameters);

    void prepare (double sampleRate, int maxBlockSize) override;
    void reset() override;
    void update (const BlockContext& context) override;
    void process (float* left, float* right, int numSamples, bool stereo) override;
    bool choicePending() const override;

    enum Mode
    {
        lowPass = 0,
        bandPass = 1,
        highPass = 2
    };

    struct Channel
    {
        double rate = 48000.0;
        double startHz = 220.0;
        double rangeOctaves = 0.0;
        double q = 0.7;
        double saturationCompensation = 1.0;
        Svf filter;
        float envelope = 0.0f;
        float attackCoeff = 0.0f, releaseCoeff = 0.0f;
        float sensitivityGain = 1.0f;
        float mix = 1.0f;
        std::int32_t mode = lowPass;
        bool down = false;
        std::uint32_t sampleCounter = 0; // position within the cutoff refresh period

        void reset();
        float processSample (float x);
    };

private:
    std::atomic<float>* modeParam = nullptr;
    std::atomic<float>* sensParam = nullptr;
    std::atomic<float>* freqParam = nullptr;
    std::atomic<float>* rangeParam = nullptr;
    std::atomic<float>* resoParam = nullptr;
    std::atomic<float>* decayMsParam = nullptr;
    std::atomic<float>* downParam = nullptr;
    std::atomic<float>* mixParam = nullptr;

    Channel channels[2];
    int mode = -1;              // the filter output in use; -1 until the first update
    bool down = false;
    Glide sensitivityDb, startOctaves, range, resonance, mix; // per sample
    double glideCoeff = 0.0;
};
} // namespace zephrane
