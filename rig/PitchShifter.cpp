/*
 * Shifts pitch with a delay ring read by two taps half a cycle apart, whose delays sweep with a
 * shared phase. Each tap's sin² window is zero where its delay jumps, and the two windows sum to
 * one.
 */
#include "rig/PitchShifter.h"

#include "rig/ReadInterpolated.h"

#include <algorithm>
#include <cmath>

namespace zephrane
{
namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kHeadroomMs = 10.0;
constexpr double kTapOffset = 2.0; // samples, keeps the shortest read behind the write

double frac (double x) { return x - std::floor (x); }

std::size_t nextPowerOfTwo (std::size_t n)
{
    std::size_t size = 1;
    while (size < n)
        size <<= 1;
    return size;
}
} // namespace

void PitchShifter::prepare (double sampleRate, double windowMs)
{
    rate = sampleRate;
    // At 48 kHz with an 80 ms window, 90 ms gives 4320 + 8 = 4328 samples, rounded to 8192 so
    // indices wrap by masking.
    ring.assign (nextPowerOfTwo (8 + (std::size_t) ((windowMs + kHeadroomMs) * 0.001 * rate)), 0.0f);
    writeIndex = 0;
    phase = 0.0;
}

void PitchShifter::reset()
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    writeIndex = 0;
    phase = 0.0;
}

float PitchShifter::processSample (float x)
{
    const int size = (int) ring.size();
    ring[(std::size_t) writeIndex] = x;

    phase = frac (phase + increment);
    const double phase2 = frac (phase + 0.5);

    const float a = readInterpolated (ring.data(), size, writeIndex - (phase * window + kTapOffset));
    const float b = readInterpolated (ring.data(), size, writeIndex - (phase2 * window + kTapOffset));

    writeIndex = (writeIndex + 1) & (size - 1);

    // sin²(πp) + sin²(π(p + 0.5)) = sin² + cos² = 1, so the crossfade holds the level constant.
    const double windowA = std::sin (kPi * phase);
    const double windowB = std::sin (kPi * phase2);
    return (float) (windowB * windowB * b + windowA * windowA * a);
}
} // namespace zephrane
