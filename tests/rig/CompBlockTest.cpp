// Compressor static curves: a steady input level in, the settled output level and gain
// reduction out. Expected figures were worked out by hand from each character's
// threshold, ratio, knee and makeup at the two ends of the sustain control.

#include "EffectBlockHost.h"

#include "rig/CompBlock.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace blocktest;

namespace
{
struct CurvePoint
{
    int mode;            // 0 VCA, 1 OPTO, 2 FET
    float sustain;
    float inputDb;
    float expectedOutputDb;
    float expectedReductionDb;
};

// VCA  sustain 0: -10 dB, 2:1,  6 dB knee, makeup 1.5    sustain 10: -40 dB, 12:1, makeup 16.5
// OPTO sustain 0: -10 dB, 2.5:1, 14 dB knee, makeup 1.8  sustain 10: -38 dB, 7.5:1, makeup 14.733
//      (its detector reads a steady level 20 log10 1.41 = 2.98 dB high)
// FET  sustain 0: -8 dB, 4:1, 3 dB knee, makeup 1.5      sustain 10: -38 dB, 20:1, makeup 16.15
//      (then tanh (1.6 y) / 1.6)
const CurvePoint curve[] = {
    { 0, 0.0f, -50.0f, -48.5f, 0.0f },
    { 0, 0.0f, -9.0f, -8.1667f, 0.6667f },   // inside the knee
    { 0, 0.0f, -6.0f, -6.5f, 2.0f },
    { 0, 10.0f, -50.0f, -33.5f, 0.0f },
    { 0, 10.0f, -30.0f, -22.6667f, 9.1667f },
    { 0, 10.0f, -6.0f, -20.6667f, 31.1667f },
    { 1, 0.0f, -50.0f, -48.2f, 0.0f },
    { 1, 0.0f, -6.0f, -8.3906f, 4.1906f },
    { 1, 10.0f, -50.0f, -35.2667f, 0.0f },
    { 1, 10.0f, -30.0f, -24.7865f, 9.5198f },
    { 1, 10.0f, -6.0f, -21.5865f, 30.3198f },
    { 2, 0.0f, -50.0f, -48.5001f, 0.0f },
    { 2, 0.0f, -6.0f, -7.6247f, 1.5f },
    { 2, 10.0f, -50.0f, -33.8531f, 0.0f },
    { 2, 10.0f, -30.0f, -21.5029f, 7.6f },
    { 2, 10.0f, -6.0f, -20.3196f, 30.4f },
};

class CompStaticCurve : public ::testing::TestWithParam<CurvePoint> {};

TEST_P (CompStaticCurve, SettlesOnTheCharactersCurve)
{
    const auto& p = GetParam();
    ParameterTreeHost host;
    host.set (ParamIDs::compMode, (float) p.mode);
    host.set (ParamIDs::compSustain, p.sustain);

    zephrane::CompBlock comp (host.apvts);
    comp.prepare (kRate, 512);
    comp.reset();

    const float input = std::pow (10.0f, p.inputDb / 20.0f);
    const auto y = runMono (comp, std::vector<float> (96000, input));

    EXPECT_NEAR (20.0f * std::log10 (y.back()), p.expectedOutputDb, 0.02f);
    EXPECT_NEAR (comp.gainReduction.load(), p.expectedReductionDb, 0.02f);
}

INSTANTIATE_TEST_SUITE_P (ModesAtSustainExtremes, CompStaticCurve, ::testing::ValuesIn (curve));

TEST (CompBlock, BlendZeroPassesTheInputAtTheLevelGainAndReportsNoReduction)
{
    ParameterTreeHost host;
    host.set (ParamIDs::compSustain, 10.0f);
    host.set (ParamIDs::compBlend, 0.0f);
    host.set (ParamIDs::compLevel, 6.0f);

    zephrane::CompBlock comp (host.apvts);
    comp.prepare (kRate, 512);
    comp.reset();

    const auto x = sine (100.0, 0.9, 24000);
    const auto y = runMono (comp, x);
    for (size_t i = 0; i < x.size(); i += 97)
        ASSERT_NEAR (y[i], x[i] * std::pow (10.0f, 6.0f / 20.0f), 1.0e-5f);
    EXPECT_EQ (comp.gainReduction.load(), 0.0f);
}

TEST (CompBlock, StereoChannelsAreIndependentAndTheMeterFollowsTheLeft)
{
    ParameterTreeHost host;
    host.set (ParamIDs::compMode, 0.0f);
    host.set (ParamIDs::compSustain, 0.0f);

    zephrane::CompBlock comp (host.apvts);
    comp.prepare (kRate, 512);
    comp.reset();
    comp.update ({});

    // Left quiet (no reduction), right loud (2 dB reduction on the VCA's sustain-0 curve).
    std::vector<float> left (96000, 0.01f), right (96000, 0.5012f);
    for (size_t start = 0; start < left.size(); start += 500)
        comp.process (left.data() + start, right.data() + start, 500, true);

    EXPECT_NEAR (20.0f * std::log10 (left.back()), -40.0f + 1.5f, 0.02f);
    EXPECT_NEAR (20.0f * std::log10 (right.back()), -6.0f + 1.5f - 2.0f, 0.02f);
    EXPECT_EQ (comp.gainReduction.load(), 0.0f);
}
} // namespace
