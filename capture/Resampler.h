#pragma once

#include <cstddef>
#include <vector>

// Band-limited interpolation between a capture's own rate and the host rate: a
// Kaiser-windowed sinc kernel (20 zero crossings each side, beta 9) read from a table.
constexpr int kSincZeroCrossings = 20;
constexpr int kSincTableResolution = 1024;   // entries per zero crossing
constexpr int kSincTableSize = kSincZeroCrossings * kSincTableResolution + 2;

// Cutoff for a pair of rates, in Hz.
double resamplerCutoff (double a, double b);

// Delay of a host-to-other-to-host round trip, in host samples; 0 within 1 Hz.
int resamplerLatency (double hostRate, double otherRate);

int nextPowerOfTwo (int n);

// Built once per process on first use; afterwards only read.
const std::vector<double>& getSincTable();

// The kernel at x zero crossings, linearly interpolated; 0 at 20 and beyond.
inline double lookupSincTable (const std::vector<double>& table, double x)
{
    const double u = (x < 0.0 ? -x : x) * kSincTableResolution;
    const auto f = (long long) u;
    if (f + 1 < kSincTableSize)
        return table[(std::size_t) f] + (table[(std::size_t) f + 1] - table[(std::size_t) f]) * (u - (double) f);
    return 0.0;
}
