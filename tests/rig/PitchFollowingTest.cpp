// The period tracker and the two blocks that follow it: the octaver's flip-flop
// sub-octaves and the synth's oscillator.

#include "EffectBlockHost.h"

#include "rig/OctBlock.h"
#include "rig/PitchTracker.h"
#include "rig/SynthBlock.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace blocktest;

namespace
{
// Every period accepted after the filters have settled, as a frequency.
std::vector<double> trackedFrequencies (const std::vector<float>& x, size_t settle)
{
    zephrane::PitchTracker tracker;
    tracker.prepare (kRate);
    std::vector<double> found;
    for (size_t i = 0; i < x.size(); ++i)
    {
        tracker.processSample (x[i]);
        if (tracker.newPeriod && i >= settle)
            found.push_back (kRate / tracker.period);
    }
    return found;
}

class TrackerOnSines : public ::testing::TestWithParam<double> {};

TEST_P (TrackerOnSines, EveryPeriodWithinATenthOfAPercent)
{
    const double hz = GetParam();
    const auto found = trackedFrequencies (sine (hz, 0.5, 72000), 24000);

    // One accepted period per cycle over the last second.
    EXPECT_NEAR ((double) found.size(), hz, 1.0);
    for (const auto f : found)
        ASSERT_NEAR (f, hz, hz * 0.001);
}

// Low B of a five-string to the G string's 12th fret.
INSTANTIATE_TEST_SUITE_P (BassRange, TrackerOnSines, ::testing::Values (30.9, 41.2, 55.0, 73.4, 98.0, 146.8, 196.0));

TEST (PitchTracker, IgnoresSilenceAndPeriodsOutsideItsRange)
{
    struct Case
    {
        const char* what;
        double hz, amplitude;
    };

    for (const auto& c : { Case { "below the silence floor", 98.0, 1.0e-5 },
                           Case { "above 900 Hz", 1200.0, 0.5 },
                           Case { "below 22 Hz", 15.0, 0.5 } })
    {
        SCOPED_TRACE (c.what);
        // Past the filters' start-up ringing, nothing is accepted and the period stays put.
        const auto x = sine (c.hz, c.amplitude, 144000);
        zephrane::PitchTracker tracker;
        tracker.prepare (kRate);
        for (size_t i = 0; i < 24000; ++i)
            tracker.processSample (x[i]);

        const double settledPeriod = tracker.period;
        bool accepted = false;
        for (size_t i = 24000; i < x.size(); ++i)
        {
            tracker.processSample (x[i]);
            accepted = accepted || tracker.newPeriod;
        }
        EXPECT_FALSE (accepted);
        EXPECT_EQ (tracker.period, settledPeriod);
    }
}

TEST (PitchTracker, SilenceNeverArmsACrossing)
{
    zephrane::PitchTracker tracker;
    tracker.prepare (kRate);
    bool accepted = false;
    for (const auto v : sine (98.0, 1.0e-5, 48000))
    {
        tracker.processSample (v);
        accepted = accepted || tracker.newPeriod;
    }
    EXPECT_FALSE (accepted);
    EXPECT_DOUBLE_EQ (tracker.period, kRate / 55.0); // still the assumption after reset
}

// ---------------------------------------------------------------------------------------

struct OctaveCase
{
    const char* what;
    float sub1, sub2, up;
    double expectedHz;
    double octaveUpLimit; // its component an octave higher, relative to the voice's own
};

class OctaverOnLowE : public ::testing::TestWithParam<OctaveCase> {};

TEST_P (OctaverOnLowE, VoiceSitsAtItsOctave)
{
    const auto& c = GetParam();
    ParameterTreeHost host;
    host.set (ParamIDs::octSub1, c.sub1);
    host.set (ParamIDs::octSub2, c.sub2);
    host.set (ParamIDs::octUp, c.up);
    host.set (ParamIDs::octDry, 0.0f);

    zephrane::OctBlock oct (host.apvts);
    oct.prepare (kRate, 512);
    oct.reset();

    const auto y = runMono (oct, sine (41.2, 0.5, 4 * 48000));
    const size_t begin = 48000, end = y.size();

    const double peak = peakFrequency (y, begin, end, 0.75 * c.expectedHz, 1.25 * c.expectedHz);
    EXPECT_NEAR (peak, c.expectedHz, 0.005 * c.expectedHz);

    // Nothing an octave below the voice. A square has no even harmonics; a full-wave
    // rectified sine has one of a fifth of its fundamental.
    const double main = magnitudeAt (y, begin, end, c.expectedHz);
    EXPECT_GT (main, 0.01);
    EXPECT_LT (magnitudeAt (y, begin, end, 0.5 * c.expectedHz), 0.1 * main);
    EXPECT_LT (magnitudeAt (y, begin, end, 2.0 * c.expectedHz), c.octaveUpLimit * main);
}

INSTANTIATE_TEST_SUITE_P (Voices, OctaverOnLowE,
                          ::testing::Values (OctaveCase { "sub 1", 100.0f, 0.0f, 0.0f, 20.6, 0.1 },
                                             OctaveCase { "sub 2", 0.0f, 100.0f, 0.0f, 10.3, 0.1 },
                                             OctaveCase { "up", 0.0f, 0.0f, 100.0f, 82.4, 0.3 }));

TEST (OctBlock, SubOctavesFallSilentWithTheInput)
{
    ParameterTreeHost host;
    host.set (ParamIDs::octSub1, 100.0f);
    host.set (ParamIDs::octSub2, 100.0f);
    zephrane::OctBlock oct (host.apvts);
    oct.prepare (kRate, 512);
    oct.reset();

    auto x = sine (41.2, 0.5, 96000);
    std::fill (x.begin() + 48000, x.end(), 0.0f);
    const auto y = runMono (oct, x);
    EXPECT_GT (rms (y, 24000, 48000), 0.05);
    EXPECT_LT (rms (y, 84000, 96000), 1.0e-4);
}

// ---------------------------------------------------------------------------------------

struct SynthCase
{
    const char* what;
    double firstHz, secondHz;
    bool octaveDown;
    double expectedHz;
};

class SynthFollowsInput : public ::testing::TestWithParam<SynthCase> {};

TEST_P (SynthFollowsInput, OscillatorSitsAtTheTrackedPitch)
{
    const auto& c = GetParam();
    ParameterTreeHost host;
    host.set (ParamIDs::synthDry, 0.0f);
    host.set (ParamIDs::synthLevel, 100.0f);
    host.set (ParamIDs::synthOctave, c.octaveDown ? 1.0f : 0.0f);

    zephrane::SynthBlock synth (host.apvts);
    synth.prepare (kRate, 512);
    synth.reset();

    // The first note, then (without a break) the second one, which must be followed.
    auto x = sine (c.firstHz, 0.5, 24000);
    const auto second = sine (c.secondHz, 0.5, 96000);
    x.insert (x.end(), second.begin(), second.end());
    const auto y = runMono (synth, x);

    const size_t begin = x.size() - 48000, end = x.size();
    EXPECT_NEAR (peakFrequency (y, begin, end, 0.75 * c.expectedHz, 1.25 * c.expectedHz), c.expectedHz,
                 0.003 * c.expectedHz);
    EXPECT_GT (magnitudeAt (y, begin, end, c.expectedHz), 0.02);
}

INSTANTIATE_TEST_SUITE_P (Notes, SynthFollowsInput,
                          ::testing::Values (SynthCase { "held A", 55.0, 55.0, false, 55.0 },
                                             SynthCase { "A to G", 55.0, 98.0, false, 98.0 },
                                             SynthCase { "G down to low B", 98.0, 30.9, false, 30.9 },
                                             SynthCase { "one octave down", 110.0, 82.4, true, 41.2 }));

TEST (SynthBlock, EveryPluckRetriggersTheFilterEnvelope)
{
    ParameterTreeHost host;
    host.set (ParamIDs::synthDry, 0.0f);
    host.set (ParamIDs::synthLevel, 100.0f);
    host.set (ParamIDs::synthCutoff, 0.0f);    // closed at 60 Hz without the envelope
    host.set (ParamIDs::synthEnv, 10.0f);      // the envelope opens it by 5.5 octaves
    host.set (ParamIDs::synthReso, 0.0f);
    host.set (ParamIDs::synthDecay, 50.0f);

    zephrane::SynthBlock synth (host.apvts);
    synth.prepare (kRate, 512);
    synth.reset();

    // Three 200 ms plucks of a 110 Hz note, each after 400 ms of silence.
    const size_t pluck = 9600, gap = 19200;
    std::vector<float> x;
    for (int i = 0; i < 3; ++i)
    {
        x.insert (x.end(), gap, 0.0f);
        const auto note = sine (110.0, 0.5, pluck);
        x.insert (x.end(), note.begin(), note.end());
    }
    const auto y = runMono (synth, x);

    // The swept filter lets the saw's harmonics through in each pluck's first 40 ms; with
    // the filter left closed a later pluck would be far quieter than the first.
    const auto onset = [&] (int i) { const size_t s = (size_t) i * (gap + pluck) + gap; return rms (y, s, s + 1920); };
    const auto body = [&] (int i) { const size_t s = (size_t) i * (gap + pluck) + gap; return rms (y, s + 7000, s + pluck); };

    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_GT (onset (i), 2.0 * body (i)); // bright attack, dark sustain
    }
    EXPECT_NEAR (onset (1), onset (0), 0.25 * onset (0));
    EXPECT_NEAR (onset (2), onset (0), 0.25 * onset (0));
}
} // namespace
