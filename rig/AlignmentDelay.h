#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace zephrane
{
// A power-of-two ring read at a (possibly fractional) delay. Sized on the set-up thread;
// setDelay and step are real-time safe.
class AlignmentDelay
{
public:
    AlignmentDelay() : buffer (16, 0.0f), mask (15) {}

    void resize (int size)
    {
        buffer.assign ((size_t) size, 0.0f);
        mask = size - 1;
        writeIndex = 0;
    }

    // Clamped to the ring: a delay needs four samples of headroom for interpolation.
    void setDelay (float samples) noexcept
    {
        delay = samples < 0.0f ? 0.0f : std::fmin (samples, (float) (mask - 4));
    }

    void clear() noexcept
    {
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        writeIndex = 0;
    }

    float step (float x) noexcept
    {
        buffer[(size_t) writeIndex] = x;
        float y = x;
        if (delay > 0.0f)
        {
            const float p = (float) writeIndex - delay;
            const float floorP = std::floor (p);
            const auto i = (std::int32_t) floorP;
            const float a = buffer[(size_t) (i & mask)];
            const float b = buffer[(size_t) ((i + 1) & mask)];
            y = a + (b - a) * (p - floorP);
        }
        writeIndex = (writeIndex + 1) & mask;
        return y;
    }

    float getDelay() const noexcept { return delay; }
    int maxDelay() const noexcept { return mask - 4; }

private:
    std::vector<float> buffer;
    std::int32_t mask;
    std::int32_t writeIndex = 0;
    float delay = 0.0f;
};
} // namespace zephrane
