/*
 * Designs biquad sections from frequency, Q and gain, evaluates their magnitude response for
 * drawing, sets up the state-variable filter and runs the eight-band graphic EQ. Each biquad
 * designer clamps the frequency through designAngle and divides by a0 through assign. The
 * designers write only coefficients and leave the states alone, so a redesign in mid-stream does
 * not reset the filter. GraphicEq designs channel 0 and copies those coefficients to channel 1, so
 * a curve drawn from channel 0 holds for both.
 */
#include "rig/Filters.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace zephrane
{
namespace
{
constexpr double pi = 3.14159265358979323846;
// Below this gain a designer writes the identity instead of a near-flat section.
constexpr double identityGainDb = 1e-4;

struct Angle
{
    double c, alpha;
};

// Frequencies below 1 Hz count as 1 Hz, and those above 0.45 × rate count as 0.45 × rate; 1 kHz at
// 48 kHz with Q 0.707 gives w ≈ 0.1309, c ≈ 0.9914 and alpha ≈ 0.0923.
Angle designAngle (double sampleRate, double freq, double q) noexcept
{
    const double f = freq < 1.0 ? 1.0 : std::min (freq, 0.45 * sampleRate);
    const double w = 2.0 * pi * f / sampleRate;
    return { std::cos (w), std::sin (w) / (2.0 * q) };
}

// The first argument is a0, not b0; every coefficient is divided by it, so step can assume a0 = 1.
void assign (Biquad& s, double a0, double b0, double b1, double b2, double a1, double a2) noexcept
{
    s.b0 = b0 / a0;
    s.b1 = b1 / a0;
    s.b2 = b2 / a0;
    s.a1 = a1 / a0;
    s.a2 = a2 / a0;
}
} // namespace

double Biquad::magnitudeAt (double frequencyHz, double sampleRate) const noexcept
{
    const double w = 2.0 * pi * frequencyHz / sampleRate;
    const double c = std::cos (w), s = std::sin (w);
    const std::complex<double> z1 (c, -s);                          // e^-jw
    // z2 comes from the double-angle identities, so one cos and one sin serve both terms.
    const std::complex<double> z2 (c * c - s * s, -2.0 * s * c);    // e^-2jw
    const auto numerator = b0 + b1 * z1 + b2 * z2;
    const auto denominator = 1.0 + a1 * z1 + a2 * z2;
    const auto h = numerator / denominator;
    return std::hypot (h.real(), h.imag());
}

void makePeakingBiquad (Biquad& s, double sampleRate, double freq, double q, double gainDb) noexcept
{
    const auto [c, alpha] = designAngle (sampleRate, freq, q);
    if (std::abs (gainDb) < identityGainDb)
        return s.setIdentity();

    // A is the square root of the linear gain, so the centre gain is A squared: 6 dB gives A ≈
    // 1.413 and a peak of about 2.
    const double A = std::pow (10.0, gainDb / 40.0);
    assign (s, 1.0 + alpha / A, 1.0 + alpha * A, -2.0 * c, 1.0 - alpha * A, -2.0 * c, 1.0 - alpha / A);
}

void makeHighShelf (Biquad& s, double sampleRate, double freq, double q, double gainDb) noexcept
{
    const auto [c, alpha] = designAngle (sampleRate, freq, q);
    if (std::abs (gainDb) < identityGainDb)
        return s.setIdentity();

    const double A = std::pow (10.0, gainDb / 40.0);
    const double r = 2.0 * std::sqrt (A) * alpha;
    assign (s,
            (A + 1.0) - (A - 1.0) * c + r,
            A * ((A + 1.0) + (A - 1.0) * c + r),
            -2.0 * A * ((A - 1.0) + (A + 1.0) * c),
            A * ((A + 1.0) + (A - 1.0) * c - r),
            2.0 * ((A - 1.0) - (A + 1.0) * c),
            (A + 1.0) - (A - 1.0) * c - r);
}

void makeLowShelf (Biquad& s, double sampleRate, double freq, double q, double gainDb) noexcept
{
    const auto [c, alpha] = designAngle (sampleRate, freq, q);
    if (std::abs (gainDb) < identityGainDb)
        return s.setIdentity();

    const double A = std::pow (10.0, gainDb / 40.0);
    const double r = 2.0 * std::sqrt (A) * alpha;
    assign (s,
            (A + 1.0) + (A - 1.0) * c + r,
            A * ((A + 1.0) - (A - 1.0) * c + r),
            2.0 * A * ((A - 1.0) - (A + 1.0) * c),
            A * ((A + 1.0) - (A - 1.0) * c - r),
            -2.0 * ((A - 1.0) + (A + 1.0) * c),
            (A + 1.0) + (A - 1.0) * c - r);
}

void makeLowPass (Biquad& s, double sampleRate, double freq, double q) noexcept
{
    const auto [c, alpha] = designAngle (sampleRate, freq, q);
    assign (s, 1.0 + alpha, (1.0 - c) * 0.5, 1.0 - c, (1.0 - c) * 0.5, -2.0 * c, 1.0 - alpha);
}

void makeHighPass (Biquad& s, double sampleRate, double freq, double q) noexcept
{
    const auto [c, alpha] = designAngle (sampleRate, freq, q);
    assign (s, 1.0 + alpha, (1.0 + c) * 0.5, -(1.0 + c), (1.0 + c) * 0.5, -2.0 * c, 1.0 - alpha);
}

void makeSvfCoefficients (Svf& f, double sampleRate, double freq, double q) noexcept
{
    const double fc = freq < 10.0 ? 10.0 : std::min (freq, 0.42 * sampleRate);
    // tan pre-warps the cutoff so that the digital filter lands on fc; the clamp keeps fc well
    // below Nyquist, where tan grows without bound.
    f.g = std::tan (pi * fc / sampleRate);
    // k is the damping, 1 / Q; the floor of 0.3 on Q caps k at about 3.3.
    f.k = 1.0 / std::max (q, 0.3);
    // a1, a2 and a3 solve the implicit loop of the trapezoidal integrators ahead of time, so step
    // needs no division.
    f.a1 = 1.0 / (1.0 + f.g * (f.g + f.k));
    f.a2 = f.g * f.a1;
    f.a3 = f.g * f.a2;
}

void GraphicEq::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    clear();
}

void GraphicEq::clear() noexcept
{
    for (auto& channel : bands)
        for (auto& band : channel)
            band.clear();
}

double GraphicEq::magnitudeAt (double frequencyHz) const noexcept
{
    double magnitude = outputGain;
    // Channel 0 stands for both because they share coefficients; the states play no part.
    for (const auto& band : bands[0])
        magnitude *= band.magnitudeAt (frequencyHz, sampleRate);
    return magnitude;
}

void GraphicEq::setBands (const float gainsDb[numBands], float outputGainDb) noexcept
{
    for (int i = 0; i < numBands; ++i)
    {
        makePeakingBiquad (bands[0][i], sampleRate, bandFrequencies[i], bandQ, gainsDb[i]);
        // Only coefficients are copied: channel 1 keeps its own s1 and s2, so its audio does not
        // jump to channel 0's state.
        const auto states = bands[1][i];
        bands[1][i] = bands[0][i];
        bands[1][i].s1 = states.s1;
        bands[1][i].s2 = states.s2;
    }

    // -100 dB or less gives silence, as in gainFromDecibels.
    outputGain = outputGainDb > -100.0f ? (float) std::pow (10.0, outputGainDb / 20.0) : 0.0f;
}
} // namespace zephrane
