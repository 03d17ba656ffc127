#pragma once

#include "nam/dsp.h"
#include "nam/load_budget.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace nam
{
using json = nlohmann::json;

// The parsed top level of a .nam file.
struct ModelSpec
{
    std::string version;
    std::string architecture;
    json config;
    json metadata;
    std::vector<float> weights;
    double expected_sample_rate = -1.0;
};

// A parsed architecture configuration; Create builds the model and consumes the weights.
class ModelConfig
{
public:
    virtual ~ModelConfig() = default;
    virtual void Create (std::unique_ptr<DSP>& out, std::vector<float>&& weights, double expected_sample_rate) = 0;
};

using ConfigParser = std::function<std::unique_ptr<ModelConfig> (const json& config, double expected_sample_rate)>;

// Entry point: fills spec (the caller keeps it for the metadata) and returns the model.
// With a value in prewarm_on_reset, that value is every model's prewarm flag while the
// build runs; afterwards the model carries the thread's normal default.
std::unique_ptr<DSP> create_dsp (const json& model, ModelSpec& spec, std::optional<bool> prewarm_on_reset);
// The same within the given limits (the other form applies the default LoadLimits): a
// model that would pass them is refused with a std::runtime_error before it is built.
std::unique_ptr<DSP> create_dsp (const json& model, ModelSpec& spec, std::optional<bool> prewarm_on_reset, const LoadLimits& limits);
// Nested models of the composite families (a spec of its own, discarded).
std::unique_ptr<DSP> create_child_dsp (const json& model, std::optional<bool> prewarm_on_reset);

void parse_model_spec (const json& model, ModelSpec& spec);
std::unique_ptr<DSP> create_dsp_from_spec (ModelSpec& spec);
std::unique_ptr<ModelConfig> parse_model_config (const std::string& architecture, const json& config, double expected_sample_rate);

void register_config_parser (const std::string& architecture, ConfigParser parser);
const std::unordered_map<std::string, ConfigParser>& config_parser_registry();

// Registers the built-in architectures; called once by the registry before its first
// lookup (an explicit list, so static linking cannot drop a family's registration).
void register_builtin_architectures();

namespace detail
{
// For register_builtin_architectures only: it runs inside the registry's one-time
// initialisation and must not re-enter it.
void register_builtin_parser (const std::string& architecture, ConfigParser parser);
} // namespace detail

class IVersionSupportChecker
{
public:
    virtual ~IVersionSupportChecker() = default;
    // 0 unsupported, 1 partially supported, 2 fully supported.
    virtual int CheckVersion (const std::string& version) = 0;
};

std::vector<std::shared_ptr<IVersionSupportChecker>>& version_support_checkers();
void verify_config_version (const std::string& version);

struct VersionNumber
{
    int major = 0;
    int minor = 0;
    int patch = 0;
};

VersionNumber parse_version (const std::string& version);

std::vector<float> read_weights (const json& model);
double read_expected_sample_rate (const json& model);
std::optional<double> read_metadata_number (const ModelSpec& spec, const std::string& key);
std::optional<double> read_metadata_number (const json& metadata, const std::string& key);

// Parses the text of a model file, refusing (std::runtime_error) arrays and objects
// nested more than kMaxJsonDepth deep before any deeper tree is built: copying or
// walking such a tree would recurse as deep as it goes.
json parse_model_text (const std::string& text);
// The same limit for a document parsed elsewhere, checked without recursion.
void check_json_depth (const json& document);
} // namespace nam
