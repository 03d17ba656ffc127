/*
 * Tests the biquad designers, the state-variable filter and the eight-band graphic EQ by feeding
 * sines through them sample by sample and reading the steady-state gain. measureGainDb is the
 * common probe: it calls a stateful step once per sample and correlates the settled output with
 * the input phase. The designers are also checked for their clamping limits and their
 * exact-identity case at negligible gain. Biquad::magnitudeAt is checked against cookbook formulas
 * written out here and against the measured response.
 */
#include "rig/Filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace zephrane;

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double rate = 48000.0;

double toDb (double gain) { return 20.0 * std::log10 (gain); }

// Steady-state gain of a process at one frequency: a sine in, the output's amplitude at
// that frequency (correlated with sine and cosine) after the filter has settled.
template <typename Step>
double measureGainDb (double freq, Step&& step)
{
    // 24000 samples of settling, then 9600 measured (0.2 s). The amplitude is recovered as 2 *
    // |correlation| / measure, so a unit sine reads 1 (0 dB).
    const int settle = (int) (rate * 0.5);
    const int measure = (int) (rate * 0.2);
    double s = 0.0, c = 0.0;
    for (int i = 0; i < settle + measure; ++i)
    {
        const double phase = 2.0 * pi * freq * i / rate;
        // The step is called for every sample, settling included, because it carries the filter's
        // state from one call to the next.
        const double y = step (std::sin (phase));
        if (i >= settle)
        {
            s += y * std::sin (phase);
            c += y * std::cos (phase);
        }
    }
    return toDb (2.0 * std::sqrt (s * s + c * c) / measure);
}

// The section is taken by value, so the caller's coefficients and state are left untouched by the
// run.
double sectionGainDb (Biquad s, double freq)
{
    return measureGainDb (freq, [&] (double x) { return s.step (x); });
}

double cascadeGainDb (Biquad a, Biquad b, double freq)
{
    // The sections run in series: a's output feeds b.
    return measureGainDb (freq, [&] (double x) { return b.step (a.step (x)); });
}
} // namespace

TEST (Filters, DesignersMeetTheirGainsAtTheirCorners)
{
    enum Kind { peak, lowShelf, highShelf, lowPass, highPass };
    const struct
    {
        Kind kind;
        double freq, q, gainDb;
        double probe, expectDb, tolDb;
    } cases[] = {
        { peak, 1000.0, 1.0, 9.0, 1000.0, 9.0, 0.05 },
        { peak, 1000.0, 1.0, -9.0, 1000.0, -9.0, 0.05 },
        { peak, 1000.0, 1.0, 9.0, 60.0, 0.0, 0.1 },
        // A shelf at Q 0.7071 reaches half its gain at the corner and all of it far away.
        { lowShelf, 200.0, 0.7071, 12.0, 20.0, 12.0, 0.2 },
        { lowShelf, 200.0, 0.7071, 12.0, 200.0, 6.0, 0.1 },
        { lowShelf, 200.0, 0.7071, 12.0, 8000.0, 0.0, 0.1 },
        { highShelf, 4000.0, 0.7071, -10.0, 16000.0, -10.0, 0.3 },
        { highShelf, 4000.0, 0.7071, -10.0, 4000.0, -5.0, 0.1 },
        { highShelf, 4000.0, 0.7071, -10.0, 50.0, 0.0, 0.1 },
        // Second-order Butterworth: -3 dB at the corner, -12 dB per octave beyond it.
        { lowPass, 500.0, 0.7071, 0.0, 500.0, -3.01, 0.05 },
        { lowPass, 500.0, 0.7071, 0.0, 50.0, 0.0, 0.05 },
        { lowPass, 500.0, 0.7071, 0.0, 4000.0, -36.1, 0.5 },
        { highPass, 100.0, 0.7071, 0.0, 100.0, -3.01, 0.05 },
        { highPass, 100.0, 0.7071, 0.0, 25.0, -24.1, 0.3 },
        { highPass, 100.0, 0.7071, 0.0, 2000.0, 0.0, 0.05 },
    };

    // A fresh section for each case, so no state or coefficients carry over from the one before.
    for (const auto& c : cases)
    {
        Biquad s;
        switch (c.kind)
        {
            case peak:      makePeakingBiquad (s, rate, c.freq, c.q, c.gainDb); break;
            case lowShelf:  makeLowShelf (s, rate, c.freq, c.q, c.gainDb); break;
            case highShelf: makeHighShelf (s, rate, c.freq, c.q, c.gainDb); break;
            case lowPass:   makeLowPass (s, rate, c.freq, c.q); break;
            case highPass:  makeHighPass (s, rate, c.freq, c.q); break;
        }
        // The tolerances widen far from the corner and for the deep stopband readings, such as
        // -36.1 dB three octaves above 500 Hz.
        EXPECT_NEAR (sectionGainDb (s, c.probe), c.expectDb, c.tolDb)
            << "kind " << c.kind << " at " << c.freq << " Hz, probed at " << c.probe << " Hz";
    }
}

