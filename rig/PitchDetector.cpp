#include "rig/PitchDetector.h"

#include <algorithm>
#include <cmath>

namespace zephrane
{
namespace
{
constexpr int windowSize = 1024;
constexpr int products = 640;          // difference terms per lag
constexpr int lagLimit = 383;          // keeps lag + products inside the window
constexpr double quietRms = 0.0015;
constexpr float threshold = 0.12f;
constexpr double highestHz = 700.0;
constexpr double lowestHz = 25.0;
} // namespace

float detectPitch (const TunerFeed& feed)
{
    float x[windowSize];
    float normalised[windowSize];
    float difference[windowSize];

    // The index is loaded before the samples it covers (acquire), newest 1024 oldest first.
    const int w = feed.writeIndex.load (std::memory_order_acquire);
    for (int k = 0; k < windowSize; ++k)
        x[k] = feed.ring[(w + TunerFeed::size - windowSize + k) & (TunerFeed::size - 1)];

    double energy = 0.0;
    for (float v : x)
        energy += (double) v * v;
    if (std::sqrt (energy / windowSize) < quietRms)
        return 0.0f;

    const double r = feed.rate;
    const int minLag = std::max ((int) (r / highestHz), 2);
    const int maxLag = std::min ((int) (r / lowestHz), lagLimit);

    // Cumulative-mean-normalised difference.
    normalised[0] = 1.0f;
    difference[0] = 0.0f;
    float runningSum = 0.0f;
    for (int j = 1; j <= maxLag; ++j)
    {
        float d = 0.0f;
        for (int k = 0; k < products; ++k)
        {
            const float diff = x[k] - x[k + j];
            d += diff * diff;
        }
        difference[j] = d;
        runningSum += d;
        normalised[j] = runningSum > 0.0f ? (float) j * d / runningSum : 1.0f;
    }

    int lag = -1;
    for (int i = minLag; i < maxLag; ++i)
    {
        if (normalised[i] < threshold)
        {
            while (i + 1 < maxLag && normalised[i] > normalised[i + 1])
                ++i;
            lag = i;
            break;
        }
    }

    if (lag < 0)
        return 0.0f;

    // The normalised curve picks the period; the vertex between samples comes from the raw
    // difference, which is symmetric about the true period. The normalisation's j / S slope
    // skews the vertex by about 3 cents at short lags (G4 at a 6 kHz ring).
    const double a = difference[lag - 1], b = difference[lag], c = difference[lag + 1];
    const double den = a - 2.0 * b + c;
    const double delta = std::abs (den) > 1e-9 ? (a - c) * 0.5 / den : 0.0;
    return (float) (r / (lag + delta));
}
} // namespace zephrane
