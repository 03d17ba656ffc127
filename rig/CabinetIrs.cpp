/*
 * Synthesises the built-in cabinet impulse responses from analog filter magnitudes.
 * cabModelMagnitude multiplies second-order section magnitudes into a target curve.
 * buildCabImpulseResponse samples that curve at 48 kHz on a 32768-bin grid and uses complexFft to
 * turn it into a minimum-phase spectrum through the real cepstrum. It then keeps 4096 samples with
 * a faded tail and passes them to normaliseImpulseResponse, which sets the mid-band loudness.
 */
#include "rig/CabinetIrs.h"

#include <algorithm>
#include <cmath>

namespace zephrane
{
namespace
{
constexpr double pi = 3.14159265358979323846;
// A power of two, as complexFft needs; the bins are 48000 / 32768 ≈ 1.46 Hz apart.
constexpr int spectrumSize = 32768;
constexpr int fadeLength = 1024;

// |1 / (s^2 + s/q + 1)| scaled by |numerator| at s = jx.
double sectionMagnitude (std::complex<double> numerator, double x, double q)
{
    const std::complex<double> s (0.0, x);
    // At x = 1 the denominator is j/q, so a low-pass or high-pass section has magnitude q at its
    // corner frequency.
    return std::abs (numerator / (s * s + s / q + 1.0));
}

} // namespace

// The main driver's product of sections; the two cabinets with a horn add a tweeter branch in
// magnitude.
double cabModelMagnitude (int model, double f)
{
    const auto hp = [f] (double fc, double q) { return highPassMagnitude (f, fc, q); };
    const auto lp = [f] (double fc, double q) { return lowPassMagnitude (f, fc, q); };
    const auto pk = [f] (double fc, double q, double dB) { return peakingMagnitude (f, fc, q, dB); };

    switch (model)
    {
        case 0: // 8x10 Classic
            return hp (46, 0.95) * pk (95, 1, 2.5) * pk (240, 1.1, 2) * pk (650, 1, -2.5) * pk (1700, 1.4, 3.5)
                   * pk (2900, 2, 1.5) * lp (4000, 0.9) * lp (5000, 0.7);
        case 1: // 4x10 Modern
            return hp (44, 0.8) * pk (110, 1, 1.5) * pk (480, 1, -1.5) * pk (2100, 1.4, 2.5) * lp (3600, 0.8)
                   * lp (4500, 0.7)
                   + 0.55 * hp (4200, 0.7) * hp (3500, 0.6) * lp (13000, 0.7);
        case 2: // 1x15 Vintage
            return hp (38, 1.1) * pk (85, 1, 3) * pk (380, 1, 1) * pk (900, 1.2, -2) * pk (1500, 1.5, 2)
                   * lp (2300, 0.9) * lp (3000, 0.7);
        case 3: // 2x12 Hi-Fi
            return hp (40, 0.75) * pk (120, 1, 1) * pk (1200, 1.2, 1) * lp (4200, 0.8) * lp (5200, 0.7)
                   + 0.6 * hp (4600, 0.7) * hp (3800, 0.6) * lp (17000, 0.7);
        // Model 4 and any value outside 0..3 land here.
        default: // 4x12 Guitar
            return hp (75, 1.2) * pk (210, 1, 1.5) * pk (650, 1, -1) * pk (1800, 1.2, 3) * pk (3300, 2.5, -2.5)
                   * lp (4700, 0.8) * lp (6000, 0.7) * lp (9000, 0.6);
    }
}

double highPassMagnitude (double f, double fc, double q)
{
    const double x = f / fc;
    const std::complex<double> s (0.0, x);
    return sectionMagnitude (s * s, x, q);
}

double lowPassMagnitude (double f, double fc, double q)
{
    return sectionMagnitude (1.0, f / fc, q);
}

double peakingMagnitude (double f, double fc, double q, double gainDb)
{
    // a is the square root of the linear gain. At f = fc the ratio reduces to a·a (3.5 dB gives a²
    // ≈ 1.50), and far from fc it tends to 1.
    const double a = std::pow (10.0, gainDb / 40.0);
    const std::complex<double> s (0.0, f / fc);
    return std::abs ((s * s + s * a / q + 1.0) / (s * s + s / (a * q) + 1.0));
}

void complexFft (std::vector<std::complex<double>>& data, bool inverse)
{
    const size_t n = data.size();

    // Bit-reversal reorder: j counts in reversed bit order, so for n = 8, i = 1, 2, 3 give j = 4,
    // 2, 6. Swapping only when i < j moves each pair once.
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;

        if (i < j)
            std::swap (data[i], data[j]);
    }

