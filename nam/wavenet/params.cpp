/*
 * Stores and checks a layer array's parameters and splits them into per-layer parameters. The
 * constructor moves the per-layer vectors in and rejects shapes where their lengths disagree, so
 * FromArray can index all of them with one layer number.
 */
#include "nam/wavenet/params.h"

#include <stdexcept>
#include <string>

namespace nam
{
namespace wavenet
{
LayerArrayParams::LayerArrayParams (int input_size_,
                                    int condition_size_,
                                    int head_size_,
                                    int head_dilation_,
                                    int head_kernel_size_,
                                    int channels_,
                                    int bottleneck_,
                                    std::vector<int> kernel_sizes_,
                                    std::vector<int> dilations_,
                                    std::vector<ActivationConfig> activation_configs_,
                                    std::vector<GatingMode> gating_modes_,
                                    bool head_bias_,
                                    int groups_input_,
                                    int groups_input_mixin_,
                                    Layer1x1Params layer1x1_,
                                    Head1x1Params head1x1_,
                                    std::vector<ActivationConfig> secondary_activation_configs_,
                                    FiLMParams conv_pre_film_,
                                    FiLMParams conv_post_film_,
                                    FiLMParams input_mixin_pre_film_,
                                    FiLMParams input_mixin_post_film_,
                                    FiLMParams activation_pre_film_,
                                    FiLMParams activation_post_film_,
                                    FiLMParams layer1x1_post_film_,
                                    FiLMParams head1x1_post_film_)
    : input_size (input_size_),
      condition_size (condition_size_),
      head_size (head_size_),
      head_dilation (head_dilation_),
      head_kernel_size (head_kernel_size_),
      channels (channels_),
      bottleneck (bottleneck_),
      kernel_sizes (std::move (kernel_sizes_)),
      dilations (std::move (dilations_)),
      activation_configs (std::move (activation_configs_)),
      gating_modes (std::move (gating_modes_)),
      head_bias (head_bias_),
      groups_input (groups_input_),
      groups_input_mixin (groups_input_mixin_),
      layer1x1 (layer1x1_),
      head1x1 (head1x1_),
      secondary_activation_configs (std::move (secondary_activation_configs_)),
      conv_pre_film (conv_pre_film_),
      conv_post_film (conv_post_film_),
      input_mixin_pre_film (input_mixin_pre_film_),
      input_mixin_post_film (input_mixin_post_film_),
      activation_pre_film (activation_pre_film_),
      activation_post_film (activation_post_film_),
      layer1x1_post_film (layer1x1_post_film_),
      head1x1_post_film (head1x1_post_film_)
{
    // Rejects a head kernel width of zero or less. kernel_sizes must be non-empty, and through the
    // size checks below so must every other per-layer vector.
    if (head_kernel_size <= 0)
        throw std::invalid_argument ("LayerArrayParams: head_kernel_size must be >= 1");
    if (kernel_sizes.empty())
        throw std::invalid_argument ("LayerArrayParams: kernel_sizes must not be empty");

    // dilations sets the layer count that each other per-layer vector is compared with; e.g. three
    // dilations with two kernel sizes throws "LayerArrayParams: dilations size (3) must match
    // kernel_sizes size (2)".
    const std::string prefix = "LayerArrayParams: dilations size (" + std::to_string (dilations.size()) + ") must match ";
    auto checkSize = [&] (size_t size, const char* name)
    {
        if (size != dilations.size())
            throw std::invalid_argument (prefix + name + " size (" + std::to_string (size) + ")");
    };
    checkSize (kernel_sizes.size(), "kernel_sizes");
    checkSize (activation_configs.size(), "activation_configs");
    checkSize (gating_modes.size(), "gating_modes");
    checkSize (secondary_activation_configs.size(), "secondary_activation_configs");
}

// k must be below the layer count, since vector operator[] does no range check. Per-layer entries
// come from index k and every other setting is shared by all layers. The brace list fills members
// by position, so it must follow WaveNetLayerParams' member order.
WaveNetLayerParams WaveNetLayerParams::FromArray (const LayerArrayParams& a, size_t k)
{
    return WaveNetLayerParams { a.condition_size,
                                a.channels,
                                a.bottleneck,
                                a.kernel_sizes[k],
                                a.dilations[k],
                                a.activation_configs[k],
                                a.gating_modes[k],
                                a.groups_input,
                                a.groups_input_mixin,
                                a.layer1x1,
                                a.head1x1,
                                a.secondary_activation_configs[k],
                                a.conv_pre_film,
                                a.conv_post_film,
                                a.input_mixin_pre_film,
                                a.input_mixin_post_film,
                                a.activation_pre_film,
                                a.activation_post_film,
                                a.layer1x1_post_film,
                                a.head1x1_post_film };
}
} // namespace wavenet
} // namespace nam
