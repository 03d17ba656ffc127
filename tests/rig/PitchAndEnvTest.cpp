// The pitch block's shift and its plain-delay case, and the envelope filter's resting
// frequency in both sweep directions.

#include "EffectBlockHost.h"

#include "rig/EnvBlock.h"
#include "rig/PitchBlock.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace blocktest;

namespace
{
struct ShiftCase
{
    float semitones;
    double expectedHz;
};

class PitchShift : public ::testing::TestWithParam<ShiftCase> {};

TEST_P (PitchShift, MovesA110HzSineByAnOctave)
{
    const auto& c = GetParam();
    ParameterTreeHost host;
    host.set (ParamIDs::pitchSemis, c.semitones);
    host.set (ParamIDs::pitchMix, 100.0f);

    zephrane::PitchBlock pitch (host.apvts);
    pitch.prepare (kRate, 512);
    pitch.reset();

    const auto y = runMono (pitch, sine (110.0, 0.5, 3 * 48000));
    const size_t begin = 48000, end = y.size();

    // The taps' crossfades modulate the shifted tone at the window rate (20 Hz up, 14 Hz
    // down), so its power sits in sidebands around the target rather than on one line.
    double nearTarget = 0.0, nearInput = 0.0, total = 0.0;
    for (double hz = 20.0; hz <= 600.0; hz += 0.5)
    {
        const double m = magnitudeAt (y, begin, end, hz);
        total += m * m;
        if (std::abs (hz - c.expectedHz) <= 0.2 * c.expectedHz)
            nearTarget += m * m;
        if (std::abs (hz - 110.0) <= 5.0)
            nearInput += m * m;
    }
    EXPECT_GT (nearTarget, 0.9 * total);
    EXPECT_LT (nearInput, 0.01 * total);
    EXPECT_NEAR (rms (y, begin, end), 0.5 / std::sqrt (2.0), 0.15); // the sin^2 windows sum to one
}

INSTANTIATE_TEST_SUITE_P (Octaves, PitchShift,
                          ::testing::Values (ShiftCase { 12.0f, 220.0 }, ShiftCase { -12.0f, 55.0 }));

TEST (PitchBlock, UnshiftedWetPathIsHalfAWindowPlusTwoSamplesLate)
{
    ParameterTreeHost host;
    host.set (ParamIDs::pitchSemis, 0.0f);
    host.set (ParamIDs::pitchMix, 100.0f);

    zephrane::PitchBlock pitch (host.apvts);
    pitch.prepare (kRate, 512);
    pitch.reset();
    runMono (pitch, std::vector<float> (48000, 0.0f)); // lets the mix settle fully wet

    // The smoothed mix survives a reset; the shifter starts over.
    pitch.reset();
    std::vector<float> impulse (4800, 0.0f);
    impulse[0] = 1.0f;
    const auto y = runMono (pitch, impulse);

    const auto peak = std::max_element (y.begin(), y.end());
    EXPECT_EQ (peak - y.begin(), 1202); // 50 ms window at 48 kHz: 2400 / 2 + 2
    EXPECT_NEAR (*peak, 1.0f, 1.0e-3f);
}

// ---------------------------------------------------------------------------------------

struct RestCase
{
    const char* what;
    bool down;
    double probeHz;
    double expectedGain;
};

class EnvFilterAtRest : public ::testing::TestWithParam<RestCase> {};

// Band mode at Q 0.7: the band output times 1.4 k peaks at 1.4 at the filter's frequency
// and reads 1.4 k * 8 / |1 - 64 + 8jk| = 0.25 three octaves away.
TEST_P (EnvFilterAtRest, ATinySignalFindsTheFilterAtItsRestingFrequency)
{
    const auto& c = GetParam();
    ParameterTreeHost host;
    host.set (ParamIDs::envMode, 1.0f);
    host.set (ParamIDs::envSens, 0.0f);
    host.set (ParamIDs::envFreq, 220.0f);
    host.set (ParamIDs::envRange, 6.0f);    // 3 octaves: 220 Hz .. 1760 Hz
    host.set (ParamIDs::envReso, 0.0f);
    host.set (ParamIDs::envDown, c.down ? 1.0f : 0.0f);
    host.set (ParamIDs::envMix, 100.0f);

    zephrane::EnvBlock env (host.apvts);
    env.prepare (kRate, 512);
    env.reset();

    constexpr double amplitude = 1.0e-4;
    const auto y = runMono (env, sine (c.probeHz, amplitude, 48000));
    EXPECT_NEAR (magnitudeAt (y, 24000, 48000, c.probeHz) / (0.5 * amplitude), c.expectedGain, 0.03 * c.expectedGain);
}

INSTANTIATE_TEST_SUITE_P (Directions, EnvFilterAtRest,
                          ::testing::Values (RestCase { "up, at the start", false, 220.0, 1.4 },
                                             RestCase { "up, at the top", false, 1760.0, 0.25 },
                                             RestCase { "down, at the top", true, 1760.0, 1.4 },
                                             RestCase { "down, at the start", true, 220.0, 0.25 }));
} // namespace