TEST (Filters, NegligibleGainGivesTheExactIdentity)
{
    using Designer = void (*) (Biquad&, double, double, double, double) noexcept;
    // The three gain designers are cast to one common pointer type, (Biquad&, rate, freq, q,
    // gainDb), so the same check runs over each of them.
    for (Designer make : { (Designer) makePeakingBiquad, (Designer) makeLowShelf, (Designer) makeHighShelf })
    {
        Biquad s;
        // Non-zero coefficients are loaded first, so the identity has to be written by the
        // designer itself at 0.00005 dB; a default value could not pass the test.
        s.b0 = 0.5; s.b1 = 0.1; s.b2 = 0.2; s.a1 = 0.3; s.a2 = 0.4;
        make (s, rate, 300.0, 1.0, 0.00005);
        EXPECT_EQ (s.b0, 1.0);
        EXPECT_EQ (s.b1, 0.0);
        EXPECT_EQ (s.b2, 0.0);
        EXPECT_EQ (s.a1, 0.0);
        EXPECT_EQ (s.a2, 0.0);
    }
}

TEST (Filters, DesignFrequencyIsClampedToTheUsableRange)
{
    // 30 kHz at 48 kHz designs at 21.6 kHz; 0 Hz designs at 1 Hz.
    Biquad high, reference;
    // The upper limit is 0.45 of the rate: 0.45 * 48000 = 21600 Hz.
    makeLowPass (high, rate, 30000.0, 0.7071);
    makeLowPass (reference, rate, 21600.0, 0.7071);
    EXPECT_DOUBLE_EQ (high.b0, reference.b0);
    EXPECT_DOUBLE_EQ (high.a1, reference.a1);

    Biquad low;
    makeHighPass (low, rate, 0.0, 0.7071);
    makeHighPass (reference, rate, 1.0, 0.7071);
    EXPECT_DOUBLE_EQ (low.b0, reference.b0);
    EXPECT_DOUBLE_EQ (low.a2, reference.a2);
}

TEST (Filters, FourthOrderButterworthIsMinus3DbAtTheCornerAnd24DbPerOctave)
{
    Biquad a, b;
    // Two second-order sections with the fourth-order Butterworth Qs, cascaded.
    makeLowPass (a, rate, 250.0, butterworth4Q1);
    makeLowPass (b, rate, 250.0, butterworth4Q2);
    EXPECT_NEAR (cascadeGainDb (a, b, 250.0), -3.01, 0.05);
    // 1 kHz to 2 kHz is one octave, taken well above the 250 Hz corner.
    EXPECT_NEAR (cascadeGainDb (a, b, 2000.0) - cascadeGainDb (a, b, 1000.0), -24.0, 0.5);
    EXPECT_NEAR (cascadeGainDb (a, b, 30.0), 0.0, 0.02);
}

