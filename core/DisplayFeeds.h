#pragma once

#include <atomic>
#include <cstdint>

// Rings the audio thread writes and the editor reads without a lock. The counters are
// stored after the data they cover (release) and loaded before it (acquire), so a reader
// never sees a counter ahead of its data.

struct TunerFeed
{
    static constexpr int size = 4096;

    float ring[size] {};
    std::atomic<std::int32_t> writeIndex { 0 };
    std::int32_t decimation = 8;
    std::int32_t counter = 0;
    double rate = 6000.0;

    struct Section
    {
        double coefficient = 0.0;
        double state = 0.0;
    };
    Section lowpass[2] {};
};

namespace zephrane
{
struct WaveFeed
{
    static constexpr int size = 2048;

    float max[size] {};
    float min[size] {};
    std::atomic<std::int64_t> columns { 0 };
    std::int32_t samplesPerColumn = 400;
    std::int32_t counter = 0;
    float runMax = 0.0f;
    float runMin = 0.0f;
};
} // namespace zephrane

using zephrane::WaveFeed;