    for (size_t length = 2; length <= n; length <<= 1)
    {
        const double theta = (inverse ? 2.0 : -2.0) * pi / (double) length;
        const std::complex<double> rotation (std::cos (theta), std::sin (theta));

        for (size_t start = 0; start < n; start += length)
        {
            std::complex<double> twiddle (1.0, 0.0);

            for (size_t k = 0; k < length / 2; ++k)
            {
                const auto even = data[start + k];
                const auto odd = data[start + k + length / 2] * twiddle;
                data[start + k] = even + odd;
                data[start + k + length / 2] = even - odd;
                twiddle *= rotation;
            }
        }
    }

    if (inverse && n > 0)
        for (auto& value : data)
            value /= (double) n;
}

std::vector<float> buildCabImpulseResponse (int model)
{
    constexpr int half = spectrumSize / 2;
    std::vector<std::complex<double>> spectrum ((size_t) spectrumSize);

    // An even, real log-magnitude spectrum; the floor keeps the logarithm finite in deep notches.
    for (int k = 0; k <= half; ++k)
    {
        // Bin half reaches 24 kHz; bin 0 is evaluated at 1 Hz rather than at DC.
        const double f = std::max (1.0, k * cabImpulseResponseRate / spectrumSize);
        spectrum[(size_t) k] = std::log (std::max (cabModelMagnitude (model, f), 1e-7));
    }
    // The mirrored log spectrum is even, so its inverse transform, the cepstrum, is real and even.
    for (int k = 1; k < half; ++k)
        spectrum[(size_t) (spectrumSize - k)] = spectrum[(size_t) k];

    // Folding the real cepstrum onto positive quefrencies gives the minimum-phase spectrum.
    complexFft (spectrum, true);
    for (int i = 1; i < half; ++i)
        spectrum[(size_t) i] *= 2.0;
    for (int i = half + 1; i < spectrumSize; ++i)
        spectrum[(size_t) i] = 0.0;

    // The forward transform gives the complex log spectrum; exponentiating it yields a
    // minimum-phase spectrum with the target magnitude.
    complexFft (spectrum, false);
    for (auto& bin : spectrum)
        bin = std::exp (bin);
    complexFft (spectrum, true);

    // A minimum-phase response packs its energy at the start, so only the real parts of the first
    // 4096 of 32768 samples are kept.
    std::vector<float> response ((size_t) cabImpulseResponseLength);
    for (int i = 0; i < cabImpulseResponseLength; ++i)
        response[(size_t) i] = (float) spectrum[(size_t) i].real();

    // The half-cosine falls from 1 toward 0 over samples 3072..4095, so the cut-off is not a step.
    const int fadeStart = cabImpulseResponseLength - fadeLength;
    for (int i = 0; i < fadeLength; ++i)
        response[(size_t) (fadeStart + i)] *= 0.5f * (1.0f + std::cos ((float) pi * (float) i / (float) fadeLength));

    normaliseImpulseResponse (response.data(), cabImpulseResponseLength, cabImpulseResponseRate);
    return response;
}

void normaliseImpulseResponse (float* samples, int count, double sampleRate)
{
    // At 48 kHz this is 3840 samples.
    const int measured = std::min ((int) (0.08 * sampleRate), count);

    double sum = 0.0;
    int probes = 0;

    // 100 × 1.1^k stays under 2000 for k = 0..31, which gives 32 probes.
    for (double probe = 100.0; probe < 2000.0; probe *= 1.1)
    {
        // Each probe is a single-bin DFT: the sum of the samples times e^(-jwi).
        const double w = 2.0 * pi * probe / sampleRate;
        double re = 0.0, im = 0.0;

        for (int i = 0; i < measured; ++i)
        {
            re += samples[i] * std::cos (w * i);
            im -= samples[i] * std::sin (w * i);
        }

        sum += std::sqrt (re * re + im * im);
        ++probes;
    }

    if (sum <= 1e-12 || count <= 0)
        return;

    // Dividing by the mean magnitude, sum / probes, brings that mean to 1.
    const float scale = (float) probes / (float) sum;
    for (int i = 0; i < count; ++i)
        samples[i] *= scale;
}
} // namespace zephrane
