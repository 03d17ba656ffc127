#pragma once

// Plays the audio thread's part for rig-visual tests and benchmarks: fills a WaveFeed
// either column by column or from a bass-like signal, sample by sample.

#include "core/DisplayFeeds.h"

#include <atomic>
#include <cmath>
#include <cstdint>

namespace vorn::test
{
// Appends finished columns directly.
inline void writeColumns (zephrane::WaveFeed& feed, int count, float hi, float lo)
{
    for (int i = 0; i < count; ++i)
    {
        const auto c = feed.columns.load (std::memory_order_relaxed);
        feed.max[c & (zephrane::WaveFeed::size - 1)] = hi;
        feed.min[c & (zephrane::WaveFeed::size - 1)] = lo;
        feed.columns.store (c + 1, std::memory_order_release);
    }
}

// A bass line at 48 kHz: eighth notes at 120 BPM on A1, D2 and E2, each a plucked string
// (fundamental plus a few decaying harmonics) with a fast attack and a long decay.
struct BassLine
{
    static constexpr double rate = 48000.0;
    std::int64_t sample = 0;

    float next()
    {
        constexpr double pi = 3.14159265358979323846;
        constexpr double noteSeconds = 0.25;
        const double notes[] = { 55.0, 55.0, 73.42, 82.41 };
        const double t = (double) sample++ / rate;
        const auto index = (std::int64_t) (t / noteSeconds);
        const double local = t - (double) index * noteSeconds;
        const double f = notes[index % 4];
        const double accent = index % 4 == 0 ? 0.9 : 0.55;
        const double envelope = accent * (1.0 - std::exp (-local * 400.0)) * std::exp (-local * 6.0);
        double y = 0.0;
        for (int h = 1; h <= 4; ++h)
            y += std::sin (2.0 * pi * f * h * local) * std::exp (-local * 8.0 * h) / h;
        return (float) (envelope * y);
    }

    void fill (zephrane::WaveFeed& feed, int samples)
    {
        for (int i = 0; i < samples; ++i)
            feed.push (next());
    }
};
} // namespace vorn::test
