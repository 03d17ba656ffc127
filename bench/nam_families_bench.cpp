// Speed of the LSTM, ConvNet and Linear families at 48 kHz in 512-frame blocks.
// Every benchmark reports its real-time factor (seconds of audio per second of work;
// above 1 is faster than real time), its achieved FLOP/s and, beside it, the single-thread
// peak FLOP/s of this machine measured in the same run (a multiply-add loop).

#include "nam_fixtures.h"
#include "nam/linear/linear.h"
#include "nam/model_loading.h"

#include <Eigen/Dense>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
using nam::json;
constexpr double kSampleRate = 48000.0;
constexpr int kBlock = 512;


std::unique_ptr<nam::DSP> buildModel (const std::string& architecture, const json& config, const std::vector<float>& weights)
{
    const json file = { { "version", "0.5.4" }, { "architecture", architecture }, { "config", config }, { "weights", weights }, { "sample_rate", kSampleRate } };
    nam::ModelSpec spec;
    auto model = nam::create_dsp (file, spec, false);
    model->SetPrewarmOnReset (true);
    model->Reset (kSampleRate, kBlock);
    return model;
}

// Multiply-add throughput of one core: twelve independent vector accumulators, so
// that neither latency nor memory limits it; best of several timed runs.
double measurePeakFlops()
{
    static const double peak = [] {
        using Lane = Eigen::Array<float, 16, 1>;
        constexpr int kChains = 12;
        constexpr int kSteps = 200000;
        Lane acc[kChains];
        for (int i = 0; i < kChains; ++i)
            acc[i] = Lane::Constant (0.001f * static_cast<float> (i));
        const Lane scale = Lane::Constant (0.999999f), offset = Lane::Constant (1e-7f);
        double best = 0.0;
        for (int run = 0; run < 15; ++run)
        {
            const auto start = std::chrono::steady_clock::now();
            for (int step = 0; step < kSteps; ++step)
                for (int i = 0; i < kChains; ++i)
                    acc[i] = acc[i] * scale + offset;
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
            for (int i = 0; i < kChains; ++i)
                benchmark::DoNotOptimize (acc[i].data());
            best = std::max (best, 2.0 * Lane::SizeAtCompileTime * kChains * static_cast<double> (kSteps) / elapsed.count());
        }
        return best;
    }();
    return peak;
}

void runModel (benchmark::State& state, nam::DSP& model, double flopsPerSample)
{
    std::vector<double> input (kBlock), output (kBlock);
    std::mt19937 rng (7);
    std::uniform_real_distribution<double> dist (-0.5, 0.5);
    for (auto& x : input)
        x = dist (rng);
    double* in = input.data();
    double* out = output.data();

    for (auto _ : state)
    {
        model.Process (&in, &out, kBlock);
        benchmark::DoNotOptimize (output.data());
    }

    const double samples = static_cast<double> (state.iterations()) * kBlock;
    const double peak = measurePeakFlops();
    state.counters["RTF"] = benchmark::Counter (samples / kSampleRate, benchmark::Counter::kIsRate); // seconds of audio per second of work
    state.counters["FLOP/s"] = benchmark::Counter (samples * flopsPerSample, benchmark::Counter::kIsRate);
    state.counters["peak_FLOP/s"] = peak;
    state.counters["samples/s"] = benchmark::Counter (samples, benchmark::Counter::kIsRate);
}

// One layer: gates (4H x (I + H) product and bias), about 12 operations per hidden
// unit for the nonlinearities and the cell update, then the head.
double lstmFlops (int input, int hidden) { return 2.0 * 4 * hidden * (input + hidden) + 4.0 * hidden + 12.0 * hidden + 2.0 * hidden + 1.0; }

void BM_LSTM (benchmark::State& state)
{
    const int hidden = static_cast<int> (state.range (0));
    const json config = { { "num_layers", 1 }, { "input_size", 1 }, { "hidden_size", hidden } };
    const size_t count = 4 * hidden * (1 + hidden) + 4 * hidden + 2 * hidden + hidden + 1;
    auto model = buildModel ("LSTM", config, vorn::namfix::random_weights (count, 1, 0.3f));
    runModel (state, *model, lstmFlops (1, hidden));
}
BENCHMARK (BM_LSTM)->Arg (16)->Arg (32)->Unit (benchmark::kMicrosecond);

// The common ConvNet shape: 16 channels, dilations 1..512 twice, batch norm, Tanh.
void BM_ConvNet (benchmark::State& state)
{
    const int channels = 16;
    std::vector<int> dilations;
    for (int round = 0; round < 2; ++round)
        for (int d = 1; d <= 512; d *= 2)
            dilations.push_back (d);
    const json config = { { "channels", channels }, { "dilations", dilations }, { "batchnorm", true }, { "activation", "Tanh" } };
    size_t count = 0;
    double flops = 0.0;
    for (size_t i = 0; i < dilations.size(); ++i)
    {
        const int in = i == 0 ? 1 : channels;
        count += static_cast<size_t> (channels * in * 2 + 4 * channels + 1);
        flops += 2.0 * channels * in * 2 + 2.0 * channels /* norm */ + 4.0 * channels /* tanh, roughly */;
    }
    count += channels + 1;
    flops += 2.0 * channels + 1;
    auto weights = vorn::namfix::random_weights (count, 2, 0.3f);
    for (auto& w : weights)
        w = std::abs (w) + 0.05f; // keeps the running variances positive
    auto model = buildModel ("ConvNet", config, weights);
    runModel (state, *model, flops);
}
BENCHMARK (BM_ConvNet)->Unit (benchmark::kMicrosecond);

// Arithmetic per sample of the partitioned convolution: the direct head, the spectral
// products of every stage, one forward and one inverse real FFT (about 2.5 N log2 N
// each) and the overlap-add, spread over the stage's block.
double partitionedFlops (const nam::linear::LinearFftState& fft)
{
    double flops = 2.0 * fft.head_size;
    for (const auto& stage : fft.stages)
    {
        const double n = stage.fft_size;
        const double perBlock = 8.0 * stage.partitions * stage.bins + 2.0 * 2.5 * n * std::log2 (n) + (n - 1.0);
        flops += perBlock / stage.block_size;
    }
    return flops;
}

void BM_Linear (benchmark::State& state)
{
    const int taps = static_cast<int> (state.range (0));
    const bool partitioned = state.range (1) != 0;
    const json config = { { "receptive_field", taps }, { "bias", false }, { "implementation", partitioned ? "fft" : "direct" } };
    auto weights = vorn::namfix::random_weights (static_cast<size_t> (taps), 3, 1.0f);
    for (int k = 0; k < taps; ++k)
        weights[static_cast<size_t> (k)] *= std::exp (-5.0f * static_cast<float> (k) / static_cast<float> (taps)) * 0.05f;
    auto model = buildModel ("Linear", config, weights);
    auto& linear = dynamic_cast<nam::Linear&> (*model);
    const double flops = partitioned ? partitionedFlops (*linear.FftState()) : 2.0 * taps;
    state.SetLabel (partitioned ? "partitioned FFT" : "direct");
    runModel (state, *model, flops);
}
BENCHMARK (BM_Linear)->Args ({ 2048, 0 })->Args ({ 2048, 1 })->Args ({ 48000, 0 })->Args ({ 48000, 1 })->Unit (benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
