/*
 * Checks the cabinet block against references written out in the test. Its measured impulse
 * response, at several mic, tweeter, cut and DI settings, is compared with cookbook biquad
 * magnitudes and with the curve CabTone draws. Other tests check that mono processing leaves the
 * right channel alone, that control moves and response swaps stay free of high-frequency bursts,
 * and that one glide renders alike at any host block size. Each test builds a ParameterHost,
 * constructs the CabBlock on its parameter tree and calls prepare before processing.
 */
#include "ToneFixture.h"

#include "rig/CabBlock.h"
#include "rig/CabinetIrs.h"

#include <gtest/gtest.h>

#include <complex>

using namespace tonetest;

namespace
{
// Every prepare, response load, reference design and DFT probe in this file uses this rate.
constexpr double rate = 48000.0;

// Cookbook sections evaluated on the unit circle, written out here as the reference.
struct Section
{
    // a0 is kept rather than normalised out, because magnitude divides by the whole denominator
    // polynomial.
    double b0, b1, b2, a0, a1, a2;

    double magnitude (double hz) const
    {
        // z1 is the one-sample delay e^(-jω) at hz, and squaring it gives the two-sample delay.
        const auto z1 = std::polar (1.0, -2.0 * pi * hz / rate);
        const auto z2 = z1 * z1;
        return std::abs ((b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2));
    }
};

// Clamping the corner to 0.45 × rate (21.6 kHz here) keeps w below π, so sin(w) and alpha stay
// positive. A 20 kHz high cut passes through unchanged.
double omega (double hz) { return 2.0 * pi * std::min (hz, 0.45 * rate) / rate; }

Section highShelf (double hz, double q, double dB)
{
    // A is the square root of the linear shelf gain (dB/40), so +1.5 dB gives A ≈ 1.090. The term
    // r sets the shelf slope from q.
    const double A = std::pow (10.0, dB / 40.0), w = omega (hz), c = std::cos (w), alpha = std::sin (w) / (2.0 * q);
    const double r = 2.0 * std::sqrt (A) * alpha;
    return { A * ((A + 1) + (A - 1) * c + r), -2 * A * ((A - 1) + (A + 1) * c), A * ((A + 1) + (A - 1) * c - r),
             (A + 1) - (A - 1) * c + r, 2 * ((A - 1) - (A + 1) * c), (A + 1) - (A - 1) * c - r };
}

Section peak (double hz, double q, double dB)
{
    const double A = std::pow (10.0, dB / 40.0), w = omega (hz), c = std::cos (w), alpha = std::sin (w) / (2.0 * q);
    // At 0 dB, A is 1 and the numerator equals the denominator, so the section is flat.
    return { 1 + alpha * A, -2 * c, 1 - alpha * A, 1 + alpha / A, -2 * c, 1 - alpha / A };
}

Section lowPass (double hz, double q)
{
    const double w = omega (hz), c = std::cos (w), alpha = std::sin (w) / (2.0 * q);
    return { (1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha };
}

Section highPass (double hz, double q)
{
    const double w = omega (hz), c = std::cos (w), alpha = std::sin (w) / (2.0 * q);
    return { (1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha };
}

std::vector<float> impulseResponse (zephrane::BlockProc& cab, size_t length)
{
    // A unit impulse at sample 0 makes the block's output its impulse response. The length must
    // outlast the response's decay, or responseDb reads a truncated sum.
    std::vector<float> x (length, 0.0f);
    x[0] = 1.0f;
    return run (cab, x, 1, 256);
}

// This is a single-bin DFT of h at hz, so responseDb reads the same gain as a continuous frequency
// response, in dB.
double responseDb (const std::vector<float>& h, double hz)
{
    std::complex<double> sum;
    for (size_t i = 0; i < h.size(); ++i)
        sum += (double) h[i] * std::polar (1.0, -2.0 * pi * hz * (double) i / rate);
    return 20.0 * std::log10 (std::abs (sum));
}
} // namespace

TEST (CabBlock, WithAUnitImpulseResponseShapesByTheMicTweeterAndCuts)
{
    ParameterHost host;
    zephrane::CabBlock cab (host.apvts);
    cab.prepare (rate, 256);

    // A half-level impulse makes the swap to the loaded response visible.
    juce::AudioBuffer<float> half (1, 1);
    // The loaded response is the single sample 0.5. That makes the cabinet path the filters times
    // 0.5, which is the 0.5 factor in the expected curve.
    half.setSample (0, 0, 0.5f);
    cab.loadImpulseResponse (half, rate);
    host.set (ParamIDs::cabDi, 0.0f);
    // 9600 samples is 200 ms at 48 kHz.
    run (cab, std::vector<float> (9600, 0.0f)); // takes the response and lets its crossfade finish

    const struct
    {
        float mic, tweeter, lowCut, highCut, di;
    } cases[] = {
        { 0.0f, 0.0f, 20.0f, 20000.0f, 0.0f },    // mic shelf +1.5 dB, no mic peak
        { 100.0f, 0.0f, 20.0f, 20000.0f, 0.0f },  // mic shelf -7.5 dB, mic peak +2 dB
        { 50.0f, -18.0f, 80.0f, 6000.0f, 0.0f },
        { 30.0f, 6.0f, 200.0f, 2000.0f, 0.0f },
        { 100.0f, -18.0f, 60.0f, 8000.0f, 100.0f }, // all DI: only the cuts remain
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.mic) + " " + juce::String (c.tweeter) + " " + juce::String (c.di));
        host.set (ParamIDs::cabMic, c.mic);
        host.set (ParamIDs::cabTweeter, c.tweeter);
        host.set (ParamIDs::cabLowCut, c.lowCut);
        host.set (ParamIDs::cabHighCut, c.highCut);
        host.set (ParamIDs::cabDi, c.di);
        // Half a second lets every glide settle. reset then clears the filter state, so the
        // measured impulse starts from silence.
        run (cab, std::vector<float> (24000, 0.0f)); // the DI share glides over about 10 ms
        cab.reset();

        const auto h = impulseResponse (cab, 8192);
        zephrane::CabTone tone; // what the editor draws the cabinet's curve from
        tone.design (rate, c.mic, c.tweeter, c.lowCut, c.highCut);
        for (const double hz : { 100.0, 300.0, 900.0, 2500.0, 4500.0, 9000.0 })
        {
            // The two Q values, 0.5412 and 1.3066, are the sections of a fourth-order Butterworth,
            // so each cut is a cascade of two sections. Both cuts apply whether or not DI is set.
            double expected = 20.0 * std::log10 (highPass (c.lowCut, 0.5412).magnitude (hz) * highPass (c.lowCut, 1.3066).magnitude (hz)
                                                  * lowPass (c.highCut, 0.5412).magnitude (hz) * lowPass (c.highCut, 1.3066).magnitude (hz));
            // Only DI 0 adds the cabinet colour. The mic shelf is 1.5 - 0.09 × mic dB and the peak
            // is 0.02 × mic dB, so mic 50 gives -3 dB and +1 dB. Case 5 is all DI, and DI values
            // between 0 and 100 are not checked here.
            if (c.di == 0.0f)
                expected += 20.0 * std::log10 (0.5 * highShelf (2500.0, 0.7, 1.5 - 0.09 * c.mic).magnitude (hz)
                                               * peak (900.0, 0.8, 0.02 * c.mic).magnitude (hz)
                                               * highShelf (4500.0, 0.7, c.tweeter).magnitude (hz));
            // A 0.05 dB tolerance at six probe frequencies covers all sections: the mic peak at
            // 900 Hz, the shelves at 2.5 and 4.5 kHz, and the cuts at the edges.
            EXPECT_NEAR (responseDb (h, hz), expected, 0.05) << hz << " Hz";
            // This passes the same 0.5 level and the DI share converted from percent to 0..1, so
            // the editor's curve must equal the processed sound.
            EXPECT_NEAR (responseDb (h, hz), 20.0 * std::log10 (tone.magnitudeAt (hz, rate, 0.5, c.di * 0.01)), 0.05) << hz << " Hz, drawn";
        }
    }
}

