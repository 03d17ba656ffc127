#pragma once

// Drives the drive, amp and cabinet blocks outside the plug-in: a bare processor that owns the
// full parameter tree, and a mono runner that updates before every chunk as the engine does.

#include "BlockRunner.h"
#include "ParameterTreeHost.h"

#include "rig/BlockProc.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tonetest
{
constexpr double pi = 3.14159265358979323846;

using ParameterHost = vorn::test::ParameterTreeHost;

inline zephrane::BlockContext atQuality (int quality)
{
    zephrane::BlockContext context;
    context.quality = quality;
    return context;
}

inline std::vector<float> run (zephrane::BlockProc& block, std::vector<float> signal, int quality = 1, int chunk = 256)
{
    vorn::test::runInChunks (block, signal.data(), nullptr, 0, signal.size(), false, atQuality (quality), chunk);
    return signal;
}

inline std::vector<float> sine (double hz, double amplitude, size_t length, double rate)
{
    std::vector<float> x (length);
    for (size_t i = 0; i < length; ++i)
        x[i] = (float) (amplitude * std::sin (2.0 * pi * hz * (double) i / rate));
    return x;
}

// Hann-windowed magnitude of one frequency over [begin, end); a unit sine reads 0.5.
inline double magnitudeAt (const std::vector<float>& x, size_t begin, size_t end, double hz, double rate)
{
    double re = 0.0, im = 0.0, windowSum = 0.0;
    const size_t n = end - begin;
    for (size_t i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * pi * (double) i / (double) (n - 1));
        const double phase = 2.0 * pi * hz * (double) i / rate;
        re += w * x[begin + i] * std::cos (phase);
        im -= w * x[begin + i] * std::sin (phase);
        windowSum += w;
    }
    return std::sqrt (re * re + im * im) / windowSum;
}
} // namespace tonetest
