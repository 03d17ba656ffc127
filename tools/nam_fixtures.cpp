/*
 * Builds .nam model JSON documents for several architectures. Configuration builders produce the
 * config object, and weight_count works out how many weights that config takes. random_weights
 * produces that many deterministic values, and model_file wraps config and weights with version,
 * architecture and sample rate. random_model chains the last three. WaveNet counts come from the
 * WaveNet library's own parser and counter, while Linear, ConvNet and LSTM counts are computed
 * here by formula.
 */
#include "nam_fixtures.h"

#include "nam/wavenet/config.h"
#include "nam/wavenet/wavenet.h"

#include <algorithm>
#include <stdexcept>

namespace vorn::namfix
{
std::vector<float> random_weights (std::size_t count, std::uint32_t seed, float scale)
{
    // A small xorshift so that fixtures do not depend on the standard library's
    // distributions, which differ between implementations.
    std::uint64_t state = 0x9E3779B97F4A7C15ull ^ (static_cast<std::uint64_t> (seed) * 0xBF58476D1CE4E5B9ull);
    std::vector<float> weights (count);
    for (auto& weight : weights)
    {
        // Three shift-xor steps advance the state once per weight, so each weight depends on its
        // position as well as on the seed.
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // The top 53 bits divided by 2^53 give an exact double in [0, 1), which the next line maps
        // to [-scale, scale).
        const double unit = static_cast<double> (state >> 11) / static_cast<double> (1ull << 53); // [0, 1)
        weight = static_cast<float> ((2.0 * unit - 1.0) * scale);
    }
    return weights;
}

json model_file (const std::string& architecture, const json& config, const std::vector<float>& weights, double sample_rate, const json& metadata,
                 const std::string& version)
{
    json model;
    model["version"] = version;
    model["architecture"] = architecture;
    model["config"] = config;
    model["weights"] = weights;
    model["sample_rate"] = sample_rate;
    // Metadata is written only when given. The default null argument leaves the key out.
    if (! metadata.is_null())
        model["metadata"] = metadata;
    return model;
}

std::size_t weight_count (const std::string& architecture, const json& config)
{
    if (architecture == "WaveNet")
    {
        // The condition model carries its own weights; leave it out of the count.
        json own = config;
        // Erasing a missing key does nothing, so configs without a condition model pass through
        // unchanged.
        own.erase ("condition_dsp");
        const auto parsed = nam::wavenet::parse_wavenet_config (own, -1.0);
        return static_cast<std::size_t> (nam::wavenet::WaveNet::CountWeights (parsed.layer_array_params, parsed.head_config));
    }
    if (architecture == "Linear")
    {
        const std::size_t taps = config.at ("receptive_field").get<std::size_t>();
        const int in = config.value ("in_channels", 1), out = config.value ("out_channels", 1);
        // Matching channel counts share one response; otherwise there are max(in, out) responses.
        // Example: linear-2048 with bias and 1 in, 1 out gives 2048 + 1 = 2049 weights.
        const std::size_t responses = in == out ? 1 : static_cast<std::size_t> (std::max (in, out));
        const std::size_t biases = config.at ("bias").get<bool>() ? (in == out ? 1 : static_cast<std::size_t> (out)) : 0;
        return taps * responses + biases;
    }
    if (architecture == "ConvNet")
    {
        const std::size_t channels = config.at ("channels").get<std::size_t>();
        const std::size_t in = config.value ("in_channels", 1), out = config.value ("out_channels", 1);
        const bool batchnorm = config.at ("batchnorm").get<bool>();
        std::size_t count = 0;
        const std::size_t layers = config.at ("dilations").size();
        for (std::size_t i = 0; i < layers; ++i)
            count += channels * (i == 0 ? in : channels) * 2 + (batchnorm ? 4 * channels + 1 : channels);
        return count + out * channels + out;
    }
    if (architecture == "LSTM")
    {
        const std::size_t layers = config.at ("num_layers").get<std::size_t>();
        const std::size_t input = config.at ("input_size").get<std::size_t>(), hidden = config.at ("hidden_size").get<std::size_t>();
        const std::size_t out = config.value ("out_channels", 1);
        std::size_t count = 0;
        for (std::size_t i = 0; i < layers; ++i)
            count += 4 * hidden * ((i == 0 ? input : hidden) + hidden) + 4 * hidden + 2 * hidden;
        return count + out * hidden + out;
    }
    // random_model therefore yields an empty weight list for these containers.
    if (architecture == "Sequential" || architecture == "SlimmableContainer")
        return 0; // the weights belong to the nested models
    // Any other architecture name throws, and random_model throws with it.
    throw std::runtime_error ("weight_count: no fixture support for architecture " + architecture);
}

json random_model (const std::string& architecture, const json& config, std::uint32_t seed, double sample_rate, float scale)
{
    return model_file (architecture, config, random_weights (weight_count (architecture, config), seed, scale), sample_rate);
}

json wavenet_layer_array (int input_size, int condition_size, int channels, int head_size, const std::vector<int>& dilations, int kernel_size,
                          const json& activation)
{
    return json {
        { "input_size", input_size },
        { "condition_size", condition_size },
        { "channels", channels },
        { "head_size", head_size },
        { "head_bias", false },
        { "kernel_size", kernel_size },
        { "dilations", dilations },
        { "activation", activation },
        { "gated", false },
    };
}

json wavenet_config (const std::vector<json>& layer_arrays, double head_scale)
{
    return json { { "layers", layer_arrays }, { "head_scale", head_scale } };
}

json a2_config (int channels)
{
    // The kernel size, dilation, activation and gating lists all have 23 entries, one per layer.
    const std::vector<int> kernel_sizes { 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 15, 15, 6, 6, 6, 6, 6, 6, 6 };
    const std::vector<int> dilations { 1, 3, 7, 17, 41, 101, 239, 1, 3, 7, 17, 41, 101, 239, 1, 13, 1, 3, 7, 17, 41, 101, 239 };
    json activations = json::array();
    for (int i = 0; i < 23; ++i)
        activations.push_back ({ { "type", "LeakyReLU" }, { "negative_slope", 0.01 } });
    // Bottleneck and head1x1 output both equal channels, so the one argument sets the width of the
    // whole array.
    json layer {
        { "input_size", 1 },
        { "condition_size", 1 },
        { "channels", channels },
        { "bottleneck", channels },
        { "kernel_sizes", kernel_sizes },
        { "dilations", dilations },
        { "activation", activations },
        { "gating_mode", std::vector<std::string> (23, "none") },
        { "layer1x1", { { "active", true }, { "groups", 1 } } },
        { "head1x1", { { "active", false }, { "out_channels", channels }, { "groups", 1 } } },
        { "head", { { "out_channels", 1 }, { "kernel_size", 16 }, { "bias", true } } },
    };
    // One layer array with head scale 0.02 and a single input channel.
    return json { { "layers", { layer } }, { "head_scale", 0.02 }, { "in_channels", 1 } };
}

json linear_config (int receptive_field, bool bias, const std::string& implementation, int in_channels, int out_channels)
{
    return json { { "receptive_field", receptive_field }, { "bias", bias },         { "implementation", implementation },
                  { "in_channels", in_channels },         { "out_channels", out_channels } };
}

json convnet_config (int channels, const std::vector<int>& dilations, bool batchnorm, const json& activation)
{
    return json { { "channels", channels }, { "dilations", dilations }, { "batchnorm", batchnorm }, { "activation", activation } };
}

json lstm_config (int num_layers, int hidden_size, int input_size)
{
    return json { { "num_layers", num_layers }, { "input_size", input_size }, { "hidden_size", hidden_size } };
}

json standard_wavenet_config()
{
    const std::vector<int> dilations { 1, 2, 4, 8, 16, 32, 64, 128, 256, 512 };
    // The first array maps 1 input to 16 channels with head size 8. The second takes those 16 as
    // input and maps them to 8 channels with head size 1.
    json first = wavenet_layer_array (1, 1, 16, 8, dilations, 3, "Tanh");
    json second = wavenet_layer_array (16, 1, 8, 1, dilations, 3, "Tanh");
    // Only the last array gets a head bias; wavenet_layer_array sets it false.
    second["head_bias"] = true;
    return wavenet_config ({ first, second }, 0.02);
}
} // namespace vorn::namfix
