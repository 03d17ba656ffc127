// The six dynamics and pitch blocks allocate nothing on the audio thread: update, reset
// (a block switched back on) and process, in mono and stereo.

#include "EffectBlockHost.h"

#include "rig/CompBlock.h"
#include "rig/EnvBlock.h"
#include "rig/GateBlock.h"
#include "rig/OctBlock.h"
#include "rig/PitchBlock.h"
#include "rig/SynthBlock.h"

#include "AllocCounter.h"

#include <gtest/gtest.h>

#include <memory>

using namespace blocktest;

TEST (DynamicsPitchBlocks, UpdateResetAndProcessAllocateNothing)
{
    // Skipping keeps a missing counter from passing with a count of zero.
    if (! vorn::test::allocationCountingAvailable())
        GTEST_SKIP() << "allocation counting unavailable in this tree";

    ParameterTreeHost host;
    std::vector<std::unique_ptr<zephrane::BlockProc>> blocks;
    blocks.push_back (std::make_unique<zephrane::GateBlock> (host.apvts));
    blocks.push_back (std::make_unique<zephrane::CompBlock> (host.apvts));
    blocks.push_back (std::make_unique<zephrane::OctBlock> (host.apvts));
    blocks.push_back (std::make_unique<zephrane::SynthBlock> (host.apvts));
    blocks.push_back (std::make_unique<zephrane::EnvBlock> (host.apvts));
    blocks.push_back (std::make_unique<zephrane::PitchBlock> (host.apvts));

    auto left = sine (55.0, 0.5, 512), right = sine (82.4, 0.5, 512);
    for (auto& block : blocks)
        block->prepare (kRate, 512);

    // The buffers and prepare calls come before the scope opens, so anything they allocate is not
    // counted.
    vorn::test::AllocationScope scope;
    // Odd rounds process stereo and even rounds mono, and round 2 adds a reset after the update,
    // as when a block is switched back on.
    for (int round = 0; round < 4; ++round)
    {
        for (auto& block : blocks)
        {
            // A default-constructed context is enough to drive each block's update path.
            block->update ({});
            if (round == 2)
                block->reset();
            block->process (left.data(), right.data(), 512, round % 2 == 1);
        }
    }
    // Both counts must stay zero: no allocation and no free during any update, reset or process.
    EXPECT_EQ (scope.allocations(), 0);
    EXPECT_EQ (scope.frees(), 0);
}
