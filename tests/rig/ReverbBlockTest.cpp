/*
 * Exercises the reverb block at 48 kHz through a small rig and a decay measurement. ReverbRig sets
 * every reverb parameter on its own host, prepares the block for 256-sample chunks and runs 20000
 * silent samples so the mix has settled before a test feeds it. decayTimeT20 low-passes the
 * output, integrates its energy backwards from the end and times the fall from -5 to -25 dB. The
 * first test compares that figure with each voicing's expected decay; the second checks that a
 * noise burst dies away with no non-finite or subnormal samples.
 */
#include "SpaceFixture.h"

#include "rig/ReverbBlock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace zephrane;

namespace
{
constexpr double rate = 48000.0;

struct ReverbRig
{
    ParameterHost host;
    ReverbBlock block { host.apvts };

    ReverbRig (int mode, float size, float tone)
    {
        host.set (ParamIDs::reverbMode, (float) mode);
        host.set (ParamIDs::reverbSize, size);
        host.set (ParamIDs::reverbTone, tone);
        host.set (ParamIDs::reverbPre, 0.0f);
        host.set (ParamIDs::reverbLowCut, 40.0f);
        host.set (ParamIDs::reverbMix, 100.0f);
        block.prepare (rate, 256);

        // Let the smoothed mix (0.2 after construction) settle at 100 %.
        std::vector<float> left (20000, 0.0f), right (20000, 0.0f);
        runBlock (block, left, right);
    }
};

// Seconds for the backward-integrated energy below 1 kHz to fall from -5 to -25 dB,
// stretched to 60 dB. The lines' damping and interpolation shorten the highs on purpose,
// so the figure holds for the lows.
double decayTimeT20 (const std::vector<float>& left, const std::vector<float>& right, size_t from)
{
    // Two sections in series per channel, so content above 1 kHz falls off twice as steeply as
    // through one.
    Biquad lowPass[2][2];
    for (auto& channel : lowPass)
        for (auto& section : channel)
            makeLowPass (section, rate, 1000.0, 0.7071);

    std::vector<double> power (left.size(), 0.0);
    for (size_t i = from; i < left.size(); ++i)
    {
        const double l = lowPass[0][1].step (lowPass[0][0].step (left[i]));
        const double r = lowPass[1][1].step (lowPass[1][0].step (right[i]));
        power[i] = l * l + r * r;
    }

    // remaining[i] holds the energy from i to the end; the extra zero element lets the last sample
    // read remaining[i + 1].
    std::vector<double> remaining (left.size() + 1, 0.0);
    for (size_t i = left.size(); i-- > from;)
        remaining[i] = remaining[i + 1] + power[i];

    const double total = remaining[from];
    size_t at5 = 0, at25 = 0;
    for (size_t i = from; i < left.size(); ++i)
    {
        const double dB = 10.0 * std::log10 (remaining[i] / total);
        // Zero marks "not found yet"; it cannot be a real hit, because dB at i == from is 0.
        if (at5 == 0 && dB <= -5.0)
            at5 = i;
        if (dB <= -25.0)
        {
            at25 = i;
            break;
        }
    }
    // The 20 dB span times 3 gives 60 dB: at5 = 4800, at25 = 20800 is 16000 samples, 0.333 s, so
    // 1.0 s. If -25 dB is never reached, at25 stays 0 and 0 is returned.
    return at25 > at5 ? 3.0 * (double) (at25 - at5) / rate : 0.0;
}
} // namespace

TEST (ReverbBlock, DecayTimeMatchesTheModesFigure)
{
    // 60 dB decay times in seconds, worked out by hand from each voicing's curve.
    const struct { const char* name; int mode; float size; double seconds; } cases[] = {
        { "room, size 5", 0, 5.0f, 0.85 },
        { "room, size 10", 0, 10.0f, 1.45 },
        { "plate, size 5", 1, 5.0f, 1.921 },
        { "hall, size 0", 2, 0.0f, 1.2 },
        { "hall, size 5", 2, 5.0f, 4.2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ReverbRig rig (c.mode, c.size, 10.0f);

        // 20 % longer than the expected decay, e.g. hall size 5: 4.2 × 1.2 × 48000 = 241920
        // samples.
        const size_t length = (size_t) (c.seconds * 1.2 * rate);
        std::vector<float> left (length, 0.0f), right (length, 0.0f);
        left[0] = right[0] = 1.0f;
        runBlock (rig.block, left, right);

        // Measuring from sample 1 leaves out the sample where the impulse entered; the tolerance
        // is 5 %.
        EXPECT_NEAR (decayTimeT20 (left, right, 1), c.seconds, 0.05 * c.seconds);
    }
}

TEST (ReverbBlock, EveryModeAtItsLargestSizeDiesAwayCleanly)
{
    juce::ScopedNoDenormals noDenormals; // as on the audio thread

    for (const int mode : { 0, 1, 2, 3 })
    {
        SCOPED_TRACE (testing::Message() << "mode " << mode);
        ReverbRig rig (mode, 10.0f, 10.0f);
        rig.host.set (ParamIDs::reverbPre, 200.0f);

        // A loud noise burst, then silence for more than twice the longest decay.
        const size_t burst = (size_t) (0.3 * rate);
        // 36 s is 1,728,000 samples per channel.
        std::vector<float> left ((size_t) (36.0 * rate), 0.0f), right (left.size(), 0.0f);
        juce::Random random (3);
        for (size_t i = 0; i < burst; ++i)
        {
            left[i] = random.nextFloat() * 2.0f - 1.0f;
            right[i] = random.nextFloat() * 2.0f - 1.0f;
        }
        runBlock (rig.block, left, right);

        float peakTail = 0.0f, peakEarly = 0.0f;
        for (size_t i = 0; i < left.size(); ++i)
        {
            for (const float x : { left[i], right[i] })
            {
                ASSERT_TRUE (std::isfinite (x)) << i;
                // A nonzero value below the smallest normal float is subnormal.
                ASSERT_TRUE (x == 0.0f || std::abs (x) >= std::numeric_limits<float>::min()) << "subnormal at " << i;
                // The first second after the burst ends gives the reference level; the last second
                // gives the tail.
                if (i >= burst && i < burst + (size_t) rate)
                    peakEarly = std::max (peakEarly, std::abs (x));
                if (i + (size_t) rate >= left.size())
                    peakTail = std::max (peakTail, std::abs (x));
            }
        }

        // Without a real early level, the 80 dB ratio below would pass on silence.
        EXPECT_GT (peakEarly, 0.05f);
        // 80 dB down; the shimmer's octave-up feedback holds the hall longest.
        EXPECT_LT (peakTail, 1e-4f * peakEarly) << "still ringing after 36 s";
    }
}