TEST (CabBlock, MonoLeavesTheRightChannelAlone)
{
    ParameterHost host;
    zephrane::CabBlock cab (host.apvts);
    cab.prepare (rate, 64);
    // update with a default context precedes process, as runInChunks does for each chunk.
    cab.update ({});

    std::vector<float> left (64, 0.5f), right (64, 0.25f);
    // With stereo false, only left is processed. right must come back bit-for-bit equal.
    cab.process (left.data(), right.data(), 64, false);
    EXPECT_EQ (right, std::vector<float> (64, 0.25f));
}

namespace
{
// Largest RMS above 3 kHz (fourth-order Butterworth high-pass) over 5 ms windows in [from, to).
double highFrequencyBurstDb (const std::vector<float>& y, size_t from, size_t to)
{
    // Two Butterworth-Q sections make a fourth-order high-pass at 3 kHz. This removes the 110 Hz
    // tone by a large margin, so what remains is any burst or zipper.
    zephrane::Biquad highPass[2];
    zephrane::makeHighPass (highPass[0], rate, 3000.0, zephrane::butterworth4Q1);
    zephrane::makeHighPass (highPass[1], rate, 3000.0, zephrane::butterworth4Q2);
    std::vector<double> h (y.size());
    for (size_t i = 0; i < y.size(); ++i)
        h[i] = highPass[1].step (highPass[0].step (y[i]));

    // Windows are 240 samples (5 ms) long and hop by 120, so a short burst cannot fall between two
    // windows.
    const size_t window = 240;
    // The floor keeps log10 finite for silence; it reads as -200 dB.
    double worst = 1e-20;
    for (size_t start = from; start + window <= to; start += window / 2)
    {
        double power = 0.0;
        for (size_t i = start; i < start + window; ++i)
            power += h[i] * h[i];
        worst = std::max (worst, power / (double) window);
    }
    // The mean power over a window, in 10·log10, is the window's RMS level in dBFS.
    return 10.0 * std::log10 (worst);
}

juce::AudioBuffer<float> builtinResponse (int model)
{
    const auto samples = zephrane::buildCabImpulseResponse (model);
    juce::AudioBuffer<float> ir (1, (int) samples.size());
    ir.copyFrom (0, 0, samples.data(), (int) samples.size());
    return ir;
}
} // namespace

