#pragma once

#include <cmath>
#include <vector>

namespace zephrane
{
// Reads a ring of n samples at a fractional position, linearly between the two neighbours;
// any position, negative or beyond n, is taken modulo n.
inline float readInterpolated (const float* ring, int n, double position)
{
    double p = std::fmod (position, (double) n);
    if (p < 0.0)
        p += (double) n;

    int i = (int) p;
    // A tiny negative position makes p + n round up to exactly n: that is index 0.
    if (i >= n)
    {
        i -= n;
        p -= (double) n;
    }

    const int next = i + 1 < n ? i + 1 : 0;
    return ring[i] + (ring[next] - ring[i]) * (float) (p - (double) i);
}

inline float readInterpolated (const std::vector<float>& ring, double position)
{
    return readInterpolated (ring.data(), (int) ring.size(), position);
}
} // namespace zephrane
