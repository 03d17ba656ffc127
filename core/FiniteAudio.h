#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

// Samples that are not finite numbers (NaNs and infinities) arrive now and then from a host,
// another plug-in upstream or a damaged file. Once inside a filter or a running maximum they
// stay there for good, so they are stopped where they come in and looked for where a state
// could still run away.
namespace zephrane
{
// The sample when it is a finite number, silence when it is not. Free of branches, so that a
// loop over a buffer vectorises.
inline float finiteOrZero (float x) noexcept
{
    return std::abs (x) <= std::numeric_limits<float>::max() ? x : 0.0f;
}

// True when every sample is a finite number no larger in magnitude than `limit`. The
// magnitudes' bit patterns order like their values and put infinities and NaNs above every
// finite number, so one integer maximum over the buffer answers for all of them.
inline bool allWithin (const float* samples, int numSamples, float limit) noexcept
{
    std::uint32_t largest = 0;
    for (int i = 0; i < numSamples; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, samples + i, sizeof bits);
        largest = std::max (largest, bits & 0x7fffffffu);
    }
    std::uint32_t limitBits;
    std::memcpy (&limitBits, &limit, sizeof limitBits);
    return largest <= (limitBits & 0x7fffffffu);
}

inline bool allFinite (const float* samples, int numSamples) noexcept
{
    return allWithin (samples, numSamples, std::numeric_limits<float>::max());
}
} // namespace zephrane