// A 110 Hz sine at -7 dBFS peak through the cabinet; a control moves, or the response changes,
// halfway. Redesigning the filters in one step puts -30 to -52 dBFS above 3 kHz in the 5 ms after
// the move (high cut and tweeter worst); gliding keeps it below -80 dBFS.
TEST (CabBlock, ControlsGlideAndAResponseChangeCrossfadesWithoutABurst)
{
    const struct
    {
        const char* what;
        juce::String id;
        float from, to;
        int responseAfter; // >= 0: the move is a change to this built-in response
    } moves[] = {
        { "tweeter 0 to +6 dB", ParamIDs::cabTweeter, 0.0f, 6.0f, -1 },
        { "tweeter -18 to +6 dB", ParamIDs::cabTweeter, -18.0f, 6.0f, -1 },
        { "mic 0 to 100", ParamIDs::cabMic, 0.0f, 100.0f, -1 },
        { "low cut 25 to 200 Hz", ParamIDs::cabLowCut, 25.0f, 200.0f, -1 },
        { "high cut 16 kHz to 2 kHz", ParamIDs::cabHighCut, 16000.0f, 2000.0f, -1 },
        { "8x10 to 2x12", ParamIDs::cabMic, 30.0f, 30.0f, 3 },
    };

    // Each half lasts 24000 samples (0.5 s). The move lands at sample 24000, which is also a
    // 64-sample chunk boundary (375 chunks).
    const size_t half = 24000;
    // The peak is 10^(-7/20) ≈ 0.447.
    const auto x = sine (110.0, std::pow (10.0, -7.0 / 20.0), 2 * half, rate);

    for (const auto& move : moves)
    {
        SCOPED_TRACE (move.what);
        // A fresh host per move sets the starting value before the block is built. The first half
        // second then runs at that value, with DI 0 so the cabinet path is heard.
        ParameterHost host;
        host.set (ParamIDs::cabDi, 0.0f);
        host.set (move.id, move.from);
        zephrane::CabBlock cab (host.apvts);
        cab.prepare (rate, 64);
        cab.loadImpulseResponse (builtinResponse (0), rate);

        auto y = x;
        vorn::test::runInChunks (cab, y.data(), nullptr, 0, half, false, {}, 64);
        host.set (move.id, move.to);
        if (move.responseAfter >= 0)
            cab.loadImpulseResponse (builtinResponse (move.responseAfter), rate);
        vorn::test::runInChunks (cab, y.data(), nullptr, half, 2 * half, false, {}, 64);

        // Only the 100 ms (4800 samples) after the move are searched, which is where a redesign
        // burst would appear.
        const double burst = highFrequencyBurstDb (y, half, half + 4800);
        std::printf ("%-26s burst above 3 kHz %.1f dBFS\n", move.what, burst);
        EXPECT_LT (burst, -75.0);
    }

    // Automation that moves the tweeter in 0.25 dB steps every 10 ms: no zipper either.
    ParameterHost host;
    host.set (ParamIDs::cabDi, 0.0f);
    zephrane::CabBlock cab (host.apvts);
    cab.prepare (rate, 64);
    cab.loadImpulseResponse (builtinResponse (0), rate);
    auto y = x;
    vorn::test::runInChunks (cab, y.data(), nullptr, 0, half, false, {}, 64);
    // Each step lasts 480 samples (10 ms). Twenty-four steps of 0.25 dB take the tweeter from 0 to
    // +6 dB over 11520 samples.
    const size_t stepSamples = 480;
    for (int step = 1; step <= 24; ++step)
    {
        host.set (ParamIDs::cabTweeter, 0.25f * (float) step);
        const size_t from = half + (size_t) (step - 1) * stepSamples;
        vorn::test::runInChunks (cab, y.data(), nullptr, from, from + stepSamples, false, {}, 64);
    }
    const double zipper = highFrequencyBurstDb (y, half, half + 24 * stepSamples);
    std::printf ("%-26s burst above 3 kHz %.1f dBFS\n", "tweeter in 0.25 dB steps", zipper);
    EXPECT_LT (zipper, -75.0);
}

