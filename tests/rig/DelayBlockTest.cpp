#include "SpaceFixture.h"

#include "rig/DelayBlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace zephrane;

namespace
{
constexpr double rate = 48000.0;

int peakIndex (const std::vector<float>& x, size_t begin, size_t end)
{
    size_t best = begin;
    for (size_t i = begin; i < end && i < x.size(); ++i)
        if (std::abs (x[i]) > std::abs (x[best]))
            best = i;
    return (int) best;
}

struct DelayRig
{
    ParameterHost host;
    DelayBlock block { host.apvts };

    DelayRig()
    {
        host.set (ParamIDs::delayMode, 0.0f); // DIGITAL: no modulation, so the echo is sharp
        host.set (ParamIDs::delayMix, 100.0f);
        host.set (ParamIDs::delayTone, 10.0f);
    }
};
} // namespace

TEST (DelayBlock, EchoLandsAtTheSetTimeAndEachRepeatShrinksByTheFeedback)
{
    // Expected delays in samples at 48 kHz, worked out by hand.
    const struct Case
    {
        const char* name;
        bool sync;
        float timeMs;
        int division;
        double bpm;
        float feedback;
        bool resetAfterUpdate; // the engine's order when a block is switched on
        int expected;
    } cases[] = {
        { "380 ms", false, 380.0f, 0, 120.0, 50.0f, false, 18240 },
        { "25 ms, full feedback", false, 25.0f, 0, 120.0, 100.0f, false, 1200 },
        { "1/8 dotted at 120 BPM", true, 0.0f, 4, 120.0, 40.0f, false, 18000 },
        { "1/4 triplet at 90 BPM", true, 0.0f, 3, 90.0, 40.0f, false, 21333 },
        { "1/16 at 400 BPM", true, 0.0f, 7, 400.0, 70.0f, false, 1800 },
        { "two beats at 20 BPM: longer than the line", true, 0.0f, 0, 20.0, 30.0f, false, 124824 },
        { "switched on: updated, then reset", false, 380.0f, 0, 120.0, 50.0f, true, 18240 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DelayRig rig;
        rig.host.set (ParamIDs::delaySync, c.sync ? 1.0f : 0.0f);
        rig.host.set (ParamIDs::delayTime, c.timeMs);
        rig.host.set (ParamIDs::delayDivision, (float) c.division);
        rig.host.set (ParamIDs::delayFeedback, c.feedback);
        rig.block.prepare (rate, 256);

        BlockContext context;
        context.bpm = c.bpm;

        const size_t length = (size_t) c.expected * 4 + 1000;
        std::vector<float> left (length, 0.0f), right (length, 0.0f);
        left[0] = right[0] = 1.0f;

        size_t done = 0;
        if (c.resetAfterUpdate)
        {
            rig.block.update (context);
            rig.block.reset();
            rig.block.process (left.data(), right.data(), 256, true);
            done = 256;
        }
        runBlock (rig.block, left, right, context, 256, done);

        const size_t d = (size_t) c.expected;
        EXPECT_NEAR (peakIndex (left, d / 2, d + d / 2), c.expected, 1);
        EXPECT_NEAR (peakIndex (right, d / 2, d + d / 2), c.expected, 1);
        // The first echo is the input itself, minus the little that the input low cut removes
        // (spread over two samples when the delay is fractional).
        EXPECT_NEAR (left[d - 1] + left[d] + left[d + 1], 1.0f, 0.03f);

        // Filters with unity gain at most, a gain of at most 0.92 and a tanh that only shrinks:
        // every pass keeps at most (0.92 x feedback)^2 of the energy, and at least a fair part of it.
        const double loop = 0.92 * c.feedback * 0.01;
        double previous = energy (left, d / 2, d + d / 2);
        for (size_t k = 2; k <= 3; ++k)
        {
            const double current = energy (left, k * d - d / 2, k * d + d / 2);
            EXPECT_LE (current, previous * loop * loop * 1.001) << "repeat " << k;
            EXPECT_GE (current, previous * loop * loop * 0.3) << "repeat " << k;
            previous = current;
        }
    }
}

TEST (DelayBlock, PingPongStartsLeftAndCrossesSidesOnEveryRepeat)
{
    DelayRig rig;
    rig.host.set (ParamIDs::delayTime, 100.0f);
    rig.host.set (ParamIDs::delayFeedback, 80.0f);
    rig.host.set (ParamIDs::delayPing, 1.0f);
    rig.block.prepare (rate, 256);

    const size_t d = 4800;
    std::vector<float> left (d * 6 + 100, 0.0f), right (left.size(), 0.0f);
    left[0] = right[0] = 1.0f;
    runBlock (rig.block, left, right);

    for (size_t k = 1; k <= 5; ++k)
    {
        const double l = energy (left, k * d - d / 2, k * d + d / 2);
        const double r = energy (right, k * d - d / 2, k * d + d / 2);
        const bool leftTurn = k % 2 == 1;
        SCOPED_TRACE (k);
        EXPECT_GT (leftTurn ? l : r, 1e-3);
        EXPECT_LT (leftTurn ? r : l, 1e-9 * (leftTurn ? l : r));
    }
}

TEST (DelayBlock, ModulatedModesStayNearTheSetTimeAndStayFinite)
{
    for (const int mode : { 1, 2 })
    {
        SCOPED_TRACE (mode);
        DelayRig rig;
        rig.host.set (ParamIDs::delayMode, (float) mode);
        rig.host.set (ParamIDs::delayTime, 200.0f);
        rig.host.set (ParamIDs::delayFeedback, 100.0f);
        rig.block.prepare (rate, 256);

        // Loud noise into a full-feedback loop: the soft clippers must hold it.
        std::vector<float> left ((size_t) rate * 3, 0.0f), right (left.size(), 0.0f);
        juce::Random random (7);
        for (size_t i = 0; i < 4800; ++i)
            left[i] = right[i] = 4.0f * (random.nextFloat() * 2.0f - 1.0f);
        runBlock (rig.block, left, right);

        // After the first echo only clipped repeats are left: a tanh bounds them by 1.
        for (size_t i = 9600 + 4800 + 200; i < left.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (left[i]) && std::isfinite (right[i])) << i;
            ASSERT_LE (std::abs (left[i]), 1.0f) << i;
            ASSERT_LE (std::abs (right[i]), 1.0f) << i;
        }

        // 200 ms, swung by at most 1.7 ms: nothing comes back before sample 9500.
        EXPECT_EQ (energy (left, 4800, 9500), 0.0);
        EXPECT_GT (energy (left, 9500, 9600 + 4800 + 100), 1000.0);
    }
}
