// Files that once took the host down, crafted here in their small form: each must be
// refused with its message before it costs anything; and the real captures' shapes
// must load with the budget cut to a quarter.

#include "nam/linear/linear.h"
#include "nam/load_budget.h"
#include "nam/model_loading.h"
#include "nam/slimmable_wavenet/slimmable_wavenet.h"
#include "nam_fixtures.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace
{
using nam::json;
namespace fx = vorn::namfix;

// How the capture host builds: mono, at 48 kHz, blocks of 512.
nam::LoadLimits hostLimits()
{
    nam::LoadLimits limits;
    limits.mono_only = true;
    limits.sample_rate = 48000.0;
    limits.max_block_size = 512;
    return limits;
}

std::unique_ptr<nam::DSP> loadText (const std::string& text, const nam::LoadLimits& limits)
{
    const auto document = nam::parse_model_text (text);
    nam::ModelSpec spec;
    return nam::create_dsp (document, spec, false, limits);
}

std::string repeat (const std::string& piece, size_t count)
{
    std::string text;
    text.reserve (piece.size() * count);
    for (size_t i = 0; i < count; ++i)
        text += piece;
    return text;
}

// A small valid model's text with one member added to the top-level object.
std::string linearTextWith (const std::string& extraMember)
{
    auto text = fx::random_model ("Linear", fx::linear_config (8, true), 1).dump();
    text.insert (text.size() - 1, "," + extraMember);
    return text;
}

std::string versionText (const std::string& version)
{
    auto model = fx::random_model ("Linear", fx::linear_config (8, true), 1);
    model["version"] = version;
    return model.dump();
}

// `levels` Sequential models, each holding the next, around one small Linear model;
// built as text, since building it as JSON values would copy every level.
std::string nestedSequentialText (size_t levels)
{
    const std::string open = R"({"version":"0.5.4","architecture":"Sequential","weights":[],"config":{"models":[)";
    const std::string close = "]}}";
    return repeat (open, levels) + fx::random_model ("Linear", fx::linear_config (4, false), 2).dump() + repeat (close, levels);
}

std::string modelText (const std::string& architecture, const json& config, double sampleRate = 48000.0)
{
    return fx::random_model (architecture, config, 5, sampleRate).dump();
}

struct RefusedCase
{
    const char* what;
    std::function<std::string()> text;
    nam::LoadLimits limits;
    std::string message; // the start of the refusal's text
};

TEST (LoaderSafety, RefusesHostileFilesBeforeTheyCostAnything)
{
    const nam::LoadLimits library; // the defaults every create_dsp applies
    const std::vector<RefusedCase> cases = {
        // Once a stack overflow in the version's regular expression.
        { "version of 44,000 digits", [] { return versionText ("0.5." + std::string (44000, '1')); }, hostLimits(),
          "Model config is an unsupported version (44004 characters long)." },
        // Once a stack overflow copying the tree.
        { "metadata nested 50,000 deep", [] { return linearTextWith (R"("metadata":)" + repeat ("[", 50000) + repeat ("]", 50000)); },
          hostLimits(), "The model file is nested too deeply (more than 64 levels)" },
        { "config nested 50,000 deep", [] { return R"({"version":"0.5.4","architecture":"Linear","weights":[],"config":)" + repeat (R"({"a":)", 50000) + "1" + repeat ("}", 50000) + "}"; },
          hostLimits(), "The model file is nested too deeply (more than 64 levels)" },
        // Once 6 s and 1.2 GB: every level copied its whole subtree.
        { "Sequential nested 1,000 deep", [] { return nestedSequentialText (1000); }, hostLimits(), "The model file is nested too deeply" },
        { "Sequential nested 9 deep", [] { return nestedSequentialText (9); }, hostLimits(),
          "Models are nested too deeply (more than 8 levels)" },
        // Once gigabytes allocated in the constructor, before the mono check.
        { "ConvNet with 300 input channels", [] { auto c = fx::convnet_config (1, { 65536 }); c["in_channels"] = 300; return modelText ("ConvNet", c); },
          hostLimits(), "Only mono captures are supported" },
        { "ConvNet with 300 input channels, any channels allowed", [] { auto c = fx::convnet_config (1, { 65536 }); c["in_channels"] = 300; return modelText ("ConvNet", c); },
          library, "This capture needs too much memory" },
        { "Linear with 64 channels", [] { return modelText ("Linear", fx::linear_config (40000, false, "auto", 64, 64)); }, hostLimits(),
          "Only mono captures are supported" },
        { "Linear with 64 channels, any channels allowed", [] { return modelText ("Linear", fx::linear_config (40000, false, "auto", 64, 64)); },
          library, "This capture needs too much memory" },
        // Once 819 MB and a prewarm of 67 s.
        { "ConvNet of 200 layers at dilation 65536", [] { return modelText ("ConvNet", fx::convnet_config (8, std::vector<int> (200, 65536))); },
          hostLimits(), "This capture needs too much memory" },
        { "ConvNet of 200 layers at dilation 65536, one channel", [] { return modelText ("ConvNet", fx::convnet_config (1, std::vector<int> (200, 65536))); },
          hostLimits(), "This capture takes too long to warm up" },
        // Once a second for every 512-sample block.
        { "WaveNet with 4,096 grouped channels", []
          {
              auto array = fx::wavenet_layer_array (1, 1, 4096, 1, { 1 }, 1);
              array["groups_input"] = 512;
              array["layer1x1"] = { { "active", true }, { "groups", 512 } };
              return modelText ("WaveNet", fx::wavenet_config ({ array }));
          },
          hostLimits(), "This capture is too large to run in real time" },
        { "Linear run directly with a million taps", [] { return modelText ("Linear", fx::linear_config (1 << 20, false, "direct")); }, library,
          "This capture is too large to run in real time" },
        { "LSTM warming up for minutes", [] { return modelText ("LSTM", fx::lstm_config (2, 64), 768000.0); }, hostLimits(),
          "This capture takes too long to warm up" },
        // Once a buzz at +24 dBFS: numbers beyond the float range became infinities.
        { "a weight of 1e39", [] { auto m = fx::random_model ("Linear", fx::linear_config (8, true), 1); m["weights"][3] = 1e39; return m.dump(); },
          hostLimits(), "The capture's weights include values that aren't finite numbers." },
        { "a weight of -1e39 in a nested model", []
          {
              auto inner = fx::random_model ("Linear", fx::linear_config (8, true), 2);
              inner["weights"][0] = -1e39;
              return fx::model_file ("Sequential", json { { "models", { inner } } }, {}).dump();
          },
          hostLimits(), "The capture's weights include values that aren't finite numbers." },
        { "a head scale of 1e39", []
          {
              auto config = fx::wavenet_config ({ fx::wavenet_layer_array (1, 1, 4, 1, { 1, 2 }, 3) });
              config["head_scale"] = 1e39;
              return modelText ("WaveNet", config);
          },
          hostLimits(), "The capture's settings include values that aren't finite numbers (head_scale: 1e+39)." },
        { "an activation slope of -1e39", []
          {
              auto config = fx::a2_config (3);
              config["layers"][0]["activation"][2]["negative_slope"] = -1e39;
              return modelText ("WaveNet", config);
          },
          hostLimits(), "The capture's settings include values that aren't finite numbers (negative_slope: -1e+39)." },
    };

    for (const auto& c : cases)
    {
        try
        {
            loadText (c.text(), c.limits);
            ADD_FAILURE() << c.what << ": loaded";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_EQ (std::string (e.what()).rfind (c.message, 0), 0u) << c.what << ": " << e.what();
        }
    }

    // Refused before anything was allocated: unrefused, several of these took gigabytes.
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    EXPECT_LT (usage.ru_maxrss / 1024, 1024) << "peak resident megabytes of the whole run";
}

TEST (LoaderSafety, DeepDocumentsParsedElsewhereAreRefusedWithoutCopying)
{
    // The parser itself does not recurse, nor does the destruction of its tree; copying
    // or walking it recursively would.
    auto model = fx::random_model ("Linear", fx::linear_config (4, false), 3);
    for (const char* key : { "metadata", "config" })
    {
        auto deep = model;
        deep[key] = json::parse (repeat ("[", 100000) + repeat ("]", 100000));
        nam::ModelSpec spec;
        EXPECT_THROW (nam::create_dsp (deep, spec, false), std::runtime_error) << key;
    }

    // The parse callback counts from the outermost object: 64 levels are read.
    EXPECT_NO_THROW (nam::parse_model_text (repeat ("[", 64) + repeat ("]", 64)));
    EXPECT_THROW (nam::parse_model_text (repeat ("[", 65) + repeat ("]", 65)), std::runtime_error);
    EXPECT_NO_THROW (nam::check_json_depth (json::parse (repeat ("[", 64) + repeat ("]", 64))));
    EXPECT_THROW (nam::check_json_depth (json::parse (repeat ("[", 65) + repeat ("]", 65))), std::runtime_error);
}

TEST (LoaderSafety, VersionsAreReadWithoutAPatternMatcher)
{
    struct Case { std::string version; int level; } cases[] = {
        { "0.5.0", 2 }, { "00.06.00", 2 }, { "0.7.1", 1 }, { "0.7", 0 }, { "v0.7.0", 0 }, { "0.7.0 ", 0 }, { "0..7", 0 },
        { ".5.0", 0 }, { "0.5.", 0 }, { "0.5.0.1", 0 }, { "0.5.0\n", 0 }, { "0.5.-1", 0 }, { "0.5." + std::string (40, '0'), 0 },
    };
    auto& checker = *nam::version_support_checkers().front();
    for (const auto& c : cases)
        EXPECT_EQ (checker.CheckVersion (c.version), c.level) << c.version;
    EXPECT_THROW (checker.CheckVersion ("0.99999999999.0"), std::out_of_range);
}

TEST (LoaderSafety, CompositeModelsNestUpToTheLimit)
{
    auto model = loadText (nestedSequentialText (nam::kMaxModelNesting), hostLimits());
    ASSERT_NE (model, nullptr);
    EXPECT_EQ (model->NumInputChannels(), 1);
}

// Real captures, from the usual WaveNets to 48,000-tap impulse responses, load with
// every limit cut to a quarter, at 48 kHz and, for the Linear family that follows
// the host, at 192 kHz.
TEST (LoaderSafety, RealCapturesStayFarInsideTheBudget)
{
    const std::vector<int> dilations { 1, 2, 4, 8, 16, 32, 64, 128, 256, 512 };
    auto wide = fx::wavenet_layer_array (1, 1, 32, 16, dilations, 3);
    auto wideGated = wide;
    wideGated["gated"] = true;
    auto second = fx::wavenet_layer_array (32, 1, 16, 1, dilations, 3);
    second["head_bias"] = true;

    struct Shape { const char* what; std::string architecture; json config; double hostRate; } shapes[] = {
        { "standard WaveNet", "WaveNet", fx::standard_wavenet_config(), 48000.0 },
        { "WaveNet of 32 and 16 channels", "WaveNet", fx::wavenet_config ({ wide, second }), 48000.0 },
        { "gated WaveNet of 32 and 16 channels", "WaveNet", fx::wavenet_config ({ wideGated, second }), 48000.0 },
        { "fixed-shape WaveNet", "WaveNet", fx::a2_config (8), 48000.0 },
        { "LSTM of 2 x 64", "LSTM", fx::lstm_config (2, 64), 48000.0 },
        { "ConvNet of 16 channels", "ConvNet", fx::convnet_config (16, { 1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128 }), 48000.0 },
        { "Linear of 48,000 taps", "Linear", fx::linear_config (48000, true), 48000.0 },
        { "Linear of 48,000 taps at 192 kHz", "Linear", fx::linear_config (48000, true), 192000.0 },
    };

    for (const auto& s : shapes)
    {
        auto limits = hostLimits();
        limits.sample_rate = s.hostRate;
        limits.max_bytes /= 4;
        limits.max_multiply_adds_per_second /= 4;
        limits.max_prewarm_samples /= 4;
        limits.max_prewarm_multiply_adds /= 4;
        const auto text = fx::random_model (s.architecture, s.config, 9).dump();
        EXPECT_NO_THROW (loadText (text, limits)) << s.what;
    }
}

TEST (LoaderSafety, BudgetIsChargedAcrossNestedModels)
{
    // Each half fits on its own; the chain of both does not.
    const auto half = fx::random_model ("Linear", fx::linear_config (1000, false, "direct"), 4);
    nam::LoadLimits limits;
    limits.max_multiply_adds_per_second = 1500.0 * 48000.0;
    nam::ModelSpec spec;
    EXPECT_NO_THROW (nam::create_dsp (half, spec, false, limits));
    json chain = fx::model_file ("Sequential", json { { "models", { half, half } } }, {});
    EXPECT_THROW (nam::create_dsp (chain, spec, false, limits), std::runtime_error);

    // The fixed-shape fast WaveNet is charged too: a file may chain many of them.
    const auto fast = fx::random_model ("WaveNet", fx::a2_config (8), 5);
    limits.max_multiply_adds_per_second = 3.0 * 48000.0 * 12000.0; // about three of them
    EXPECT_NO_THROW (nam::create_dsp (fast, spec, false, limits));
    json fastChain = fx::model_file ("Sequential", json { { "models", { fast, fast, fast, fast } } }, {});
    EXPECT_THROW (nam::create_dsp (fastChain, spec, false, limits), std::runtime_error);
}

TEST (LoaderSafety, LinearRateRatioMustKeepTapsFinite)
{
    // A training rate this high scales the single resampled tap past a float.
    auto model = loadText (modelText ("Linear", fx::linear_config (4, false), 1.0e300), nam::LoadLimits());
    EXPECT_THROW (model->Reset (48000.0, 512), std::runtime_error);
    EXPECT_THROW (nam::linear::resample_impulse_response ({ 1.0f }, 1.0e300, 48000.0), std::runtime_error);
    EXPECT_THROW (nam::linear::resample_impulse_response ({ 1.0f }, 0.0, 48000.0), std::invalid_argument);
    EXPECT_THROW (nam::linear::resample_impulse_response ({ 1.0f }, NAN, 48000.0), std::invalid_argument);
}

TEST (LoaderSafety, MostNegativeIntegerInTheFixedShapeCheck)
{
    // The fixed-shape check once took the absolute value of the most negative 64-bit
    // integer; now the value is compared and the general parser refuses it.
    auto config = fx::a2_config (8);
    config["in_channels"] = INT64_MIN;
    nam::ModelSpec spec;
    EXPECT_THROW (nam::create_dsp (fx::model_file ("WaveNet", config, fx::random_weights (fx::weight_count ("WaveNet", fx::a2_config (8)), 1)), spec, false),
                  std::runtime_error);
}
} // namespace
