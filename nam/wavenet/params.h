/*
 * Plain parameter types for WaveNet layer arrays and their layers. LayerArrayParams holds one
 * array's settings, with per-layer vectors whose equal length its constructor checks.
 * WaveNetLayerParams::FromArray takes entry k of them for a single layer.
 */
#pragma once

#include "nam/activations.h"

#include <vector>

namespace nam
{
namespace wavenet
{
// Sets how many rows the convolution makes and how they are folded: NONE keeps B rows, GATED
// multiplies two activated halves of 2B rows, and BLENDED interpolates between them.
enum class GatingMode : int
{
    NONE = 0,
    GATED = 1,
    BLENDED = 2,
};

// Feature-wise modulation of a signal by the condition: scale, and shift when set.
struct FiLMParams
{
    // A layer builds and counts a FiLM only when this is set.
    bool active = false;
    // Doubles the projection's output rows to add an offset after the scale.
    bool shift = false;
    int groups = 1;
};

struct Layer1x1Params
{
    // On by default; turning it off requires bottleneck to equal channels and forbids
    // layer1x1_post_film.
    bool active = true;
    int groups = 1;
};

struct Head1x1Params
{
    bool active = false;
    // Read only when active, where it replaces bottleneck as the head width.
    int out_channels = 0;
    int groups = 1;
};

struct PostStackHeadConfig
{
    int in_channels = 0;
    int channels = 0;
    int out_channels = 0;
    std::vector<int> kernel_sizes;
    ActivationConfig activation;
};

// One layer array of a WaveNet; the vectors hold one entry per layer.
struct LayerArrayParams
{
    LayerArrayParams (int input_size,
                      int condition_size,
                      int head_size,
                      int head_dilation,
                      int head_kernel_size,
                      int channels,
                      int bottleneck,
                      std::vector<int> kernel_sizes,
                      std::vector<int> dilations,
                      std::vector<ActivationConfig> activation_configs,
                      std::vector<GatingMode> gating_modes,
                      bool head_bias,
                      int groups_input,
                      int groups_input_mixin,
                      Layer1x1Params layer1x1,
                      Head1x1Params head1x1,
                      std::vector<ActivationConfig> secondary_activation_configs,
                      FiLMParams conv_pre_film,
                      FiLMParams conv_post_film,
                      FiLMParams input_mixin_pre_film,
                      FiLMParams input_mixin_post_film,
                      FiLMParams activation_pre_film,
                      FiLMParams activation_post_film,
                      FiLMParams layer1x1_post_film,
                      FiLMParams head1x1_post_film);

    int input_size;
    int condition_size;
    int head_size;
    int head_dilation;
    // The constructor requires this to be at least 1.
    int head_kernel_size;
    int channels;
    int bottleneck;
    std::vector<int> kernel_sizes;
    // Its length is the layer count that the other per-layer vectors must match.
    std::vector<int> dilations;
    std::vector<ActivationConfig> activation_configs;
    std::vector<GatingMode> gating_modes;
    bool head_bias;
    int groups_input;
    int groups_input_mixin;
    Layer1x1Params layer1x1;
    Head1x1Params head1x1;
    std::vector<ActivationConfig> secondary_activation_configs;
    FiLMParams conv_pre_film;
    FiLMParams conv_post_film;
    FiLMParams input_mixin_pre_film;
    FiLMParams input_mixin_post_film;
    FiLMParams activation_pre_film;
    FiLMParams activation_post_film;
    FiLMParams layer1x1_post_film;
    FiLMParams head1x1_post_film;

    // Width of the layers' head outputs that the array sums.
    int HeadWidth() const { return head1x1.active ? head1x1.out_channels : bottleneck; }
};

// What a layer array hands to each of its layers (entry k of its vectors).
struct WaveNetLayerParams
{
    // FromArray fills these members by position, so their order must stay in step with its brace
    // list.
    int condition_size;
    int channels;
    int bottleneck;
    int kernel_size;
    int dilation;
    ActivationConfig activation;
    GatingMode gating_mode;
    int groups_input;
    int groups_input_mixin;
    Layer1x1Params layer1x1;
    Head1x1Params head1x1;
    ActivationConfig secondary_activation;
    FiLMParams conv_pre_film;
    FiLMParams conv_post_film;
    FiLMParams input_mixin_pre_film;
    FiLMParams input_mixin_post_film;
    FiLMParams activation_pre_film;
    FiLMParams activation_post_film;
    FiLMParams layer1x1_post_film;
    FiLMParams head1x1_post_film;

    static WaveNetLayerParams FromArray (const LayerArrayParams& array, size_t layer);
};
} // namespace wavenet
} // namespace nam
