#pragma once

// The single-core multiply-add peak of this machine, measured in the same run as the
// benchmarks that quote it, so that their figures can be read against the core they ran on.
// BM_FmaPeak reports the peak as a benchmark of its own in every program that links this.

namespace vorn::bench
{
// The best GFLOP/s seen so far in this run: measured again on every call, so that a moment
// of load on a shared machine cannot leave a low peak behind (and shares of it that are
// too high).
double measurePeakGflops();
} // namespace vorn::bench
