/*
 * Turns a WaveNet JSON configuration into a ModelConfig, and estimates a model's cost before it is
 * built. create_wavenet_config sends a configuration with a slimmable layer array to the parser
 * installed by set_slimmable_wavenet_parser. A configuration matching the fixed A2 shape goes to
 * the fast model, after the cost of the equivalent general WaveNet is charged; all others go to
 * WaveNetConfig. parse_wavenet_config builds the condition DSP, parses each layer array and reads
 * the optional post-stack head. WaveNetConfig::Create then checks channels, charges the estimated
 * cost and constructs the WaveNet.
 */
#include "nam/wavenet/config.h"

#include "nam/json_util.h"
#include "nam/wavenet/a2_fast.h"
#include "nam/wavenet/wavenet.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace nam
{
namespace wavenet
{
namespace
{
// The only slimmable method that is_slimmable_wavenet_config accepts.
const std::string kSliceChannelsUniform = "slice_channels_uniform";

// A function-local static: it is empty until set_slimmable_wavenet_parser installs a parser, and
// create_wavenet_config refuses slimmable files while it is empty.
ConfigParser& slimmableParser()
{
    static ConfigParser parser;
    return parser;
}

bool presentAndNotNull (const json& object, const char* key)
{
    const auto found = object.find (key);
    return found != object.end() && ! found->is_null();
}

// Stream formatting prints a rate such as 48000 without the six decimals std::to_string would add.
std::string formatNumber (double value)
{
    std::ostringstream stream;
    stream << value;
    return stream.str();
}

// A non-array is handed to the JSON library's conversion only to raise its type error; array
// elements are converted one at a time with json_to_int.
std::vector<int> readIntArray (const json& values, const std::string& what)
{
    if (! values.is_array())
        return values.get<std::vector<int>>(); // the JSON library's type error
    std::vector<int> result;
    result.reserve (values.size());
    for (const auto& value : values)
        result.push_back (json_to_int (value, what));
    return result;
}

// Every error raised here starts with "Layer array <index>: ". Each per-layer list (kernel sizes,
// activations, gating modes, secondary activations) ends up with as many entries as "dilations",
// and a single value is repeated for every layer.
LayerArrayParams parseLayerArray (const json& la, size_t index)
{
    const std::string P = "Layer array " + std::to_string (index);
    auto fail = [&P] (const std::string& text) { throw std::runtime_error (P + ": " + text); };

    const int groups_input = read_int_or (la, "groups_input", 1);
    const int groups_input_mixin = read_int_or (la, "groups_input_mixin", 1);

    const int channels = read_int (la, "channels");
    const int bottleneck = read_int_or (la, "bottleneck", channels);

    // Without a "layer1x1" key the 1x1 mix is active and ungrouped; with the key, both "active"
    // and "groups" are required.
    Layer1x1Params layer1x1 { true, 1 };
    if (la.contains ("layer1x1"))
    {
        const json& value = la.at ("layer1x1");
        layer1x1 = { value.at ("active").get<bool>(), read_int (value, "groups") };
    }

    const int input_size = read_int (la, "input_size");
    const int condition_size = read_int (la, "condition_size");

    int head_size = 0, head_dilation = 1, head_kernel_size = 1;
    bool head_bias = false;
    // A non-null "head" object takes precedence. Without it, the legacy "head_size" and
    // "head_bias" keys are both required, and head dilation and kernel size stay 1.
    if (presentAndNotNull (la, "head"))
    {
        const json& head = la.at ("head");
        if (! head.is_object())
            fail ("'head' must be a JSON object");
        head_size = read_int (head, "out_channels");
        head_dilation = read_int_or (head, "head_dilation", 1);
        head_kernel_size = read_int (head, "kernel_size");
        head_bias = head.at ("bias").get<bool>();
        if (head_kernel_size < 1)
            fail ("head.kernel_size must be >= 1");
    }
    else
    {
        if (! la.contains ("head_size"))
            fail ("expected 'head' object with out_channels, kernel_size, and bias, or legacy 'head_size' and 'head_bias'");
        head_size = read_int (la, "head_size");
        head_bias = la.at ("head_bias").get<bool>();
    }

    // Gives the layer count; "dilations" is required, though its values are read last.
    const size_t n = la.at ("dilations").size();

    std::vector<int> kernel_sizes;
    const bool hasKernelSize = la.contains ("kernel_size");
    const bool hasKernelSizes = la.contains ("kernel_sizes");
    // Exactly one of the two keys may appear: a scalar kernel_size is repeated for all n layers,
    // and an array must have n entries.
    if (hasKernelSize && hasKernelSizes)
        fail ("only one of kernel_size (int) or kernel_sizes (array) may be provided");
    if (hasKernelSize)
        kernel_sizes.assign (n, read_int (la, "kernel_size"));
    else if (! hasKernelSizes)
        fail ("either kernel_size (int) or kernel_sizes (array) must be provided");
    else
    {
        const json& values = la.at ("kernel_sizes");
        if (! values.is_array())
            fail ("kernel_sizes must be an array");
        kernel_sizes = readIntArray (values, "kernel_sizes");
        if (kernel_sizes.size() != n)
            fail ("kernel_sizes array size (" + std::to_string (kernel_sizes.size()) + ") must match dilations size (" + std::to_string (n) + ")");
    }

    std::vector<ActivationConfig> activation_configs;
    const json& activation = la.at ("activation");
    // An array gives one activation per layer and must have n entries; a single value is parsed
    // once and repeated.
    if (activation.is_array())
    {
        for (const auto& entry : activation)
            activation_configs.push_back (parse_activation_config (entry));
        if (activation_configs.size() != n)
            fail ("activation array size (" + std::to_string (activation_configs.size()) + ") must match dilations size (" + std::to_string (n) + ")");
    }
    else
        activation_configs.assign (n, parse_activation_config (activation));

    std::vector<GatingMode> gating_modes;
    std::vector<ActivationConfig> secondary_activation_configs;
    ActivationConfig sigmoid;
    sigmoid.type = activations::ActivationType::Sigmoid;
    const bool hasSecondary = la.contains ("secondary_activation");
    // With a gating array, a layer whose mode is none gets a default secondary activation. Every
    // other layer takes the matching secondary_activation entry, the single secondary value, or a
    // sigmoid when no secondary is given.
    if (la.contains ("gating_mode") && la.at ("gating_mode").is_array())
    {
        const json& modes = la.at ("gating_mode");
        for (size_t j = 0; j < modes.size(); ++j)
        {
            const GatingMode mode = parse_gating_mode (modes.at (j).get<std::string>());
            gating_modes.push_back (mode);
            if (mode == GatingMode::NONE)
                secondary_activation_configs.emplace_back();
            else if (hasSecondary)
            {
                const json& secondary = la.at ("secondary_activation");
                if (secondary.is_array())
                {
                    // The loop checks only the entries used so far; a full-length check follows
                    // it.
                    if (secondary.size() < j + 1)
                        fail ("secondary_activation array size must be at least " + std::to_string (j + 1));
                    secondary_activation_configs.push_back (parse_activation_config (secondary.at (j)));
                }
                else
                    secondary_activation_configs.push_back (parse_activation_config (secondary));
            }
            else
                secondary_activation_configs.push_back (sigmoid);
        }
        if (gating_modes.size() != n)
            fail ("gating_mode array size (" + std::to_string (gating_modes.size()) + ") must match dilations size (" + std::to_string (n) + ")");
        // A secondary array must have exactly n entries, even though layers whose mode is none
        // skip theirs.
        if (hasSecondary && la.at ("secondary_activation").is_array() && la.at ("secondary_activation").size() != n)
            fail ("secondary_activation array size (" + std::to_string (la.at ("secondary_activation").size()) + ") must match dilations size (" + std::to_string (n) + ")");
    }
    else if (la.contains ("gating_mode"))
    {
        // A single mode string applies to every layer, with the secondary activation chosen as for
        // an array.
        const GatingMode mode = parse_gating_mode (la.at ("gating_mode").get<std::string>());
        gating_modes.assign (n, mode);
        if (mode == GatingMode::NONE)
            secondary_activation_configs.assign (n, ActivationConfig());
        else
            secondary_activation_configs.assign (n, hasSecondary ? parse_activation_config (la.at ("secondary_activation")) : sigmoid);
    }
    else if (la.contains ("gated"))
    {
        // Legacy boolean: true means gated with a sigmoid secondary, false means no gating.
        const bool gated = la.at ("gated").get<bool>();
        gating_modes.assign (n, gated ? GatingMode::GATED : GatingMode::NONE);
        secondary_activation_configs.assign (n, gated ? sigmoid : ActivationConfig());
    }
    else
    {
        gating_modes.assign (n, GatingMode::NONE);
        secondary_activation_configs.assign (n, ActivationConfig());
    }

    // The default head1x1 is inactive with out_channels equal to channels; a given head1x1 must
    // state all three fields.
    Head1x1Params head1x1 { false, channels, 1 };
    if (la.contains ("head1x1"))
    {
        const json& value = la.at ("head1x1");
        head1x1 = { value.at ("active").get<bool>(), read_int (value, "out_channels"), read_int (value, "groups") };
    }

    const FiLMParams conv_pre_film = parse_film_params (la, "conv_pre_film");
    const FiLMParams conv_post_film = parse_film_params (la, "conv_post_film");
    const FiLMParams input_mixin_pre_film = parse_film_params (la, "input_mixin_pre_film");
    const FiLMParams input_mixin_post_film = parse_film_params (la, "input_mixin_post_film");
    const FiLMParams activation_pre_film = parse_film_params (la, "activation_pre_film");
    const FiLMParams activation_post_film = parse_film_params (la, "activation_post_film");
    const FiLMParams layer1x1_post_film = parse_film_params (la, "layer1x1_post_film");
    const FiLMParams head1x1_post_film = parse_film_params (la, "head1x1_post_film");

    if (layer1x1_post_film.active && ! layer1x1.active)
        fail ("layer1x1_post_film cannot be active when layer1x1.active is false");

    std::vector<int> dilations = readIntArray (la.at ("dilations"), "dilations");

    return LayerArrayParams (input_size, condition_size, head_size, head_dilation, head_kernel_size, channels, bottleneck,
                             std::move (kernel_sizes), std::move (dilations), std::move (activation_configs), std::move (gating_modes),
                             head_bias, groups_input, groups_input_mixin, layer1x1, head1x1, std::move (secondary_activation_configs),
                             conv_pre_film, conv_post_film, input_mixin_pre_film, input_mixin_post_film, activation_pre_film,
                             activation_post_film, layer1x1_post_film, head1x1_post_film);
}
} // namespace

// Estimates the resources of the described WaveNet at the largest allowed block size. weights
// tallies parameters and doubles as the multiply-add count per frame. history tallies the floats
// kept as convolution input, buffers the block-sized intermediates, and lookback the total reach
// of all convolutions. Negative sizes count as 0.
ModelCost estimate_wavenet_cost (int in_channels, const std::vector<LayerArrayParams>& arrays, const std::optional<PostStackHeadConfig>& head)
{
    const double block = current_load_limits().max_block_size;
    // In double, so that no product of a file's sizes can overflow; sizes a file gives
    // out of range are refused by the model itself afterwards.
    auto size = [] (int value) { return static_cast<double> (std::max (0, value)); };
    double weights = 0.0, history = 0.0, buffers = size (in_channels) * block, lookback = 0.0;
    // Each convolution adds its multiply-adds plus one bias per output. Its history is its inputs
    // over a block plus twice its reach: kernel 3 with dilation 2 reaches 4, so 8 inputs at a 512
    // block add 8 * (512 + 8) = 4160 floats.
    auto conv = [&] (double in, double out, double kernel, double dilation, double groups)
    {
        weights += convolution_multiply_adds (in, out, kernel, std::max (1.0, groups)) + out;
        const double reach = std::max (0.0, kernel - 1.0) * dilation;
        history += in * (block + 2.0 * reach);
        lookback += reach;
    };

    for (const auto& a : arrays)
    {
        const double C = size (a.channels), B = size (a.bottleneck), S = size (a.condition_size), HW = size (a.HeadWidth());
        const double H1 = a.head1x1.active ? size (a.head1x1.out_channels) : 0.0;
        weights += size (a.input_size) * C;
        // Counts only as many layers as all three per-layer lists cover.
        const size_t layers = std::min ({ a.dilations.size(), a.kernel_sizes.size(), a.gating_modes.size() });
        for (size_t k = 0; k < layers; ++k)
        {
            // Gated and blended layers take twice the bottleneck width from both the dilated
            // convolution and the mixin.
            const double GB = a.gating_modes[k] == GatingMode::NONE ? B : 2.0 * B;
            const double widest = std::max ({ C, GB, S, HW });
            conv (C, GB, size (a.kernel_sizes[k]), size (a.dilations[k]), size (a.groups_input));
            weights += convolution_multiply_adds (S, GB, 1.0, std::max (1.0, size (a.groups_input_mixin)));
            if (a.layer1x1.active)
                weights += convolution_multiply_adds (B, C, 1.0, std::max (1.0, size (a.layer1x1.groups))) + C;
            weights += H1 * B + H1;
            // Each active FiLM is charged a scale and a shift computed from the condition for
            // every channel of the layer's widest signal.
            for (const auto* film : { &a.conv_pre_film, &a.conv_post_film, &a.input_mixin_pre_film, &a.input_mixin_post_film,
                                      &a.activation_pre_film, &a.activation_post_film, &a.layer1x1_post_film, &a.head1x1_post_film })
                if (film->active)
                    weights += S * 2.0 * widest;
            // The layer's outputs, mixes, gating scratch and FiLM outputs, block-sized.
            buffers += 16.0 * widest * block;
        }
        // The array's own head convolution, from the head width to head_size.
        conv (HW, size (a.head_size), size (a.head_kernel_size), size (a.head_dilation), 1.0);
        buffers += 2.0 * (C + HW + size (a.head_size)) * block;
    }
    // The post-stack head is a chain of dilation-1 convolutions, in which the last produces
    // out_channels and the others produce channels.
    if (head)
    {
        double width = size (head->in_channels);
        for (size_t k = 0; k < head->kernel_sizes.size(); ++k)
        {
            const double out = size (k + 1 == head->kernel_sizes.size() ? head->out_channels : head->channels);
            conv (width, out, std::max (1.0, size (head->kernel_sizes[k])), 1.0, 1.0);
            buffers += 2.0 * out * block;
            width = size (head->channels);
        }
    }

    ModelCost cost;
    // Four bytes per float. Weights count twice, once as read from the file and once as stored in
    // the model.
    cost.bytes = 4.0 * (2.0 * weights + history + buffers); // weights as read and as stored
    cost.multiply_adds = weights;
    cost.prewarm_samples = 1.0 + lookback;
    return cost;
}

// The model's output count is the post-stack head's out_channels when that head is used, otherwise
// the last array's head_size.
void check_wavenet_channels (int in_channels, const std::vector<LayerArrayParams>& arrays, bool with_head,
                             const std::optional<PostStackHeadConfig>& head)
{
    if (arrays.empty())
        return; // refused by the model itself
    check_model_channels (in_channels, with_head && head ? head->out_channels : arrays.back().head_size);
}

void set_slimmable_wavenet_parser (ConfigParser parser) { slimmableParser() = std::move (parser); }

GatingMode parse_gating_mode (const std::string& name)
{
    if (name == "none")
        return GatingMode::NONE;
    if (name == "gated")
        return GatingMode::GATED;
    if (name == "blended")
        return GatingMode::BLENDED;
    throw std::runtime_error ("Invalid gating_mode: " + name);
}

// A missing key or false gives default parameters, while true or any other non-object makes
// value.at raise the JSON library's type error. For an object, active and shift default to true
// and groups to 1.
FiLMParams parse_film_params (const json& layer_array, const std::string& key)
{
    if (! layer_array.is_object())
        return FiLMParams();
    const auto found = layer_array.find (key);
    if (found == layer_array.end() || (found->is_boolean() && ! found->get<bool>()))
        return FiLMParams();
    const json& value = *found;
    if (! value.is_object())
        (void) value.at ("active"); // the JSON library's type error for anything but an object
    FiLMParams params;
    params.active = value.value ("active", true);
    params.shift = value.value ("shift", true);
    params.groups = read_int_or (value, "groups", 1);
    return params;
}

// Returns true at the first layer array whose "slimmable" object names slice_channels_uniform.
// Arrays without a slimmable object, or without a method, are skipped. Any other method throws,
// even when a later array would match.
bool is_slimmable_wavenet_config (const json& config)
{
    const auto layers = config.find ("layers");
    if (! config.is_object() || layers == config.end() || ! layers->is_array())
        return false;
    for (const auto& la : *layers)
    {
        if (! la.is_object())
            continue;
        const auto slimmable = la.find ("slimmable");
        if (slimmable == la.end() || ! slimmable->is_object())
            continue;
        const std::string method = slimmable->value ("method", std::string());
        if (method == kSliceChannelsUniform)
            return true;
        if (! method.empty())
            throw std::runtime_error ("SlimmableWavenet: unsupported slimmable method '" + method + "'");
    }
    return false;
}

WaveNetConfig parse_wavenet_config (const json& config, double expected_sample_rate)
{
    WaveNetConfig result;

    // The condition DSP is built first, and its expected sample rate must equal the WaveNet's
    // exactly.
    if (presentAndNotNull (config, "condition_dsp"))
    {
        result.condition_dsp = create_child_dsp (config.at ("condition_dsp"), std::nullopt);
        const double conditionRate = result.condition_dsp->GetExpectedSampleRate();
        if (conditionRate != expected_sample_rate || std::isnan (conditionRate) || std::isnan (expected_sample_rate))
            throw std::runtime_error ("Condition DSP expected sample rate (" + formatNumber (conditionRate)
                                      + ") doesn't match WaveNet expected sample rate (" + formatNumber (expected_sample_rate) + "!\n");
    }

    // A missing or null "layers" leaves no arrays, which is refused below.
    if (presentAndNotNull (config, "layers"))
    {
        const json& layers = config.at ("layers");
        for (size_t i = 0; i < layers.size(); ++i)
            result.layer_array_params.push_back (parseLayerArray (layers.at (i), i));
    }

    // A non-null "head" selects the post-stack head; "head_scale" is required.
    result.with_head = presentAndNotNull (config, "head");
    result.head_scale = json_to_float (config.at ("head_scale"), "head_scale");
    result.in_channels = read_int_or (config, "in_channels", 1);

    if (result.layer_array_params.empty())
        throw std::runtime_error ("WaveNet config requires at least one layer array");

    if (result.with_head)
    {
        const json& head = config.at ("head");
        const int lastHeadSize = result.layer_array_params.back().head_size;
        // head.in_channels is optional and only checked; the head's input width always comes from
        // the last array's head_size.
        if (presentAndNotNull (head, "in_channels"))
        {
            const int headIn = read_int (head, "in_channels");
            if (headIn != lastHeadSize)
                throw std::runtime_error ("WaveNet config: head.in_channels (" + std::to_string (headIn) + ") must equal last layer's head_size ("
                                          + std::to_string (lastHeadSize) + ")");
        }
        PostStackHeadConfig headConfig;
        headConfig.in_channels = lastHeadSize;
        headConfig.channels = read_int (head, "channels");
        headConfig.out_channels = read_int (head, "out_channels");
        headConfig.kernel_sizes = readIntArray (head.at ("kernel_sizes"), "kernel_sizes");
        headConfig.activation = parse_activation_config (head.at ("activation"));
        if (headConfig.kernel_sizes.empty())
            throw std::runtime_error ("WaveNet config: head.kernel_sizes must be non-empty");
        result.head_config = std::move (headConfig);
    }
    return result;
}

// Checks channels and charges the estimated cost before constructing the WaveNet. The head
// configuration and condition DSP are moved into the model, so Create consumes this configuration.
void WaveNetConfig::Create (std::unique_ptr<DSP>& out, std::vector<float>&& weights, double expected_sample_rate)
{
    check_wavenet_channels (in_channels, layer_array_params, with_head, head_config);
    auto cost = estimate_wavenet_cost (in_channels, layer_array_params, head_config);
    cost.sample_rate = expected_sample_rate;
    charge_model_cost (cost);
    out = std::make_unique<WaveNet> (in_channels, layer_array_params, head_scale, with_head, std::move (head_config), std::move (weights),
                                     std::move (condition_dsp), expected_sample_rate);
    // Leaves the caller's vector empty, whatever the move into the constructor did with it.
    weights = std::vector<float>();
}

std::unique_ptr<ModelConfig> create_wavenet_config (const json& config, double expected_sample_rate)
{
    // Slimmable configurations are tested first, so they never reach the A2 or general paths.
    if (is_slimmable_wavenet_config (config))
    {
        const ConfigParser& parser = slimmableParser();
        if (! parser)
            throw std::runtime_error ("SlimmableWavenet: slimmable models are not available");
        return parser (config, expected_sample_rate);
    }

    int channels = 0;
    if (a2_fast::matches_a2_shape (config, channels))
    {
        // The fast model's shape is fixed and small, but a file may chain many of them:
        // each is charged as the general WaveNet of its shape.
        const auto general = parse_wavenet_config (config, expected_sample_rate);
        // Parsing the general form also applies the general path's checks, so a malformed
        // A2-shaped file is refused here.
        auto cost = estimate_wavenet_cost (general.in_channels, general.layer_array_params, general.head_config);
        cost.sample_rate = expected_sample_rate;
        charge_model_cost (cost);
        return a2_fast::create_a2_fast_config (config, expected_sample_rate);
    }

    // Every other configuration becomes a general WaveNet.
    return std::make_unique<WaveNetConfig> (parse_wavenet_config (config, expected_sample_rate));
}
} // namespace wavenet
} // namespace nam