TEST (Filters, SvfOutputsAreMinus3DbAtTheCutoff)
{
    Svf f;
    makeSvfCoefficients (f, rate, 1000.0, 0.7071);
    // step updates the filter's low and high members, and each lambda returns one of them.
    EXPECT_NEAR (measureGainDb (1000.0, [&] (double x) { f.step (x); return f.low; }), -3.01, 0.05);
    // clear drops the state of the previous run before the filter is measured again.
    f.clear();
    EXPECT_NEAR (measureGainDb (1000.0, [&] (double x) { f.step (x); return f.high; }), -3.01, 0.05);
    f.clear();
    EXPECT_NEAR (measureGainDb (100.0, [&] (double x) { f.step (x); return f.low; }), 0.0, 0.05);

    // Limits: 5 Hz designs at 10 Hz, 50 kHz at 96 kHz designs at 40.32 kHz, q 0.1 counts as 0.3.
    Svf low, lowRef;
    makeSvfCoefficients (low, rate, 5.0, 0.1);
    makeSvfCoefficients (lowRef, rate, 10.0, 0.3);
    EXPECT_DOUBLE_EQ (low.g, lowRef.g);
    // k is the reciprocal of the clamped q, so q 0.1 gives exactly 1 / 0.3.
    EXPECT_DOUBLE_EQ (low.k, 1.0 / 0.3);
    Svf high, highRef;
    makeSvfCoefficients (high, 96000.0, 50000.0, 1.0);
    // 40320 is 0.42 of 96000.
    makeSvfCoefficients (highRef, 96000.0, 40320.0, 1.0);
    EXPECT_DOUBLE_EQ (high.g, highRef.g);
}

TEST (Filters, GraphicEqBandsSitAtTheirCentresAndLevelScales)
{
    GraphicEq eq;
    eq.prepare (rate);
    float gains[8] = {};

    // One band at a time is raised to 10 dB with the others at 0 dB, and the reading is taken at
    // that band's listed frequency.
    for (int band = 0; band < 8; ++band)
    {
        std::fill (std::begin (gains), std::end (gains), 0.0f);
        gains[band] = 10.0f;
        eq.setBands (gains, 0.0f);
        for (int ch = 0; ch < 2; ++ch)
        {
            // Each channel is cleared and measured on its own, which checks that both channels
            // carry the band.
            eq.clear();
            EXPECT_NEAR (measureGainDb (GraphicEq::bandFrequencies[band], [&] (double x) { return eq.processSample (ch, (float) x); }), 10.0, 0.05)
                << "band " << band << " channel " << ch;
        }
    }

    std::fill (std::begin (gains), std::end (gains), 0.0f);
    eq.setBands (gains, -6.0f);
    EXPECT_NEAR (measureGainDb (440.0, [&] (double x) { return eq.processSample (0, (float) x); }), -6.0, 0.01);

    // -100 dB gives an output gain of exactly zero. Just above it the level still converts as
    // 10^(dB / 20): -99.9 / 20 = -4.995.
    eq.setBands (gains, -100.0f);
    EXPECT_EQ (eq.outputGain, 0.0f);
    eq.setBands (gains, -99.9f);
    EXPECT_NEAR (eq.outputGain, std::pow (10.0, -4.995), 1e-9);
}

