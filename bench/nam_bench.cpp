// WaveNet speed at 48 kHz: real-time factor and achieved GFLOP/s next to the
// single-core FMA peak that this program measures itself.
//
// FLOPs per frame are counted as 2 per weight (one multiply-add each); activations
// and copies are not counted.
#include "fma_peak.h"
#include "nam/model_loading.h"
#include "nam_fixtures.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr double kSampleRate = 48000.0;

// The general shape at other widths: two arrays of 10 layers, kernel 3, dilations
// 1..512, `channels` then channels / 2, Tanh, head size 1 (16 gives the standard shape).
nlohmann::json generalConfig (int channels)
{
    const std::vector<int> dilations { 1, 2, 4, 8, 16, 32, 64, 128, 256, 512 };
    auto first = vorn::namfix::wavenet_layer_array (1, 1, channels, channels / 2, dilations, 3, "Tanh");
    auto second = vorn::namfix::wavenet_layer_array (channels, 1, channels / 2, 1, dilations, 3, "Tanh");
    second["head_bias"] = true;
    return vorn::namfix::wavenet_config ({ first, second }, 0.02);
}

void runModel (benchmark::State& state, const nlohmann::json& config, int block)
{
    const auto model = vorn::namfix::random_model ("WaveNet", config, 42, kSampleRate, 0.1f);
    const double flopsPerFrame = 2.0 * static_cast<double> (model["weights"].size());

    nam::ModelSpec spec;
    auto dsp = nam::create_dsp (model, spec, false);
    dsp->SetPrewarmOnReset (true);
    dsp->Reset (kSampleRate, block);

    const auto noise = vorn::namfix::random_weights (static_cast<std::size_t> (block), 7, 0.5f);
    std::vector<double> input (noise.begin(), noise.end()), output (static_cast<std::size_t> (block));
    double* in[] = { input.data() };
    double* out[] = { output.data() };

    const double peak = vorn::bench::measurePeakGflops();
    long blocks = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        dsp->Process (in, out, block);
        benchmark::DoNotOptimize (output.data());
        ++blocks;
    }
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    const double frames = static_cast<double> (blocks) * block;
    const double gflops = frames * flopsPerFrame / seconds * 1e-9;

    state.counters["RTF"] = frames / kSampleRate / seconds; // seconds of audio per second of work
    state.counters["GFLOP/s"] = gflops;
    state.counters["peak GFLOP/s"] = peak;
    state.counters["of peak"] = gflops / peak;
}

// Arguments: channels (3 or 8), block size.
void BM_WaveNetA2 (benchmark::State& state)
{
    const int channels = static_cast<int> (state.range (0));
    runModel (state, vorn::namfix::a2_config (channels), static_cast<int> (state.range (1)));
    state.SetLabel ("A2 " + std::to_string (channels) + "ch");
}
BENCHMARK (BM_WaveNetA2)->ArgsProduct ({ { 3, 8 }, { 64, 512 } })->Unit (benchmark::kMicrosecond);

// Arguments: channels of the first array (the second has half), block size.
void BM_WaveNetGeneral (benchmark::State& state)
{
    const int channels = static_cast<int> (state.range (0));
    runModel (state, generalConfig (channels), static_cast<int> (state.range (1)));
    state.SetLabel ("general 2x10 " + std::to_string (channels) + "/" + std::to_string (channels / 2) + "ch");
}
BENCHMARK (BM_WaveNetGeneral)->ArgsProduct ({ { 4, 8, 12, 16, 24 }, { 64, 512 } })->Unit (benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
