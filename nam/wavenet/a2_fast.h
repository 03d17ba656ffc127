#pragma once

#include "nam/model_loading.h"

#include <memory>

namespace nam
{
namespace wavenet
{
namespace a2_fast
{
constexpr int kA2Layers = 23;
extern const int a2_kernel_sizes[kA2Layers];
extern const int a2_dilations[kA2Layers];

// True when a "WaveNet" configuration has the fixed A2 shape that the compiled fast
// model serves; writes its channel count (3 or 8).
bool matches_a2_shape (const json& config, int& channels);
std::unique_ptr<ModelConfig> create_a2_fast_config (const json& config, double expected_sample_rate);
} // namespace a2_fast
} // namespace wavenet
} // namespace nam
