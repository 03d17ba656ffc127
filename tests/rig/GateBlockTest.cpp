// Gate timing at 48 kHz: hold after the detector falls below the threshold, then a fade to
// 1 % over the release time, and the hysteresis band between the two thresholds.

#include "EffectBlockHost.h"

#include "rig/GateBlock.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace blocktest;

namespace
{
constexpr float kThresholdDb = -40.0f;   // opens at 0.01, closes below 0.005
constexpr size_t kBurst = 4800;          // 100 ms of full-scale DC
constexpr float kProbe = 1.0e-4f;        // far below both thresholds; output / probe = gate gain

// First index at or after `from` where the gain drops below `level`.
size_t firstBelow (const std::vector<float>& y, size_t from, float level)
{
    for (size_t i = from; i < y.size(); ++i)
        if (y[i] / kProbe < level)
            return i;
    return y.size();
}

struct GateCase
{
    float releaseMs;
};

class GateHoldRelease : public ::testing::TestWithParam<GateCase> {};

TEST_P (GateHoldRelease, HoldsFiftyMillisecondsThenFadesToOnePercentOverTheRelease)
{
    ParameterTreeHost host;
    host.set (ParamIDs::gateThresh, kThresholdDb);
    host.set (ParamIDs::gateRelease, GetParam().releaseMs);

    zephrane::GateBlock gate (host.apvts);
    gate.prepare (kRate, 512);
    gate.reset();

    std::vector<float> x (kBurst + 48000, kProbe);
    std::fill (x.begin(), x.begin() + (long) kBurst, 1.0f);
    const auto y = runMono (gate, x);

    // The detector (30 ms release) decays from 1 toward the probe and passes 0.01 after
    // 1440 * ln((1 - p) / (0.01 - p)) samples; the 50 ms hold starts there.
    const double detectorFall = 1440.0 * std::log ((1.0 - kProbe) / (0.01 - kProbe));
    const double releaseSamples = GetParam().releaseMs * 48.0;
    const double holdEnd = (double) kBurst + detectorFall + 2400.0;

    // The gain falls as exp(-4.6 t / release): to one half after ln 2 / 4.6 of the release
    // and to 1 % after ln 100 / 4.6 of it (40 dB, rounded to 4.6 time constants).
    const auto half = firstBelow (y, kBurst, 0.5f);
    const auto onePercent = firstBelow (y, kBurst, 0.01f);

    EXPECT_NEAR ((double) half, holdEnd + releaseSamples * std::log (2.0) / 4.6, 3.0);
    EXPECT_NEAR ((double) onePercent, holdEnd + releaseSamples * std::log (100.0) / 4.6, 3.0);
    EXPECT_NEAR (y[(size_t) holdEnd - 10] / kProbe, 1.0f, 1.0e-3f);
}

INSTANTIATE_TEST_SUITE_P (ReleaseTimes, GateHoldRelease,
                          ::testing::Values (GateCase { 5.0f }, GateCase { 80.0f }, GateCase { 500.0f }));

TEST (GateBlock, HoversBetweenThresholdsWithoutChangingState)
{
    ParameterTreeHost host;
    host.set (ParamIDs::gateThresh, kThresholdDb);

    struct Case
    {
        bool openFirst;
        float expectedGain;
    };

    for (const auto& c : { Case { false, 0.0f }, Case { true, 1.0f } })
    {
        SCOPED_TRACE (c.openFirst ? "opened by a burst" : "closed from the start");
        zephrane::GateBlock gate (host.apvts);
        gate.prepare (kRate, 512);
        gate.reset();

        constexpr float between = 0.007f; // -43 dB: below the open, above the close threshold
        std::vector<float> x (96000, between);
        if (c.openFirst)
            std::fill (x.begin(), x.begin() + (long) kBurst, 1.0f);

        const auto y = runMono (gate, x);
        EXPECT_NEAR (y.back() / between, c.expectedGain, 1.0e-3f);
        EXPECT_EQ (gate.open.load(), c.openFirst);
    }
}

TEST (GateBlock, PublishesWhetherItWasOpenDuringTheLastCall)
{
    ParameterTreeHost host;
    host.set (ParamIDs::gateThresh, kThresholdDb);
    zephrane::GateBlock gate (host.apvts);
    gate.prepare (kRate, 512);
    gate.reset();
    gate.update ({});

    std::vector<float> loud (256, 0.5f), quiet (256, 0.0f);
    gate.process (loud.data(), nullptr, 256, false);
    EXPECT_TRUE (gate.open.load());

    // Open through the hold and the detector's fall, then closed for a whole call.
    for (int i = 0; i < 100; ++i)
        gate.process (quiet.data(), nullptr, 256, false);
    EXPECT_FALSE (gate.open.load());

    // A stereo call opens on the right channel alone.
    std::vector<float> left (256, 0.0f), right (256, 0.5f);
    gate.process (left.data(), right.data(), 256, true);
    EXPECT_TRUE (gate.open.load());
}
} // namespace
