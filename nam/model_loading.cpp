/*
 * Turns a parsed model file into a DSP: architecture names map to config parsers in a process-wide
 * registry, filled with the builtins on first use. A file's version is graded by every registered
 * checker under a mutex, and its JSON depth is bounded both while parsing text and on an
 * already-built tree. create_dsp opens a BuildScope with the caller's limits, fills a ModelSpec
 * and builds through buildModel: parser, then ModelConfig::Create, then the metadata levels.
 * create_child_dsp reads a nested model in place and joins the parent's build one level deeper, so
 * every model in a file charges one shared total.
 */
#include "nam/model_loading.h"

#include "nam/json_util.h"
#include "nam/load_budget.h"

#include <cmath>
#include <iostream>
#include <mutex>
#include <stdexcept>

namespace nam
{
namespace
{
// With the maximum below, CheckVersion fully supports 0.5.0 up to 0.7.0 and partly supports later
// 0.7 patches.
const char* const kMinimumVersion = "0.5.0";
const char* const kMaximumVersion = "0.7.0";

std::unordered_map<std::string, ConfigParser>& parserMap()
{
    static std::unordered_map<std::string, ConfigParser> parsers;
    return parsers;
}

void ensureBuiltinArchitectures()
{
    // Builtins are registered once per process, the first time the registry is read or added to.
    static std::once_flag once;
    std::call_once (once, [] { register_builtin_architectures(); });
}

void insertParser (const std::string& architecture, ConfigParser parser)
{
    auto& parsers = parserMap();
    // A second parser for the same architecture name is refused.
    if (parsers.count (architecture) != 0)
        throw std::runtime_error ("Config parser already registered for: " + architecture);
    parsers.emplace (architecture, std::move (parser));
}

// Three dot-separated runs of decimal digits and nothing else, read without a
// backtracking matcher: a long version text cannot take the stack.
bool isThreeNumberVersion (const std::string& version)
{
    int dots = 0;
    bool digitsInPiece = false;
    for (const char ch : version)
    {
        if (ch >= '0' && ch <= '9')
            digitsInPiece = true;
        else if (ch == '.' && digitsInPiece && dots < 2)
        {
            ++dots;
            digitsInPiece = false;
        }
        else
            return false;
    }
    return dots == 2 && digitsInPiece;
}

class CoreVersionSupportChecker : public IVersionSupportChecker
{
public:
    // Returns 0 for unsupported, 1 for partly supported and 2 for supported, as
    // verify_config_version reads them.
    int CheckVersion (const std::string& version) override
    {
        // The length and shape checks come first, so parse_version below sees only three runs of
        // digits.
        if (version.size() > kMaxVersionLength || ! isThreeNumberVersion (version))
            return 0;

        const auto v = parse_version (version);
        const auto max = parse_version (kMaximumVersion);
        const auto min = parse_version (kMinimumVersion);

        // Compared piece by piece in order: 0.4.9 is below 0.5.0, 0.5.0 is not.
        const bool belowMinimum = v.major != min.major ? v.major < min.major
                                  : v.minor != min.minor ? v.minor < min.minor
                                                         : v.patch < min.patch;
        if (belowMinimum)
            return 0;
        // 0.8.0 and 1.0.0 are refused here; 0.7.3 passes and is graded 1 by the next test; 0.6.9
        // reaches 2.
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
        // Both library exceptions are rethrown with the whole version text in the message.
        throw std::invalid_argument ("Invalid version string: " + version);
    }
    catch (const std::out_of_range&)
    {
        throw std::out_of_range ("Version string out of range: " + version);
    }
    // std::stoi accepts a leading minus sign, so negative pieces are refused here.
    if (value < 0)
        throw std::invalid_argument ("Negative version component: " + version);
    return value;
}

// Runs build with prewarm_on_reset, when given, as the thread's prewarm default; the
// model then carries the previous default, which is restored also when build throws.
template <typename Build>
std::unique_ptr<DSP> buildWithPrewarmDefault (std::optional<bool> prewarm_on_reset, Build&& build)
{
    if (! prewarm_on_reset.has_value())
        return build();

    // Returns the default that was in force, so it can be given to the model and restored
    // afterwards.
    const bool previous = push_prewarm_default (*prewarm_on_reset);
    try
    {
        auto model = build();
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

// The build shared by files and specs: reads what it needs by reference, so that no
// nested model's subtree is copied on the way down.
std::unique_ptr<DSP> buildModel (const std::string& version, const std::string& architecture, const json& config, const json& metadata,
                                 std::vector<float>&& weights, double expected_sample_rate)
{
    // Checked here as well, so create_dsp_from_spec refuses a spec whose version was never
    // verified.
    verify_config_version (version);

    std::optional<double> loudness, inputLevel, outputLevel;
    // Read before the build but applied only once a model exists; a missing or non-object metadata
    // block sets nothing.
    if (! metadata.is_null())
    {
        loudness = read_metadata_number (metadata, "loudness");
        inputLevel = read_metadata_number (metadata, "input_level_dbu");
        outputLevel = read_metadata_number (metadata, "output_level_dbu");
    }

    auto modelConfig = parse_model_config (architecture, config, expected_sample_rate);
    std::unique_ptr<DSP> model;
    modelConfig->Create (model, std::move (weights), expected_sample_rate);
    // A Create that leaves out empty is reported as a failed build rather than returned as null.
    if (model == nullptr)
        throw std::runtime_error ("Model configuration for " + architecture + " built no model");

    if (loudness)
        model->SetLoudness (*loudness);
    if (inputLevel)
        model->SetInputLevel (*inputLevel);
    if (outputLevel)
        model->SetOutputLevel (*outputLevel);
    return model;
}

[[noreturn]] void refuseDepth()
{
    // Shared by both depth checks so they report the same message.
    throw std::runtime_error ("The model file is nested too deeply (more than " + std::to_string (kMaxJsonDepth) + " levels)");
}
} // namespace

const std::unordered_map<std::string, ConfigParser>& config_parser_registry()
{
    // Builtins are registered before any lookup, so a builtin architecture is found on first use.
    ensureBuiltinArchitectures();
    return parserMap();
}

void register_config_parser (const std::string& architecture, ConfigParser parser)
{
    // Builtins are registered first, so a name that clashes with a builtin throws here, not inside
    // the one-time registration.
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
    // Starts with the core checker; checkers added later can only raise a version's grade, since
    // verify_config_version takes the highest.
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
    // Anything after a newline in the patch piece is dropped before it is read; a missing piece is
    // empty and so refused.
    patchText = patchText.substr (0, patchText.find ('\n'));

    VersionNumber number;
    number.major = parseVersionPiece (majorText, version);
    number.minor = parseVersionPiece (minorText, version);
    number.patch = parseVersionPiece (patchText, version);
    return number;
}

void verify_config_version (const std::string& version)
{
    // Refused before any checker or parser sees the text.
    if (version.size() > kMaxVersionLength)
        throw std::runtime_error ("Model config is an unsupported version (" + std::to_string (version.size()) + " characters long).");

    int level = 0;
    {
        // Held while the shared checker list is walked and each checker runs.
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
    // Reserves the full count up front; each value is still checked before it is stored.
    weights.reserve (values.size());
    for (const auto& value : values)
    {
        const double weight = value.get<double>();
        // A number fits_float rejects refuses the whole file rather than being stored.
        if (! fits_float (weight))
            throw std::runtime_error ("The capture's weights include values that aren't finite numbers.");
        weights.push_back (static_cast<float> (weight));
    }
    return weights;
}

double read_expected_sample_rate (const json& model)
{
    const auto found = model.find ("sample_rate");
    // -1 marks an unknown rate, the value the LSTM family accepts as unknown.
    return found != model.end() ? found->get<double>() : -1.0;
}

std::optional<double> read_metadata_number (const json& metadata, const std::string& key)
{
    if (! metadata.is_object())
        return std::nullopt;
    const auto found = metadata.find (key);
    // Metadata only describes the capture: a value of the wrong type is treated as absent
    // rather than refusing a model that is otherwise sound.
    if (found == metadata.end() || ! found->is_number())
        return std::nullopt;
    return found->get<double>();
}

std::optional<double> read_metadata_number (const ModelSpec& spec, const std::string& key) { return read_metadata_number (spec.metadata, key); }

void check_json_depth (const json& document)
{
    // Iterative on purpose: the point is not to recurse as deep as the document goes.
    std::vector<std::pair<const json*, int>> pending { { &document, 1 } };
    while (! pending.empty())
    {
        const auto [value, depth] = pending.back();
        pending.pop_back();
        if (! value->is_structured())
            continue;
        // A document of 65 nested arrays reaches depth 65 and is refused; 64 levels pass.
        if (depth > kMaxJsonDepth)
            refuseDepth();
        for (const auto& child : *value)
            if (child.is_structured())
                pending.emplace_back (&child, depth + 1);
    }
}

json parse_model_text (const std::string& text)
{
    // The parser calls back before it opens an array or object, at the depth of its
    // parent: a document is refused before any deeper tree is built.
    return json::parse (text, [] (int depth, json::parse_event_t event, json&)
                        {
                            // The root opens at parent depth 0, so the 64th level opens at 63 and
                            // passes, and the 65th at 64 is refused, matching check_json_depth.
                            if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start)
                                && depth >= kMaxJsonDepth)
                                refuseDepth();
                            // Returning true keeps every value the parser reads.
                            return true;
                        });
}

void parse_model_spec (const json& model, ModelSpec& spec)
{
    check_json_depth (model);
    // Depth and version are checked before the configuration and weights are copied out of the
    // document.
    verify_config_version (model.at ("version").get<std::string>());
    json config = model.at ("config");
    auto weights = read_weights (model);

    spec.version = model.at ("version").get<std::string>();
    spec.architecture = model.at ("architecture").get<std::string>();
    spec.config = std::move (config);
    const auto metadata = model.find ("metadata");
    // A file without metadata gets a null value, which buildModel skips.
    spec.metadata = metadata != model.end() ? *metadata : json();
    spec.weights = std::move (weights);
    spec.expected_sample_rate = read_expected_sample_rate (model);
}

std::unique_ptr<ModelConfig> parse_model_config (const std::string& architecture, const json& config, double expected_sample_rate)
{
    const auto& registry = config_parser_registry();
    const auto found = registry.find (architecture);
    // An unknown architecture is refused here, before any model is built.
    if (found == registry.end())
        throw std::runtime_error ("No config parser registered for architecture: " + architecture);
    return found->second (config, expected_sample_rate);
}

std::unique_ptr<DSP> create_dsp_from_spec (ModelSpec& spec)
{
    // Moves the spec's weights into the build, leaving spec.weights moved-from. No scope is
    // opened, so unless a build already runs on this thread each model's cost is checked alone
    // against the default limits.
    return buildModel (spec.version, spec.architecture, spec.config, spec.metadata, std::move (spec.weights), spec.expected_sample_rate);
}

std::unique_ptr<DSP> create_dsp (const json& model, ModelSpec& spec, std::optional<bool> prewarm_on_reset)
{
    // Default LoadLimits: no mono rule, the model's own rate and the default budgets.
    return create_dsp (model, spec, prewarm_on_reset, LoadLimits());
}

std::unique_ptr<DSP> create_dsp (const json& model, ModelSpec& spec, std::optional<bool> prewarm_on_reset, const LoadLimits& limits)
{
    // Open for the whole call, so parsing, the build and every nested model charge one total under
    // these limits; it closes when the call returns or throws.
    BuildScope build (limits);
    parse_model_spec (model, spec);
    auto weights = spec.weights; // the build consumes a copy; the caller's spec keeps its weights
    return buildWithPrewarmDefault (prewarm_on_reset, [&]
                                    { return buildModel (spec.version, spec.architecture, spec.config, spec.metadata, std::move (weights),
                                                         spec.expected_sample_rate); });
}

std::unique_ptr<DSP> create_child_dsp (const json& model, std::optional<bool> prewarm_on_reset)
{
    // Joins the parent's build one level deeper, or opens one with the default limits when called
    // alone; throws past kMaxModelNesting.
    BuildScope nested;
    // The same steps as parse_model_spec, read in place: a nested model's subtree is
    // part of its parent's configuration and is not copied.
    check_json_depth (model);
    verify_config_version (model.at ("version").get<std::string>());
    const json& config = model.at ("config");
    auto weights = read_weights (model);
    const auto version = model.at ("version").get<std::string>();
    const auto architecture = model.at ("architecture").get<std::string>();
    const auto metadata = model.find ("metadata");
    // Static, so the reference below stays valid when a child has no metadata.
    static const json none;
    const json& metadataValue = metadata != model.end() ? *metadata : none;
    const double rate = read_expected_sample_rate (model);

    // The lambda captures these locals by reference; buildWithPrewarmDefault runs it before they
    // go out of scope.
    return buildWithPrewarmDefault (prewarm_on_reset, [&]
                                    { return buildModel (version, architecture, config, metadataValue, std::move (weights), rate); });
}
} // namespace nam
