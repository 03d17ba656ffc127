#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

// Audio-side capture runner inside the neural-capture block.
class CaptureEngine
{
public:
    CaptureEngine() = default;

    void prepare (double sampleRate, int maxBlockSize);
    void reset();
    void process (float* samples, int numSamples, float inputGainDb, std::optional<float> normaliseTargetDb);

    std::atomic<std::int32_t> latency { 0 };
};
