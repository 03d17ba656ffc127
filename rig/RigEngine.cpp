#include "rig/RigEngine.h"

#include "rig/BlockFactory.h"

#include <algorithm>

RigEngine::RigEngine (juce::AudioProcessorValueTreeState& parameters)
{
    for (int t = 0; t < numBlockTypes; ++t)
        blocks[(size_t) t] = zephrane::createBlock (t, parameters);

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
