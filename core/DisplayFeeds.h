#pragma once

#include "core/FiniteAudio.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

// Rings the audio thread writes and the editor reads without a lock. The counters are
// stored after the data they cover (release) and loaded before it (acquire), so a reader
// never sees a counter ahead of its data. Readers accept entries that are overwritten
// while they read: they only disturb one display frame. A pushed sample that is not a finite
// number counts as silence, so that neither a ring nor a filter state ever holds one.

// Decimated, low-passed input for the tuner's pitch detector.
struct TunerFeed
{
    static constexpr int size = 4096;
    static constexpr double ringRate = 6000.0;   // target rate of the ring, Hz
    static constexpr double cutoff = 900.0;      // anti-alias low-pass, Hz

    float ring[size] {};
    std::atomic<std::int32_t> writeIndex { 0 };
    std::int32_t decimation = 8;
    std::int32_t counter = 0;
    std::atomic<double> rate { 6000.0 };   // set by the host's set-up thread, read by the tuner

    struct Section
    {
        double coefficient = 0.0;
        double state = 0.0;

        // First-order low-pass, topology-preserving transform.
        double step (double x) noexcept
        {
            const double d = (x - state) * coefficient;
            const double y = state + d;
            state = y + d;
            return y;
        }
    };
    Section lowpass[2] {};

    // Host set-up: keeps the ring, its position and the filter states.
    void prepare (double sampleRate) noexcept
    {
        decimation = std::max (1, (int) std::nearbyint (sampleRate / ringRate));
        rate = sampleRate / decimation;
        double g = std::tan (3.14159265358979323846 * std::min (0.45 * sampleRate, cutoff) / sampleRate);
        g = g / (g + 1.0);
        lowpass[0].coefficient = g;
        lowpass[1].coefficient = g;
        counter = 0;
    }

    // Audio thread: one input sample after the input gain.
    void push (float x) noexcept
    {
        const double y = lowpass[1].step (lowpass[0].step ((double) zephrane::finiteOrZero (x)));
        if (++counter >= decimation)
        {
            counter = 0;
            const auto w = writeIndex.load (std::memory_order_relaxed);
            ring[w] = (float) y;
            writeIndex.store ((w + 1) & (size - 1), std::memory_order_release);
        }
    }
};

namespace zephrane
{
// Column maxima and minima of the rig's left output for the editor's rig visual.
struct WaveFeed
{
    static constexpr int size = 2048;
    static constexpr double columnsPerSecond = 120.0;

    float max[size] {};
    float min[size] {};
    std::atomic<std::int64_t> columns { 0 };   // completed columns; column c is at c & (size - 1)
    std::int32_t samplesPerColumn = 400;
    std::int32_t counter = 0;
    float runMax = 0.0f;
    float runMin = 0.0f;

    // Host set-up: keeps the rings and the column count, so the reader keeps its place.
    void prepare (double sampleRate) noexcept
    {
        samplesPerColumn = std::max (1, (int) std::nearbyint (sampleRate / columnsPerSecond));
        counter = 0;
        runMax = runMin = 0.0f;
    }

    // Audio thread.
    void push (float sample) noexcept
    {
        const float x = finiteOrZero (sample);
        runMax = std::max (x, runMax);
        ++counter;
        runMin = std::min (x, runMin);
        if (counter >= samplesPerColumn)
        {
            const auto c = columns.load (std::memory_order_relaxed);
            max[c & (size - 1)] = runMax;
            min[c & (size - 1)] = runMin;
            columns.store (c + 1, std::memory_order_release);
            counter = 0;
            runMax = runMin = 0.0f;
        }
    }
};
} // namespace zephrane

using zephrane::WaveFeed;

// A meter's peak: the audio thread raises it, the editor takes it by exchanging it with 0. The
// raise is a compare-and-swap, so a peak the editor has already taken is never written back.
inline void raisePeak (std::atomic<float>& meter, float peak) noexcept
{
    auto shown = meter.load (std::memory_order_relaxed);
    while (peak > shown && ! meter.compare_exchange_weak (shown, peak, std::memory_order_relaxed)) {}
}
