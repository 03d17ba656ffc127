#pragma once

// Support for driving a single effect block outside the plug-in: a bare processor that
// owns the full parameter tree, a chunked runner that calls update before every process
// the way the engine does, and a few signal measurements.

#include "BlockRunner.h"
#include "ParameterTreeHost.h"

#include "rig/BlockProc.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace blocktest
{
constexpr double kRate = 48000.0;
constexpr double kPi = 3.14159265358979323846;

using vorn::test::ParameterTreeHost;

// Mono run in engine-sized chunks; returns the processed signal.
inline std::vector<float> runMono (zephrane::BlockProc& block, std::vector<float> signal, int chunk = 256)
{
    vorn::test::runInChunks (block, signal.data(), nullptr, 0, signal.size(), false, {}, chunk);
    return signal;
}

inline std::vector<float> sine (double hz, double amplitude, size_t length, double rate = kRate)
{
    std::vector<float> x (length);
    for (size_t i = 0; i < length; ++i)
        x[i] = (float) (amplitude * std::sin (2.0 * kPi * hz * (double) i / rate));
    return x;
}

// Magnitude of one frequency over [begin, end), Hann-windowed to keep distant
// components from leaking in. A unit sine reads about 0.5.
inline double magnitudeAt (const std::vector<float>& x, size_t begin, size_t end, double hz, double rate = kRate)
{
    const size_t n = end - begin;
    const double step = 2.0 * kPi * hz / rate, windowStep = 2.0 * kPi / (double) (n - 1);
    double re = 0.0, im = 0.0, windowSum = 0.0;
    // Running phasors of the probe and of the window's cosine.
    double c = 1.0, s = 0.0, wc = 1.0, ws = 0.0;
    const double dc = std::cos (step), ds = std::sin (step);
    const double dwc = std::cos (windowStep), dws = std::sin (windowStep);
    for (size_t i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * wc;
        re += w * x[begin + i] * c;
        im -= w * x[begin + i] * s;
        windowSum += w;
        const double nextC = c * dc - s * ds;
        s = s * dc + c * ds;
        c = nextC;
        const double nextWc = wc * dwc - ws * dws;
        ws = ws * dwc + wc * dws;
        wc = nextWc;
    }
    return std::sqrt (re * re + im * im) / windowSum;
}

// The strongest frequency between lowHz and highHz, found by a fine scan.
inline double peakFrequency (const std::vector<float>& x, size_t begin, size_t end, double lowHz, double highHz,
                             double rate = kRate)
{
    double best = lowHz, bestMagnitude = -1.0;
    const double step = (highHz - lowHz) / 400.0;
    for (double hz = lowHz; hz <= highHz; hz += step)
    {
        const double m = magnitudeAt (x, begin, end, hz, rate);
        if (m > bestMagnitude)
        {
            bestMagnitude = m;
            best = hz;
        }
    }

    // Refine around the coarse peak.
    const double centre = best;
    for (double hz = centre - step; hz <= centre + step; hz += step / 40.0)
    {
        const double m = magnitudeAt (x, begin, end, hz, rate);
        if (m > bestMagnitude)
        {
            bestMagnitude = m;
            best = hz;
        }
    }
    return best;
}

inline double rms (const std::vector<float>& x, size_t begin, size_t end)
{
    double sum = 0.0;
    for (size_t i = begin; i < end; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (end - begin));
}
} // namespace blocktest
