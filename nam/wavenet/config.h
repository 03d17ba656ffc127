#pragma once

#include "nam/model_loading.h"
#include "nam/wavenet/params.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nam
{
namespace wavenet
{
struct WaveNetConfig : public ModelConfig
{
    int in_channels = 1;
    std::vector<LayerArrayParams> layer_array_params;
    float head_scale = 1.0f;
    bool with_head = false;
    std::optional<PostStackHeadConfig> head_config;
    std::unique_ptr<DSP> condition_dsp;

    void Create (std::unique_ptr<DSP>& out, std::vector<float>&& weights, double expected_sample_rate) override;
};

// The parser registered as "WaveNet": slimmable configurations go to the slimmable
// family, the fixed A2 shape to its fast model, everything else to WaveNetConfig.
std::unique_ptr<ModelConfig> create_wavenet_config (const json& config, double expected_sample_rate);
WaveNetConfig parse_wavenet_config (const json& config, double expected_sample_rate);
bool is_slimmable_wavenet_config (const json& config);
GatingMode parse_gating_mode (const std::string& name);
FiLMParams parse_film_params (const json& layer_array, const std::string& key);

// What a WaveNet of this shape holds and does at the build's block size, from its
// parameters alone (its condition model charges its own).
ModelCost estimate_wavenet_cost (int in_channels, const std::vector<LayerArrayParams>& arrays, const std::optional<PostStackHeadConfig>& head);
// Channels the outermost model takes and gives, checked before it is built.
void check_wavenet_channels (int in_channels, const std::vector<LayerArrayParams>& arrays, bool with_head,
                             const std::optional<PostStackHeadConfig>& head);

// The slimmable family plugs its parser in here from register_builtin_architectures.
void set_slimmable_wavenet_parser (ConfigParser parser);
} // namespace wavenet
} // namespace nam
