#include "nam/model_loading.h"

#include <cfloat>
#include <cmath>
#include <iostream>
#include <mutex>
#include <regex>
#include <stdexcept>

namespace nam
{
namespace
{
const char* const kMinimumVersion = "0.5.0";
const char* const kMaximumVersion = "0.7.0";

std::unordered_map<std::string, ConfigParser>& parserMap()
{
    static std::unordered_map<std::string, ConfigParser> parsers;
    return parsers;
}

void ensureBuiltinArchitectures()
{
    static std::once_flag once;
    std::call_once (once, [] { register_builtin_architectures(); });
}

void insertParser (const std::string& architecture, ConfigParser parser)
{
    auto& parsers = parserMap();
    if (parsers.count (architecture) != 0)
        throw std::runtime_error ("Config parser already registered for: " + architecture);
    parsers.emplace (architecture, std::move (parser));
}

class CoreVersionSupportChecker : public IVersionSupportChecker
{
public:
    int CheckVersion (const std::string& version) override
    {
        static const std::regex pattern (R"(^\d+\.\d+\.\d+$)", std::regex::ECMAScript);
        if (! std::regex_match (version, pattern))
            return 0;

        const auto v = parse_version (version);
        const auto max = parse_version (kMaximumVersion);
        const auto min = parse_version (kMinimumVersion);

        const bool belowMinimum = v.major != min.major ? v.major < min.major
                                  : v.minor != min.minor ? v.minor < min.minor
                                                         : v.patch < min.patch;
        if (belowMinimum)
            return 0;
        if (v.major > max.major || v.minor > max.minor)
            return 0;
        if (v.major == max.major && v.minor == max.minor && v.patch > max.patch)
            return 1;
        return 2;
    }
};

std::mutex& versionMutex()
{
    static std::mutex mutex;
    return mutex;
}

int parseVersionPiece (const std::string& piece, const std::string& version)
{
    int value = 0;
    try
    {
        value = std::stoi (piece, nullptr, 10);
    }
    catch (const std::invalid_argument&)
    {
        throw std::invalid_argument ("Invalid version string: " + version);
    }
    catch (const std::out_of_range&)
    {
        throw std::out_of_range ("Version string out of range: " + version);
    }
    if (value < 0)
        throw std::invalid_argument ("Negative version component: " + version);
    return value;
}

float toFloat (double value)
{
    // Out-of-range doubles become infinities instead of an undefined conversion.
    if (value > FLT_MAX)
        return INFINITY;
    if (value < -FLT_MAX)
        return -INFINITY;
    return static_cast<float> (value);
}

std::unique_ptr<DSP> buildFromSpecCopy (const ModelSpec& spec, std::optional<bool> prewarm_on_reset)
{
    ModelSpec copy = spec;
    if (! prewarm_on_reset.has_value())
        return create_dsp_from_spec (copy);

    const bool previous = push_prewarm_default (*prewarm_on_reset);
    try
    {
        auto model = create_dsp_from_spec (copy);
        if (model)
            model->SetPrewarmOnReset (previous);
        pop_prewarm_default (previous);
        return model;
    }
    catch (...)
    {
        pop_prewarm_default (previous);
        throw;
    }
}
} // namespace

const std::unordered_map<std::string, ConfigParser>& config_parser_registry()
{
    ensureBuiltinArchitectures();
    return parserMap();
}

void register_config_parser (const std::string& architecture, ConfigParser parser)
{
    ensureBuiltinArchitectures();
    insertParser (architecture, std::move (parser));
}

namespace detail
{
// Used by register_builtin_architectures, which runs inside the registry's one-time
// initialisation and so must not re-enter it.
void register_builtin_parser (const std::string& architecture, ConfigParser parser) { insertParser (architecture, std::move (parser)); }
} // namespace detail

std::vector<std::shared_ptr<IVersionSupportChecker>>& version_support_checkers()
{
    static std::vector<std::shared_ptr<IVersionSupportChecker>> checkers { std::make_shared<CoreVersionSupportChecker>() };
    return checkers;
}

VersionNumber parse_version (const std::string& version)
{
    const auto firstDot = version.find ('.');
    const auto secondDot = firstDot == std::string::npos ? std::string::npos : version.find ('.', firstDot + 1);
    const std::string majorText = version.substr (0, firstDot);
    const std::string minorText = firstDot == std::string::npos ? std::string() : version.substr (firstDot + 1, secondDot == std::string::npos ? std::string::npos : secondDot - firstDot - 1);
    std::string patchText = secondDot == std::string::npos ? std::string() : version.substr (secondDot + 1);
    patchText = patchText.substr (0, patchText.find ('\n'));

    VersionNumber number;
    number.major = parseVersionPiece (majorText, version);
    number.minor = parseVersionPiece (minorText, version);
    number.patch = parseVersionPiece (patchText, version);
    return number;
}

void verify_config_version (const std::string& version)
{
    int level = 0;
    {
        std::lock_guard<std::mutex> lock (versionMutex());
        for (const auto& checker : version_support_checkers())
            level = std::max (level, checker->CheckVersion (version));
    }
    if (level == 0)
        throw std::runtime_error ("Model config is an unsupported version " + version + ".");
    if (level == 1)
        std::cerr << "Model config is a partially-supported version " << version << ". Continuing with partial support." << std::endl;
}

std::vector<float> read_weights (const json& model)
{
    if (! model.contains ("weights"))
        throw std::runtime_error ("Corrupted model file is missing weights.");
    const json& values = model.at ("weights");
    if (! values.is_array())
        return values.get<std::vector<float>>(); // the JSON library's type error

    std::vector<float> weights;
    weights.reserve (values.size());
    for (const auto& value : values)
        weights.push_back (toFloat (value.get<double>()));
    return weights;
}

double read_expected_sample_rate (const json& model)
{
    const auto found = model.find ("sample_rate");
    return found != model.end() ? found->get<double>() : -1.0;
}

std::optional<double> read_metadata_number (const ModelSpec& spec, const std::string& key)
{
    if (! spec.metadata.is_object())
        return std::nullopt;
    const auto found = spec.metadata.find (key);
    // Metadata only describes the capture: a value of the wrong type is treated as absent
    // rather than refusing a model that is otherwise sound.
    if (found == spec.metadata.end() || ! found->is_number())
        return std::nullopt;
    return found->get<double>();
}

void parse_model_spec (const json& model, ModelSpec& spec)
{
    verify_config_version (model.at ("version").get<std::string>());
    json config = model.at ("config");
    auto weights = read_weights (model);

    spec.version = model.at ("version").get<std::string>();
    spec.architecture = model.at ("architecture").get<std::string>();
    spec.config = std::move (config);
    const auto metadata = model.find ("metadata");
    spec.metadata = metadata != model.end() ? *metadata : json();
    spec.weights = std::move (weights);
    spec.expected_sample_rate = read_expected_sample_rate (model);
}

std::unique_ptr<ModelConfig> parse_model_config (const std::string& architecture, const json& config, double expected_sample_rate)
{
    const auto& registry = config_parser_registry();
    const auto found = registry.find (architecture);
    if (found == registry.end())
        throw std::runtime_error ("No config parser registered for architecture: " + architecture);
    return found->second (config, expected_sample_rate);
}

std::unique_ptr<DSP> create_dsp_from_spec (ModelSpec& spec)
{
    verify_config_version (spec.version);

    std::optional<double> loudness, inputLevel, outputLevel;
    if (! spec.metadata.is_null())
    {
        loudness = read_metadata_number (spec, "loudness");
        inputLevel = read_metadata_number (spec, "input_level_dbu");
        outputLevel = read_metadata_number (spec, "output_level_dbu");
    }

    auto config = parse_model_config (spec.architecture, spec.config, spec.expected_sample_rate);
    std::unique_ptr<DSP> model;
    config->Create (model, std::move (spec.weights), spec.expected_sample_rate);
    if (model == nullptr)
        throw std::runtime_error ("Model configuration for " + spec.architecture + " built no model");

    if (loudness)
        model->SetLoudness (*loudness);
    if (inputLevel)
        model->SetInputLevel (*inputLevel);
    if (outputLevel)
        model->SetOutputLevel (*outputLevel);
    return model;
}

std::unique_ptr<DSP> create_dsp (const json& model, ModelSpec& spec, std::optional<bool> prewarm_on_reset)
{
    parse_model_spec (model, spec);
    return buildFromSpecCopy (spec, prewarm_on_reset);
}

std::unique_ptr<DSP> create_child_dsp (const json& model, std::optional<bool> prewarm_on_reset)
{
    ModelSpec spec;
    parse_model_spec (model, spec);
    return buildFromSpecCopy (spec, prewarm_on_reset);
}
} // namespace nam
