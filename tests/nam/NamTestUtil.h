/*
 * Shared helpers for the NAM tests. They make random signals and random WaveNet models, run a
 * nam::DSP over a signal in varying block sizes, and measure peaks and the largest difference
 * between two signals, as used when comparing against the reference in WaveNetReference.
 */
#pragma once

#include "WaveNetReference.h"
#include "nam/dsp.h"
#include "nam_fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vorn::namtest
{
using nlohmann::json;
using Signal = vorn::namref::Signal;

inline Signal random_signal (int channels, std::size_t frames, std::uint32_t seed)
{
    Signal signal;
    for (int c = 0; c < channels; ++c)
    {
        // Each channel is seeded with seed + c, so the channels differ from one another while
        // staying repeatable.
        const auto values = vorn::namfix::random_weights (frames, seed + static_cast<std::uint32_t> (c), 0.8f);
        signal.emplace_back (values.begin(), values.end());
    }
    return signal;
}

// A random WaveNet model whose head scale (the last weight) is 1, so that outputs
// are of the order of one and an absolute tolerance means something.
inline json wavenet_model (const json& config, std::uint32_t seed, float scale = 0.5f)
{
    json model = vorn::namfix::random_model ("WaveNet", config, seed, 48000.0, scale);
    model["weights"].back() = 1.0;
    return model;
}

// Runs a signal through a model in blocks cycling through `blocks`.
inline Signal process_in_blocks (nam::DSP& model, const Signal& input, const std::vector<int>& blocks)
{
    const std::size_t frames = input[0].size();
    Signal output (static_cast<std::size_t> (model.NumOutputChannels()), std::vector<double> (frames, 0.0));
    std::vector<double*> in (input.size()), out (output.size());
    std::size_t position = 0;
    // The block list must not be empty, and the input must have at least one channel, because
    // frames is read from channel 0.
    for (std::size_t b = 0; position < frames; ++b)
    {
        // Block sizes cycle through the list, and the last block is cut to the frames that remain.
        // With 100 frames and blocks {64}, this runs 64 and then 36.
        const int n = static_cast<int> (std::min<std::size_t> (static_cast<std::size_t> (blocks[b % blocks.size()]), frames - position));
        for (std::size_t c = 0; c < input.size(); ++c)
            in[c] = const_cast<double*> (input[c].data()) + position;
        for (std::size_t c = 0; c < output.size(); ++c)
            out[c] = output[c].data() + position;
        model.Process (in.data(), out.data(), n);
        position += static_cast<std::size_t> (n);
    }
    return output;
}

inline double peak (const Signal& signal)
{
    double result = 0.0;
    for (const auto& channel : signal)
        for (const double value : channel)
            result = std::max (result, std::fabs (value));
    return result;
}

inline double max_difference (const Signal& a, const Signal& b)
{
    double worst = 0.0;
    // Only channels and frames present in both signals are compared; anything extra in either is
    // ignored.
    for (std::size_t c = 0; c < std::min (a.size(), b.size()); ++c)
        for (std::size_t t = 0; t < std::min (a[c].size(), b[c].size()); ++t)
            worst = std::max (worst, std::fabs (a[c][t] - b[c][t]));
    return worst;
}
} // namespace vorn::namtest
