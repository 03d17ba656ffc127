#pragma once

#include "rig/BlockProc.h"
#include "rig/DspHelpers.h"
#include "rig/Filters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace zephrane
{
// Eight-band graphic EQ with an output level.
class EqBlock final : public BlockProc
{
public:
    explicit EqBlock (juce::AudioProcessorValueTreeState& parameters);

    void prepare (double sampleRate, int maxBlockSize) override;
    void reset() override;
    void update (const BlockContext& context) override;
    void process (float* left, float* right, int numSamples, bool stereo) override;

    const GraphicEq& graphicEq() const noexcept { return eq; }

private:
    const std::atomic<float>* bandParams[GraphicEq::numBands] {};
    const std::atomic<float>* levelParam = nullptr;
    GraphicEq eq;
    Glide bands[GraphicEq::numBands]; // dB, one step every few samples
    int samplesToNextStep = 0;        // samples left until the bands' next step, counted across calls
    Glide level;                      // linear, per sample
    double bandCoeff = 0.0, levelCoeff = 0.0;
};
} // namespace zephrane
