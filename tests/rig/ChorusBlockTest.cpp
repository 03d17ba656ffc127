/*
 * Tests the chorus block's band split and wet-mix smoothing, using ParameterHost, runBlock and
 * energy from the space fixture. The first test sets a 100 % wet mix and feeds a sine below or
 * above the low cut. It then compares the steady second half with the input: a tone below the cut
 * must come through within 1 %, and a tone above it must differ by more than 30 %. The second test
 * drops the mix to zero before processing and checks that the wet part decays geometrically and
 * then vanishes.
 */
#include "SpaceFixture.h"

#include "rig/ChorusBlock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace zephrane;

TEST (ChorusBlock, LeavesTheBandBelowTheLowCutAloneAndMovesTheBandAbove)
{
    constexpr double rate = 48000.0;
    // Each case pairs a mode, depth and low cut with a test tone. The 40 Hz tones lie below both
    // cuts and must be untouched. The 1000 Hz tones lie above a 180 Hz cut and must move.
    const struct Case
    {
        int mode;
        float depth, lowCut;
        double frequency;
        bool untouched;
    } cases[] = {
        { 0, 5.0f, 180.0f, 40.0, true },
        { 0, 10.0f, 600.0f, 40.0, true },
        { 1, 10.0f, 180.0f, 40.0, true },
        { 1, 0.0f, 600.0f, 40.0, true },
        { 0, 5.0f, 180.0f, 1000.0, false },
        { 1, 10.0f, 180.0f, 1000.0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode << ", depth " << c.depth << ", low cut " << c.lowCut
                                         << ", " << c.frequency << " Hz");
        ParameterHost host;
        host.set (ParamIDs::chorusMode, (float) c.mode);
        host.set (ParamIDs::chorusDepth, c.depth);
        host.set (ParamIDs::chorusLowCut, c.lowCut);
        // A fully wet mix shows the largest difference wherever the chorus acts.
        host.set (ParamIDs::chorusMix, 100.0f);
        host.set (ParamIDs::chorusRate, 2.0f);
        ChorusBlock block (host.apvts);
        block.prepare (rate, 256);

        // Each case renders one second (48000 samples).
        const size_t length = (size_t) rate;
        std::vector<float> input (length);
        for (size_t i = 0; i < length; ++i)
            input[i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * c.frequency * (double) i / rate);

        auto left = input, right = input;
        runBlock (block, left, right);

        // Skip the first half second: the filters settle and the smoothed mix reaches 100 %.
        const size_t begin = length / 2;
        double differenceL = 0.0, differenceR = 0.0;
        for (size_t i = begin; i < length; ++i)
        {
            differenceL += std::pow ((double) left[i] - input[i], 2.0);
            differenceR += std::pow ((double) right[i] - input[i], 2.0);
        }
        const double reference = energy (input, begin, length);
        // The larger of the two channels' relative RMS differences is used, so a case passes only
        // if both channels pass.
        const double worst = std::sqrt (std::max (differenceL, differenceR) / reference);

        if (c.untouched)
            EXPECT_LT (worst, 0.01); // within 1 % (-40 dB) of the input
        else
            EXPECT_GT (worst, 0.3);
    }
}

TEST (ChorusBlock, WetPartFadesWithTheSmoothedMixWhenTheMixDrops)
{
    ParameterHost host;
    host.set (ParamIDs::chorusMix, 100.0f);
    // A nearly still delay, so the wet level follows the mix alone.
    host.set (ParamIDs::chorusDepth, 0.0f);
    host.set (ParamIDs::chorusRate, 0.05f);
    ChorusBlock block (host.apvts);
    block.prepare (48000.0, 256);

    std::vector<float> left (48000), right (48000);
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = right[i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (double) i / 48000.0);
    const auto input = left;

    // The mix falls from 100 to 0 before the first process call, so the whole buffer shows the
    // smoothed decay.
    host.set (ParamIDs::chorusMix, 0.0f);
    runBlock (block, left, right);

    // The smoothed mix starts at 0.5 and loses 0.2 % of the rest per sample: 0.5 x 0.998^n.
    const auto wetLevel = [&] (size_t from) {
        double diff = 0.0;
        for (size_t i = from; i < from + 480; ++i)
            diff += std::pow ((double) left[i] - input[i], 2.0);
        return std::sqrt (diff / energy (input, from, from + 480));
    };
    // The two windows start 1000 samples apart, so their wet-level ratio should be 0.998^1000 ≈
    // 0.135.
    const double early = wetLevel (480), later = wetLevel (480 + 1000);
    EXPECT_NEAR (later / early, std::pow (0.998, 1000.0), 0.03);
    // By sample 47000, 0.5 × 0.998^n is far below the 1e-6 bound.
    EXPECT_LT (wetLevel (47000), 1e-6);
}
