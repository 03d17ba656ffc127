#include "rig/OversampledBlock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

using namespace zephrane;

namespace
{
// A kernel that changes nothing, so the block's output is the oversampler's round trip.
class IdentityBlock final : public OversampledBlock
{
public:
    int prepareCoreCalls = 0, smoothCalls = 0;

protected:
    void prepareCore (double) override { ++prepareCoreCalls; }
    void resetCore() override {}
    void updateCoefficients() override {}
    bool smoothParams() override { ++smoothCalls; return false; }
    void processChunk (int, float*, int) override {}
};

BlockContext atQuality (int quality)
{
    BlockContext context;
    context.quality = quality;
    return context;
}

// First moment of an impulse response: its group delay at DC.
double centre (const std::vector<float>& x)
{
    double sum = 0.0, moment = 0.0;
    for (int i = 0; i < (int) x.size(); ++i)
    {
        sum += x[(size_t) i];
        moment += i * (double) x[(size_t) i];
    }
    return moment / sum;
}

int peakIndex (const std::vector<float>& x)
{
    int best = 0;
    for (int i = 1; i < (int) x.size(); ++i)
        if (std::abs (x[(size_t) i]) > std::abs (x[(size_t) best]))
            best = i;
    return best;
}
} // namespace

TEST (OversampledBlock, IdentityKernelDelaysAnImpulseByTheReportedLatency)
{
    for (const int quality : { 0, 1, 2 })
    {
        IdentityBlock block;
        block.prepare (48000.0, 64);
        block.update (atQuality (quality));
        ASSERT_EQ (block.getFactor(), 2 << quality);

        const float latency = block.getLatency();
        EXPECT_GT (latency, 0.0f);
        EXPECT_EQ (latency, std::round (latency)) << "latency must be whole samples";

        std::vector<float> left (512, 0.0f), right (512, 0.0f);
        left[10] = 1.0f;
        right[10] = 1.0f;
        for (int start = 0; start < 512; start += 64)
            block.process (left.data() + start, right.data() + start, 64, true);

        // The half-band IIR filters are not linear-phase: the impulse's centre (its delay at
        // low frequencies, where the bass lives) lands on the latency; the peak lies within a sample.
        EXPECT_NEAR (centre (left), 10.0 + latency, 0.01) << "quality " << quality;
        EXPECT_NEAR (centre (right), 10.0 + latency, 0.01) << "quality " << quality;
        EXPECT_LE (std::abs (peakIndex (left) - (10 + (int) latency)), 1) << "quality " << quality;
        EXPECT_NEAR (std::accumulate (left.begin(), left.end(), 0.0), 1.0, 1e-3) << "the round trip keeps unity gain";
    }
}

TEST (OversampledBlock, QualityPicksTheFactorOnlyWhenItChanges)
{
    IdentityBlock block;
    block.prepare (44100.0, 32);
    EXPECT_EQ (block.getFactor(), 4) << "prepare leaves the block at 4x";
    const int afterPrepare = block.prepareCoreCalls;

    const struct { int quality, factor; } cases[] = { { -3, 2 }, { 7, 8 }, { 1, 4 }, { 0, 2 } };
    for (const auto& c : cases)
    {
        block.update (atQuality (c.quality));
        EXPECT_EQ (block.getFactor(), c.factor) << c.quality;
    }
    const int calls = block.prepareCoreCalls;
    block.update (atQuality (0));
    EXPECT_EQ (block.prepareCoreCalls, calls) << "the same quality again changes nothing";
    EXPECT_GT (calls, afterPrepare);
}

TEST (OversampledBlock, MonoLeavesTheRightChannelAlone)
{
    IdentityBlock block;
    block.prepare (48000.0, 16);
    std::vector<float> left (16, 0.5f), right (16, 7.0f);
    block.process (left.data(), right.data(), 16, false);
    for (float r : right)
        EXPECT_EQ (r, 7.0f);
    // Priming smooths once, then the first sub-block smooths again.
    EXPECT_EQ (block.smoothCalls, 2);
}
