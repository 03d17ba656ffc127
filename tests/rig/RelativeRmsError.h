#pragma once

// How far a render is from the expected one: the RMS of the difference over the RMS of the
// expected signal.

#include <cmath>
#include <cstddef>
#include <vector>

namespace vorn::test
{
inline double relativeRmsError (const float* actual, const float* expected, size_t n)
{
    double error = 0.0, power = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const double d = (double) actual[i] - (double) expected[i];
        error += d * d;
        power += (double) expected[i] * expected[i];
    }
    return std::sqrt (error / power);
}

inline double relativeRmsError (const std::vector<float>& actual, const std::vector<float>& expected)
{
    return relativeRmsError (actual.data(), expected.data(), expected.size());
}
} // namespace vorn::test
