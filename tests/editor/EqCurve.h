#pragma once

// The EQ panel's curve for tests and benchmarks: the product of the eight band sections
// of a graphic EQ, at its sample rate.

#include "rig/Filters.h"

#include <functional>
#include <memory>

namespace vorn::test
{
inline std::function<double (double)> eqCurve (std::shared_ptr<zephrane::GraphicEq> eq)
{
    return [eq] (double f)
    {
        double m = eq->outputGain;
        for (const auto& band : eq->bands[0])
            m *= band.magnitudeAt (f, eq->sampleRate);
        return m;
    };
}
} // namespace vorn::test
