#pragma once

// The core's single-precision FMA peak, the yardstick every speed figure is read against:
// each benchmark program that links fma_peak.cpp reports it as BM_FmaPeak in the same run.
namespace vorn::bench
{
// Runs `iterations` rounds of ten independent vector multiply-adds and returns the
// floating-point operations done (two per multiply-add and lane).
double runFmaLoop (long iterations);
} // namespace vorn::bench
