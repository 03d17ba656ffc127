#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

// Builds .nam model documents from a configuration and seeded random weights, for
// tests, benchmarks and the fixture command-line tool.
namespace vorn::namfix
{
using json = nlohmann::json;

// Uniform in [-scale, scale], the same for the same seed on every platform.
std::vector<float> random_weights (std::size_t count, std::uint32_t seed, float scale = 0.2f);

json model_file (const std::string& architecture,
                 const json& config,
                 const std::vector<float>& weights,
                 double sample_rate = 48000.0,
                 const json& metadata = json(),
                 const std::string& version = "0.5.4");

// Weights a model of this architecture and configuration takes. Each family adds its
// case here.
std::size_t weight_count (const std::string& architecture, const json& config);

// A complete model file with weight_count random weights.
json random_model (const std::string& architecture, const json& config, std::uint32_t seed, double sample_rate = 48000.0, float scale = 0.2f);

// --- WaveNet configurations --------------------------------------------------

// A plain layer array: rechannel input_size -> channels, Tanh-free activation given by
// name, no gating, layer1x1 active, head of head_size with kernel 1 (legacy form).
json wavenet_layer_array (int input_size, int condition_size, int channels, int head_size, const std::vector<int>& dilations, int kernel_size,
                          const json& activation = "Tanh");
json wavenet_config (const std::vector<json>& layer_arrays, double head_scale = 0.02);

// The fixed A2 shape served by the fast model (channels 3 or 8).
json a2_config (int channels);
// A common general shape: two arrays of 10 layers, kernel 3, dilations 1..512,
// 16 then 8 channels, Tanh, head size 1.
json standard_wavenet_config();

// --- Linear, ConvNet and LSTM configurations ----------------------------------

json linear_config (int receptive_field, bool bias, const std::string& implementation = "auto", int in_channels = 1, int out_channels = 1);
// Kernel-size-2 layers, one per dilation; without batchnorm random weights always
// make a valid model (a folded batch norm needs positive variances).
json convnet_config (int channels, const std::vector<int>& dilations, bool batchnorm = false, const json& activation = "Tanh");
json lstm_config (int num_layers, int hidden_size, int input_size = 1);
} // namespace vorn::namfix
