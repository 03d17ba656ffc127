/*
 * Builds, once, the Kaiser-windowed sinc table that the resampler reads, and derives the cutoff
 * and round-trip latency for a pair of rates.
 */
#include "capture/Resampler.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kKaiserBeta = 9.0;

double besselI0 (double y)
{
    double sum = 0.0, term = 1.0;
    // Power series for I0: each term is the previous one times (y / 2k) squared, summed over 40
    // terms.
    for (int k = 0; k < 40; ++k)
    {
        if (k > 0)
        {
            const double factor = y / (2.0 * k);
            term *= factor * factor;
        }
        sum += term;
    }
    return sum;
}

std::vector<double> buildSincTable()
{
    constexpr double pi = 3.14159265358979323846;
    const double i0Beta = besselI0 (kKaiserBeta);

    std::vector<double> table ((size_t) kSincTableSize, 0.0);
    for (int i = 0; i < kSincTableSize; ++i)
    {
        const double x = (double) i / kSincTableResolution;
        const double edge = x / kSincZeroCrossings;
        // Entries at or beyond 20 zero crossings, including the two padding entries, stay 0.
        if (edge >= 1.0)
            continue;
        const double sinc = i == 0 ? 1.0 : std::sin (pi * x) / (pi * x);
        const double window = besselI0 (kKaiserBeta * std::sqrt (1.0 - edge * edge)) / i0Beta;
        table[(size_t) i] = sinc * window;
    }
    return table;
}
} // namespace

double resamplerCutoff (double a, double b)
{
    // 0.45 of the lower rate, capped at 20.5 kHz: 44100 and 48000 give 19845 Hz.
    return std::min (20500.0, 0.45 * std::min (a, b));
}

int resamplerLatency (double hostRate, double otherRate)
{
    if (std::abs (hostRate - otherRate) < 1.0)
        return 0;
    // Host 48000 with 44100: ceil(20 × 48000 / 19845) = ceil(48.37) = 49, plus 2 gives 51.
    return (int) std::ceil (20.0 * hostRate / resamplerCutoff (hostRate, otherRate)) + 2;
}

int nextPowerOfTwo (int n)
{
    int size = 1;
    while (size < n)
        size *= 2;
    return size;
}

const std::vector<double>& getSincTable()
{
    static const std::vector<double> table = buildSincTable();
    return table;
}