namespace
{
// |H| of an RBJ design written out from the cookbook formulas, without normalising by a0,
// evaluated as |N(e^jw)| / |D(e^jw)| with real cosines and sines.
double cookbookMagnitude (const char* kind, double f0, double q, double gainDb, double f)
{
    // A is 10^(gainDb / 40), the square root of the linear gain, as in the cookbook shelf and peak
    // formulas.
    const double w0 = 2.0 * pi * f0 / rate, c0 = std::cos (w0), alpha = std::sin (w0) / (2.0 * q);
    const double A = std::pow (10.0, gainDb / 40.0), sa = 2.0 * std::sqrt (A) * alpha;
    double b[3], a[3];
    // Any kind other than the three named ones falls through to the high-pass formulas.
    const std::string k (kind);
    if (k == "peak")
    {
        b[0] = 1 + alpha * A; b[1] = -2 * c0; b[2] = 1 - alpha * A;
        a[0] = 1 + alpha / A; a[1] = -2 * c0; a[2] = 1 - alpha / A;
    }
    else if (k == "highShelf")
    {
        b[0] = A * ((A + 1) + (A - 1) * c0 + sa); b[1] = -2 * A * ((A - 1) + (A + 1) * c0); b[2] = A * ((A + 1) + (A - 1) * c0 - sa);
        a[0] = (A + 1) - (A - 1) * c0 + sa;       a[1] = 2 * ((A - 1) - (A + 1) * c0);        a[2] = (A + 1) - (A - 1) * c0 - sa;
    }
    else if (k == "lowPass")
    {
        b[0] = (1 - c0) / 2; b[1] = 1 - c0; b[2] = (1 - c0) / 2;
        a[0] = 1 + alpha;    a[1] = -2 * c0; a[2] = 1 - alpha;
    }
    else
    {
        b[0] = (1 + c0) / 2; b[1] = -(1 + c0); b[2] = (1 + c0) / 2;
        a[0] = 1 + alpha;    a[1] = -2 * c0;  a[2] = 1 - alpha;
    }
    const double w = 2.0 * pi * f / rate;
    // Evaluates |p0 + p1 e^-jw + p2 e^-2jw|. The sign of the imaginary part does not change the
    // magnitude. Leaving a0 out scales N and D alike, so the ratio is unchanged.
    auto mag = [w] (const double* p)
    {
        const double re = p[0] + p[1] * std::cos (w) + p[2] * std::cos (2 * w);
        const double im = p[1] * std::sin (w) + p[2] * std::sin (2 * w);
        return std::sqrt (re * re + im * im);
    };
    return mag (b) / mag (a);
}
} // namespace

TEST (Filters, MagnitudeAtFollowsTheCookbookAndTheMeasuredResponse)
{
    // The designs mix boosts and cuts, a shelf and both passes at different Qs, with their corners
    // across the band.
    const struct { const char* kind; double f0, q, gainDb; } designs[] = {
        { "peak", 320.0, 1.3, 12.0 }, { "peak", 2500.0, 0.7, -9.0 }, { "highShelf", 4000.0, 0.707, 6.0 },
        { "lowPass", 5000.0, 0.707, 0.0 }, { "highPass", 80.0, 0.5412, 0.0 },
    };
    for (const auto& d : designs)
    {
        Biquad section;
        const std::string k (d.kind);
        if (k == "peak") makePeakingBiquad (section, rate, d.f0, d.q, d.gainDb);
        else if (k == "highShelf") makeHighShelf (section, rate, d.f0, d.q, d.gainDb);
        else if (k == "lowPass") makeLowPass (section, rate, d.f0, d.q);
        else makeHighPass (section, rate, d.f0, d.q);

        // The probes run from 20 Hz to 23999 Hz, a hertz below Nyquist at 48 kHz, and include the
        // design frequency itself. A 1e-9 tolerance asks for the formula, not just an
        // approximation of it.
        for (double f : { 20.0, 63.0, d.f0, 1000.0, 7777.0, 20000.0, 23999.0 })
            EXPECT_NEAR (section.magnitudeAt (f, rate), cookbookMagnitude (d.kind, d.f0, d.q, d.gainDb, f), 1e-9)
                << d.kind << " " << d.f0 << " at " << f;

        // Only the 0.05 dB tolerance of the sine probe is needed when comparing with the measured
        // response.
        for (double f : { 100.0, d.f0, 3000.0 })
            EXPECT_NEAR (toDb (section.magnitudeAt (f, rate)), sectionGainDb (section, f), 0.05) << d.kind << " at " << f;
    }

    // The test expects a default-constructed Biquad to be the identity, with unit magnitude at any
    // frequency.
    Biquad identity;
    EXPECT_DOUBLE_EQ (identity.magnitudeAt (1234.0, rate), 1.0);
}
