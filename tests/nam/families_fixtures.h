/*
 * Supplies the helpers the family tests share: a builder that turns an architecture, config and
 * weights into a model file and then a DSP, seeded random weights and signals so every run repeats
 * exactly, and a runner that splits a signal into blocks. Shape structs produce a config and a
 * weight count. Each reference walks the weight array with a cursor in the same order its shape
 * counts, so a layout change must be made in the shape struct and its reference together.
 */
#pragma once

// Fixtures for the Linear, ConvNet, LSTM, Sequential and slimmable families: model
// files built in code from seeded random weights, a block runner, and slow
// plain-loop references written from the model equations (double precision, no
// Eigen), against which the models are checked.

#include "nam/dsp.h"
#include "nam/model_loading.h"
#include "nam_fixtures.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace families
{
using nam::json;
using Signal = std::vector<std::vector<double>>; // [channel][frame]

// A rate of exactly -1 leaves sample_rate out of the file, which the models then report as
// unknown; any other value, even 0 or a negative one, is written.
inline json modelFile (const std::string& architecture, json config, const std::vector<float>& weights, double sampleRate = 48000.0)
{
    json model = { { "version", "0.5.4" }, { "architecture", architecture }, { "config", std::move (config) }, { "weights", weights } };
    if (sampleRate != -1.0)
        model["sample_rate"] = sampleRate;
    return model;
}

inline std::unique_ptr<nam::DSP> build (const json& model)
{
    nam::ModelSpec spec;
    return nam::create_dsp (model, spec, false);
}

// The same count, seed and scale always give the same values, so two builds can share weights
// exactly.
inline std::vector<float> randomWeights (size_t count, unsigned seed, float scale = 0.5f)
{
    return vorn::namfix::random_weights (count, seed, scale);
}

inline Signal randomSignal (int channels, int frames, unsigned seed, double scale = 0.5)
{
    // Channels are filled in turn from one generator, uniform between -scale and scale, so a seed
    // fixes the whole signal.
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> dist (-scale, scale);
    Signal signal (static_cast<size_t> (channels), std::vector<double> (static_cast<size_t> (frames)));
    for (auto& channel : signal)
        for (auto& x : channel)
            x = dist (rng);
    return signal;
}

// Feeds the whole signal through the model in consecutive blocks of `block` frames.
inline Signal runInBlocks (nam::DSP& model, const Signal& input, int block)
{
    // The frame count comes from channel 0, so every input channel must be at least that long.
    const int frames = static_cast<int> (input.front().size());
    Signal output (static_cast<size_t> (model.NumOutputChannels()), std::vector<double> (static_cast<size_t> (frames)));
    std::vector<double*> in (input.size()), out (output.size());
    // The last block is shorter when frames is not a multiple of block: 1200 frames at 512 run as
    // 512, 512 and 176.
    for (int start = 0; start < frames; start += block)
    {
        const int n = std::min (block, frames - start);
        for (size_t c = 0; c < input.size(); ++c)
            in[c] = const_cast<double*> (input[c].data()) + start;
        for (size_t c = 0; c < output.size(); ++c)
            out[c] = output[c].data() + start;
        model.Process (in.data(), out.data(), n);
    }
    return output;
}

// Loops over a's shape, so b needs at least as many channels and frames; for equal shapes the
// result is the largest absolute sample difference.
inline double maxDifference (const Signal& a, const Signal& b)
{
    double worst = 0.0;
    for (size_t c = 0; c < a.size(); ++c)
        for (size_t i = 0; i < a[c].size(); ++i)
            worst = std::max (worst, std::abs (a[c][i] - b[c][i]));
    return worst;
}

// --- Linear: y_c[n] = bias_c + sum_k h_i[k] x_i[n - k] ------------------------------

inline Signal referenceLinear (const Signal& x, int inChannels, int outChannels, int taps, bool bias, const std::vector<float>& w)
{
    // With equal channel counts, channel i feeds channel i through one shared response and one
    // shared bias. Otherwise there are max(in, out) paths, each with its own response, that fan a
    // mono input out or sum into a mono output, with one bias per output after all the responses.
    // For example, in 1, out 2 and taps 8 put path 1's response at w[8..15] and the biases at
    // w[16] and w[17].
    const int frames = static_cast<int> (x.front().size());
    const int responses = inChannels == outChannels ? 1 : std::max (inChannels, outChannels);
    const int paths = std::max (inChannels, outChannels);
    Signal y (static_cast<size_t> (outChannels), std::vector<double> (static_cast<size_t> (frames), 0.0));
    for (int c = 0; c < outChannels; ++c)
        if (bias)
            std::fill (y[c].begin(), y[c].end(), static_cast<double> (w[static_cast<size_t> (taps * responses + (inChannels == outChannels ? 0 : c))]));
    for (int i = 0; i < paths; ++i)
    {
        const auto& in = x[static_cast<size_t> (inChannels == 1 ? 0 : i)];
        const float* h = w.data() + static_cast<size_t> (responses == 1 ? 0 : i) * static_cast<size_t> (taps);
        auto& out = y[static_cast<size_t> (outChannels == 1 ? 0 : i)];
        for (int n = 0; n < frames; ++n)
            for (int k = 0; k < taps && k <= n; ++k)
                out[static_cast<size_t> (n)] += static_cast<double> (h[k]) * in[static_cast<size_t> (n - k)];
    }
    return y;
}

// --- ConvNet -----------------------------------------------------------------------

struct ConvNetShape
{
    // The defaults describe a 1-in, 1-out net of 4 channels over dilations 1, 2 and 4 with tanh;
    // tests change fields before calling config or weightCount.
    int inChannels = 1;
    int outChannels = 1;
    int channels = 4;
    std::vector<int> dilations { 1, 2, 4 };
    bool batchnorm = false;
    std::string activation = "Tanh"; // the reference knows Tanh and ReLU

    json config() const
    {
        return { { "channels", channels }, { "dilations", dilations }, { "batchnorm", batchnorm }, { "activation", activation },
                 { "in_channels", inChannels }, { "out_channels", outChannels } };
    }

    size_t weightCount() const
    {
        // Each layer holds channels x in x 2 kernel taps, followed by either channels biases or,
        // with batch norm, mean, variance, gamma and beta per channel plus one epsilon. The head
        // is outChannels x channels weights and outChannels biases. The defaults give 12 + 36 + 36
        // + 5 = 89.
        size_t count = 0;
        for (size_t i = 0; i < dilations.size(); ++i)
        {
            const size_t in = i == 0 ? inChannels : channels;
            count += static_cast<size_t> (channels) * in * 2 + (batchnorm ? 4 * channels + 1 : channels);
        }
        return count + static_cast<size_t> (outChannels) * channels + outChannels;
    }
};

inline Signal referenceConvNet (const Signal& x, const ConvNetShape& s, const std::vector<float>& w)
{
    const int frames = static_cast<int> (x.front().size());
    size_t p = 0;
    Signal layerIn = x;
    for (size_t i = 0; i < s.dilations.size(); ++i)
    {
        const int in = static_cast<int> (layerIn.size());
        const int d = s.dilations[i];
        // weight[out][in][tap], tap 1 multiplies the current frame, tap 0 the frame d back
        std::vector<double> weight (static_cast<size_t> (s.channels * in * 2));
        for (auto& v : weight)
            v = w[p++];
        std::vector<double> bias (static_cast<size_t> (s.channels), 0.0), scale (static_cast<size_t> (s.channels), 1.0),
            offset (static_cast<size_t> (s.channels), 0.0);
        if (! s.batchnorm)
            for (auto& v : bias)
                v = w[p++];
        else
        {
            // Batch norm replaces the bias: its statistics fold into scale = gamma / sqrt(eps +
            // var) and offset = beta - mean x scale, which are applied after the convolution.
            const size_t base = p;
            const double eps = w[base + 4 * s.channels];
            for (int c = 0; c < s.channels; ++c)
            {
                const double mean = w[base + c], var = w[base + s.channels + c], gamma = w[base + 2 * s.channels + c],
                             beta = w[base + 3 * s.channels + c];
                scale[c] = gamma / std::sqrt (eps + var);
                offset[c] = beta - mean * scale[c];
            }
            p += 4 * s.channels + 1;
        }
        Signal out (static_cast<size_t> (s.channels), std::vector<double> (static_cast<size_t> (frames)));
        for (int o = 0; o < s.channels; ++o)
            for (int t = 0; t < frames; ++t)
            {
                double acc = bias[o];
                for (int c = 0; c < in; ++c)
                {
                    // Frames before the start of the signal read as zero.
                    const double past = t - d >= 0 ? layerIn[c][t - d] : 0.0;
                    acc += weight[(o * in + c) * 2] * past + weight[(o * in + c) * 2 + 1] * layerIn[c][t];
                }
                acc = acc * scale[o] + offset[o];
                // Any activation other than ReLU is computed as tanh.
                out[o][t] = s.activation == "ReLU" ? std::max (acc, 0.0) : std::tanh (acc);
            }
        layerIn = std::move (out);
    }
    Signal y (static_cast<size_t> (s.outChannels), std::vector<double> (static_cast<size_t> (frames)));
    // The head weights come first, as outChannels rows of channels values, and all the head biases
    // follow them.
    const size_t headBias = p + static_cast<size_t> (s.outChannels * s.channels);
    for (int o = 0; o < s.outChannels; ++o)
        for (int t = 0; t < frames; ++t)
        {
            double acc = w[headBias + o];
            for (int c = 0; c < s.channels; ++c)
                acc += w[p + o * s.channels + c] * layerIn[c][t];
            y[o][t] = acc;
        }
    return y;
}

// --- LSTM --------------------------------------------------------------------------

struct LstmShape
{
    // The defaults are one layer of 4 hidden units on a single input and output; inputSize may
    // exceed inChannels, and layers may be 0.
    int layers = 1;
    int inputSize = 1;
    int hidden = 4;
    int inChannels = 1;
    int outChannels = 1;

    json config() const
    {
        return { { "num_layers", layers }, { "input_size", inputSize }, { "hidden_size", hidden }, { "in_channels", inChannels },
                 { "out_channels", outChannels } };
    }

    size_t weightCount() const
    {
        // Each layer has 4H x (in + H) gate weights, 4H biases, then H initial hidden and H
        // initial cell values, where the first layer's in is inputSize and later layers use H. The
        // defaults give 80 + 16 + 8 = 104 plus a head of 4 + 1, for 109 in total.
        size_t count = 0;
        for (int l = 0; l < layers; ++l)
        {
            const size_t in = l == 0 ? inputSize : hidden;
            count += 4 * hidden * (in + hidden) + 4 * hidden + 2 * hidden;
        }
        return count + static_cast<size_t> (outChannels) * hidden + outChannels;
    }
};

inline Signal referenceLstm (const Signal& x, const LstmShape& s, const std::vector<float>& w)
{
    struct Layer
    {
        int in;
        std::vector<double> weight, bias, h, c;
    };
    size_t p = 0;
    std::vector<Layer> layers;
    for (int l = 0; l < s.layers; ++l)
    {
        // A layer's h and c start at the values stored in the weights and then carry over from
        // frame to frame.
        Layer layer;
        layer.in = l == 0 ? s.inputSize : s.hidden;
        const int H = s.hidden;
        for (int i = 0; i < 4 * H * (layer.in + H); ++i)
            layer.weight.push_back (w[p++]);
        for (int i = 0; i < 4 * H; ++i)
            layer.bias.push_back (w[p++]);
        for (int i = 0; i < H; ++i)
            layer.h.push_back (w[p++]);
        for (int i = 0; i < H; ++i)
            layer.c.push_back (w[p++]);
        layers.push_back (std::move (layer));
    }
    const size_t head = p;
    auto sigma = [] (double v) { return 1.0 / (1.0 + std::exp (-v)); };

    const int frames = static_cast<int> (x.front().size());
    Signal y (static_cast<size_t> (s.outChannels), std::vector<double> (static_cast<size_t> (frames)));
    for (int t = 0; t < frames; ++t)
    {
        std::vector<double> input (static_cast<size_t> (s.inputSize), 0.0);
        for (int k = 0; k < s.inChannels; ++k)
            input[k] = static_cast<float> (x[k][t]);
        // With no layers, input channels pass straight to the outputs, and output channels beyond
        // inChannels are zero.
        if (layers.empty())
        {
            for (int k = 0; k < s.outChannels; ++k)
                y[k][t] = k < s.inChannels ? input[k] : 0.0;
            continue;
        }
        for (auto& layer : layers)
        {
            const int H = s.hidden, cols = layer.in + H;
            std::vector<double> xh (input);
            xh.insert (xh.end(), layer.h.begin(), layer.h.end());
            // Gate rows come in four blocks of H, read by the updates below as input, forget, cell
            // candidate and output; the weights are row-major over the input followed by the
            // previous h.
            std::vector<double> g (static_cast<size_t> (4 * H));
            for (int r = 0; r < 4 * H; ++r)
            {
                g[r] = layer.bias[r];
                for (int c = 0; c < cols; ++c)
                    g[r] += layer.weight[r * cols + c] * xh[c];
            }
            for (int k = 0; k < H; ++k)
            {
                // The cell update reads the previous c before overwriting it, and h then uses the
                // new c.
                layer.c[k] = sigma (g[k]) * std::tanh (g[2 * H + k]) + sigma (g[H + k]) * layer.c[k];
                layer.h[k] = sigma (g[3 * H + k]) * std::tanh (layer.c[k]);
            }
            input = layer.h;
        }
        for (int o = 0; o < s.outChannels; ++o)
        {
            // The head bias for output o sits after all outChannels x hidden head weights.
            double acc = w[head + s.outChannels * s.hidden + o];
            for (int k = 0; k < s.hidden; ++k)
                acc += w[head + o * s.hidden + k] * input[k];
            y[o][t] = acc;
        }
    }
    return y;
}

// The block sizes every family is checked at: single frames, an odd size, the maximum.
constexpr int kMaxBlock = 512;
// Function-local static, built once and shared by every test.
inline const std::vector<int>& blockSizes()
{
    static const std::vector<int> sizes { 1, 37, kMaxBlock };
    return sizes;
}
} // namespace families
