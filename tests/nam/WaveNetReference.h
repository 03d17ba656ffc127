#pragma once

#include <nlohmann/json.hpp>

#include <vector>

// A slow, plain-loops WaveNet written straight from the layer equations, in double
// precision, over a whole signal at once (every convolution reads zeros before the
// first frame). It parses the configuration forms the fixtures use and consumes the
// weights in file order on its own.
namespace vorn::namref
{
using Signal = std::vector<std::vector<double>>; // [channel][frame]

// Runs a complete WaveNet model document (its "config" and "weights") on input.
Signal run_wavenet (const nlohmann::json& model, const Signal& input);
} // namespace vorn::namref
