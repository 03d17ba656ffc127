#pragma once

#include "core/ChainLayout.h"
#include "rig/BlockProc.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

// Runs the sixteen blocks in the lanes of the published chain layout.
class RigEngine
{
public:
    explicit RigEngine (juce::AudioProcessorValueTreeState& parameters);

    void prepare (double sampleRate, int maxBlockSize);
    float updateLatency (const zephrane::BlockContext& context);
    void reset();
    void process (float* left, float* right, int numSamples, const zephrane::BlockContext& context);

    template <typename Block>
    Block& block (BlockType type) { return static_cast<Block&> (*blocks[(size_t) type]); }

    std::array<std::unique_ptr<zephrane::BlockProc>, numBlockTypes> blocks;
    PublishedChain published;
    ChainLayout current;
    float latency = 0.0f;
};
