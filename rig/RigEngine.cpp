#include "rig/RigEngine.h"

#include "rig/NamBlockProc.h"

#include <algorithm>

namespace
{
// Placeholder for blocks whose processing is not in yet: passes the signal through.
class PassThroughBlock final : public zephrane::BlockProc
{
public:
    void prepare (double, int) override {}
    void reset() override {}
    void update (const zephrane::BlockContext&) override {}
    void process (float*, float*, int, bool) override {}
};
} // namespace

RigEngine::RigEngine (juce::AudioProcessorValueTreeState& parameters)
{
    for (int t = 0; t < numBlockTypes; ++t)
    {
        if (t == BlockTypes::nam)
            blocks[(size_t) t] = std::make_unique<zephrane::NamBlockProc> (parameters);
        else
            blocks[(size_t) t] = std::make_unique<PassThroughBlock>();
    }

    publishChainLayout (published, parseChainSpec (defaultChainSpec));
}

void RigEngine::prepare (double sampleRate, int maxBlockSize)
{
    for (auto& b : blocks)
        b->prepare (sampleRate, std::max (1, maxBlockSize));
    reset();
}

float RigEngine::updateLatency (const zephrane::BlockContext& context)
{
    readChainLayout (published, current);
    for (auto& b : blocks)
        b->update (context);
    latency = 0.0f;
    return latency;
}

void RigEngine::reset()
{
    for (auto& b : blocks)
        b->reset();
}

void RigEngine::process (float* left, float* right, int numSamples, const zephrane::BlockContext&)
{
    readChainLayout (published, current);
    std::copy (left, left + numSamples, right);
}
