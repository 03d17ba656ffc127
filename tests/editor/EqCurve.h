#pragma once

// The EQ panel's curve for tests and benchmarks: a graphic EQ's response at its sample rate.

#include "rig/Filters.h"

#include <functional>
#include <memory>

namespace vorn::test
{
inline std::function<double (double)> eqCurve (std::shared_ptr<zephrane::GraphicEq> eq)
{
    return [eq] (double f) { return eq->magnitudeAt (f); };
}
} // namespace vorn::test
