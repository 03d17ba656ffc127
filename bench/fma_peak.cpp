// Built with -ffp-contract=fast, so that the loop's multiply-adds become FMA instructions.

#include "fma_peak.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace vorn::bench
{
namespace
{
// One register's worth of floats: eight with AVX, four on an x86-64-v2 build.
#if defined(__AVX__)
typedef float Vec __attribute__ ((vector_size (32)));
#else
typedef float Vec __attribute__ ((vector_size (16)));
#endif
constexpr int kLanes = sizeof (Vec) / sizeof (float);

// Ten independent multiply-add chains: enough to cover the FMA
// latency on current cores, so the loop runs at the units' throughput.
double runFmaLoop (long iterations)
{
    Vec a0 = Vec {} + 0.1f, a1 = a0 + 0.01f, a2 = a0 + 0.02f, a3 = a0 + 0.03f, a4 = a0 + 0.04f;
    Vec a5 = a0 + 0.05f, a6 = a0 + 0.06f, a7 = a0 + 0.07f, a8 = a0 + 0.08f, a9 = a0 + 0.09f;
    Vec scale = Vec {} + 0.999999f, offset = Vec {} + 1e-7f;
    // Opaque to the optimiser, but kept in registers (no memory round trips).
    asm volatile ("" : "+x"(scale), "+x"(offset));
    for (long n = 0; n < iterations; ++n)
    {
        a0 = a0 * scale + offset;
        a1 = a1 * scale + offset;
        a2 = a2 * scale + offset;
        a3 = a3 * scale + offset;
        a4 = a4 * scale + offset;
        a5 = a5 * scale + offset;
        a6 = a6 * scale + offset;
        a7 = a7 * scale + offset;
        a8 = a8 * scale + offset;
        a9 = a9 * scale + offset;
        asm volatile ("" : "+x"(a0), "+x"(a1), "+x"(a2), "+x"(a3), "+x"(a4), "+x"(a5), "+x"(a6), "+x"(a7), "+x"(a8), "+x"(a9));
    }
    Vec sum = a0 + a1 + a2 + a3 + a4 + a5 + a6 + a7 + a8 + a9;
    benchmark::DoNotOptimize (sum);
    return static_cast<double> (iterations) * 10 * kLanes * 2;
}

void BM_FmaPeak (benchmark::State& state)
{
    double flops = 0.0;
    for (auto _ : state)
        flops += runFmaLoop (1'000'000);
    state.counters["GFLOP/s"] = benchmark::Counter (flops * 1e-9, benchmark::Counter::kIsRate);
}
BENCHMARK (BM_FmaPeak)->Unit (benchmark::kMillisecond);
} // namespace

double measurePeakGflops()
{
    static double best = 0.0;
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        const auto start = std::chrono::steady_clock::now();
        const double flops = runFmaLoop (10'000'000);
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        best = std::max (best, flops / seconds * 1e-9);
    }
    return best;
}
} // namespace vorn::bench