// The glide counts samples, not calls: a move renders the same at any host block size.
TEST (CabBlock, AGlideIsTheSameAtEveryHostBlock)
{
    const auto x = sine (110.0, 0.5, 9600, rate);
    // Every render builds its own host and block and prepares with the host block as its maximum
    // size, so no state is shared between block sizes.
    const auto render = [&x] (int block)
    {
        ParameterHost host;
        zephrane::CabBlock cab (host.apvts);
        cab.prepare (rate, block);
        cab.loadImpulseResponse (builtinResponse (1), rate);
        auto y = x;
        vorn::test::runInChunks (cab, y.data(), nullptr, 0, 2400, false, {}, block);
        host.set (ParamIDs::cabTweeter, 6.0f);
        host.set (ParamIDs::cabMic, 90.0f);
        host.set (ParamIDs::cabHighCut, 3000.0f);
        // The second pass starts its chunks at sample 2400, so the move lands there even when the
        // block does not divide 2400. With a block of 512, the last first-pass chunk is 352
        // samples.
        vorn::test::runInChunks (cab, y.data(), nullptr, 2400, y.size(), false, {}, block);
        return y;
    };

    const auto reference = render (480);
    for (const int block : { 1, 5, 16, 512 })
    {
        const auto y = render (block);
        double error = 0.0, power = 0.0;
        for (size_t i = 0; i < y.size(); ++i)
        {
            error += ((double) y[i] - reference[i]) * ((double) y[i] - reference[i]);
            power += (double) reference[i] * reference[i];
        }
        // The relative RMS difference must stay below 1e-6 (-120 dB) against the 480-sample
        // render.
        EXPECT_LT (std::sqrt (error / power), 1e-6) << "host block " << block;
    }
}
