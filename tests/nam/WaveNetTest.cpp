/*
 * Checks the library's WaveNet against the double-precision plain-loops reference in `namref`, and
 * also checks how models are chosen, refused and prewarmed. Most tests build a JSON model document
 * from a fixture layer array, changing one field at a time through a lambda. Each model is made
 * through `nam::create_dsp`, reset with prewarm off so its histories start at zero like the
 * reference's, and fed random input in blocks of mixed sizes. Outputs must stay within
 * `kTolerance` of the reference. Other tests compare the A2 fast model with the general model,
 * probe the A2 shape test, match exact error messages, and check that prewarm snapshots reproduce
 * a settled state.
 */
#include "NamTestUtil.h"

#include "nam/model_loading.h"
#include "nam/wavenet/a2_fast.h"
#include "nam/wavenet/config.h"
#include "nam/wavenet/wavenet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace
{
using namespace vorn::namtest;
using vorn::namfix::wavenet_config;
using vorn::namfix::wavenet_layer_array;

// float arithmetic against the double-precision reference
constexpr double kTolerance = 1e-5;
// Largest block handed to `Reset` by `build`; `kBlocks` stays within it so no block forces a
// re-size.
constexpr int kMaxBlock = 64;
// Block sizes 1, odd and the maximum, over enough frames for every ring to rewind.
const std::vector<int> kBlocks { 1, 37, kMaxBlock, 5, kMaxBlock, kMaxBlock, 13 };
// 1500 frames is more than the summed block pattern of 1 + 37 + 64 + 5 + 64 + 64 + 13 = 248
// frames, so the pattern repeats several times.
constexpr std::size_t kFrames = 1500;

// Makes a DSP through the normal loading path and resets it once with prewarm off, leaving every
// history at zero so the first output frame matches the reference.
std::unique_ptr<nam::DSP> build (const json& model, int maxBlock = kMaxBlock)
{
    nam::ModelSpec spec;
    // `spec` receives whatever `create_dsp` reports about the model; the tests here never read it.
    auto dsp = nam::create_dsp (model, spec, false);
    // Must come before `Reset`, because it is `Reset` that would run or restore the prewarm.
    dsp->SetPrewarmOnReset (false);
    dsp->Reset (48000.0, maxBlock);
    return dsp;
}

// Shared starting layer array that the variants below change. The tests always use it with a
// kernel size of 3 and dilations 1, 2 and 4.
json baseArray() { return wavenet_layer_array (1, 1, 4, 2, { 1, 2, 4 }, 3, "Tanh"); }

// Copies the base array, applies one change to it, and wraps it as the only array of a config, so
// each variant differs from `baseArray` in just that change.
json withArray (const std::function<void (json&)>& change)
{
    json array = baseArray();
    change (array);
    return wavenet_config ({ array });
}

// FiLM settings carry only `shift` and `groups`, with no `active` key.
json film (bool shift, int groups = 1) { return json { { "shift", shift }, { "groups", groups } }; }

// A fixed seed of 99 gives this condition model the same weights whichever main model embeds it.
json conditionModel()
{
    // A small WaveNet with two outputs that becomes the condition of the main model.
    json array = wavenet_layer_array (1, 1, 3, 2, { 1, 3 }, 2, "ReLU");
    return wavenet_model (wavenet_config ({ array }), 99);
}

// One named configuration for the reference comparison. The name is shown by `SCOPED_TRACE` when a
// check fails.
struct Variant
{
    const char* name;
    json config;
    // Channel count of the random input made for this variant; it must agree with the config's
    // `in_channels`.
    int inChannels = 1;
};

// Returns the variants in a fixed order, so the seed each one gets in the test below is stable
// from run to run.
std::vector<Variant> variants()
{
    std::vector<Variant> list {
        { "plain", wavenet_config ({ baseArray() }) },
        { "gated", withArray ([] (json& a) { a["gated"] = true; }) },
        { "blended", withArray ([] (json& a) {
              a["gating_mode"] = "blended";
              a["activation"] = "ReLU";
              a["secondary_activation"] = "Sigmoid";
          }) },
        { "per-layer modes and activations", withArray ([] (json& a) {
              a.erase ("kernel_size");
              a["kernel_sizes"] = { 2, 3, 1 };
              // Per-layer lists need one entry per dilation. The PReLU entry gives four slopes,
              // matching the base array's width of 4.
              a["activation"] = { "Fasttanh", json { { "type", "PReLU" }, { "negative_slopes", { 0.1, 0.2, 0.3, 0.4 } } }, "SiLU" };
              a["gating_mode"] = { "gated", "blended", "none" };
              a["secondary_activation"] = { "Hardtanh", "Sigmoid", "Tanh" };
          }) },
        { "head1x1 and bottleneck", withArray ([] (json& a) {
              // A bottleneck of 6 is wider than the 4 channels, so the inner width differs from
              // the residual width.
              a["bottleneck"] = 6;
              a["head1x1"] = { { "active", true }, { "out_channels", 4 }, { "groups", 2 } };
          }) },
        { "grouped convolutions", withArray ([] (json& a) {
              a["groups_input"] = 2;
              a["layer1x1"] = { { "active", true }, { "groups", 4 } };
          }) },
        { "no layer1x1", withArray ([] (json& a) { a["layer1x1"] = { { "active", false }, { "groups", 1 } }; }) },
        { "head object with kernel and dilation", withArray ([] (json& a) {
              a.erase ("head_size");
              a.erase ("head_bias");
              // The `head` object replaces the legacy `head_size` and `head_bias` keys, which are
              // erased first. The parser rejects configs that carry neither form.
              a["head"] = { { "out_channels", 1 }, { "kernel_size", 3 }, { "head_dilation", 2 }, { "bias", true } };
          }) },
        { "two layer arrays", vorn::namfix::wavenet_config ({ wavenet_layer_array (1, 1, 6, 3, { 1, 2, 4, 8 }, 3, "Tanh"),
                                                              wavenet_layer_array (6, 1, 3, 1, { 1, 2 }, 2, "Softsign") }) },
        { "post-stack head", [] {
              json config = wavenet_config ({ wavenet_layer_array (1, 1, 4, 4, { 1, 2 }, 3, "Tanh") });
              // The head's `in_channels` of 4 must equal the last layer array's head size, also 4;
              // the configuration-error test shows the message raised when they differ.
              config["head"] = { { "in_channels", 4 }, { "channels", 8 }, { "out_channels", 1 }, { "kernel_sizes", { 3, 1 } }, { "activation", "Hardswish" } };
              return config;
          }() },
        { "two input channels", [] {
              json array = wavenet_layer_array (2, 2, 4, 2, { 1, 2 }, 3, "LeakyHardtanh");
              json config = wavenet_config ({ array });
              // The top-level `in_channels` is set to 2 to match the array's input size of 2 and
              // the variant's `inChannels` of 2.
              config["in_channels"] = 2;
              return config;
          }(), 2 },
        { "condition model", [] {
              json config = wavenet_config ({ wavenet_layer_array (1, 2, 4, 1, { 1, 2 }, 3, "Tanh") });
              // The main array's condition size of 2 matches the two outputs of `conditionModel`.
              config["condition_dsp"] = conditionModel();
              return config;
          }() },
    };

    // Every FiLM point, with and without shift, one at a time and all together.
    const char* points[] = { "conv_pre_film", "conv_post_film", "input_mixin_pre_film", "input_mixin_post_film", "activation_pre_film",
                             "activation_post_film", "layer1x1_post_film", "head1x1_post_film" };
    // `Variant::name` is a raw pointer into these strings, so they must outlive `variants()`. That
    // is why the vector is static.
    static std::vector<std::string> names;
    // Reserving up front stops `push_back` from reallocating. A reallocation would move the
    // strings and leave the stored `c_str()` pointers dangling.
    names.reserve (20);
    json all = baseArray();
    all["gated"] = true;
    all["head1x1"] = { { "active", true }, { "out_channels", 2 }, { "groups", 1 } };
    // `all` grows by one FiLM point per pass. Each pass's variant therefore carries the points
    // before it plus point i. Traced: pass 0 has `conv_pre_film` with shift true; pass 1 has
    // `conv_pre_film` with shift false and `conv_post_film` with shift false.
    for (int i = 0; i < 8; ++i)
    {
        // Gated mode and an active head1x1 are set in `all` before the loop, so every FiLM point,
        // including `head1x1_post_film`, has something to act on.
        json array = all;
        // The new point takes the opposite shift from the one it keeps in `all`, so each shift
        // setting gets tested for every point across the single-point and all-point cases.
        array[points[i]] = film (i % 2 == 0);
        names.push_back (std::string ("FiLM ") + points[i]);
        list.push_back ({ names.back().c_str(), wavenet_config ({ array }) });
        all[points[i]] = film (i % 2 == 1);
    }
    // Final variant: all eight points at once, with shifts false, true, false, and so on in the
    // order of `points`.
    list.push_back ({ "every FiLM point", wavenet_config ({ all }) });
    return list;
}

// Covers every entry of `variants()` at the mixed block sizes of `kBlocks`, against the reference
// computed over the whole signal at once.
TEST (WaveNet, MatchesThePlainLoopsReference)
{
    // The seed goes up once per variant, so each model gets fresh weights. The input uses the
    // already-incremented seed.
    std::uint32_t seed = 1;
    for (const auto& variant : variants())
    {
        SCOPED_TRACE (variant.name);
        const json model = wavenet_model (variant.config, seed++);
        auto dsp = build (model);
        // This test targets the general WaveNet class, so the loader must not have swapped in
        // another DSP type for any of these configs.
        ASSERT_NE (dynamic_cast<nam::wavenet::WaveNet*> (dsp.get()), nullptr);
        const Signal input = random_signal (variant.inChannels, kFrames, seed);
        const Signal expected = vorn::namref::run_wavenet (model, input);
        // The reference's channel count decides how many outputs the DSP must produce; a mismatch
        // would make the difference below meaningless.
        ASSERT_EQ (static_cast<std::size_t> (dsp->NumOutputChannels()), expected.size());
        EXPECT_GT (peak (expected), 0.05); // a comparison of near-silence would prove nothing
        // Any block boundary that loses or repeats history shows up as a difference far above
        // 1e-5.
        EXPECT_LT (max_difference (process_in_blocks (*dsp, input, kBlocks), expected), kTolerance);
    }
}

// The shapes the register-blocked kernels serve (every register block height, gating
// mode, activation and optional step), against the reference at blocks of 1, 37 and
// 512 frames, over enough frames for every history to move back to its start.
TEST (WaveNet, FastKernelsMatchTheReference)
{
    // `fastArrays` is the number of layer arrays the WaveNet is expected to run on fast kernels.
    // It is checked through `NumFastLayerArrays`.
    struct Shape
    {
        std::string name;
        json config;
        int fastArrays;
        int inChannels = 1;
    };
    // Dilations as large as 300 make the histories long enough that 512-frame blocks over 2600
    // frames still wrap them.
    const std::vector<int> dilations { 1, 3, 64, 300 };
    // Every shape starts from a one-array config with these dilations, kernel size 3 and a head of
    // one unless given.
    auto array = [&] (int channels, const json& activation = "Tanh", int head = 1) {
        return wavenet_layer_array (1, 1, channels, head, dilations, 3, activation);
    };
    auto changed = [] (json a, const std::function<void (json&)>& change) {
        change (a);
        return a;
    };
    std::vector<Shape> shapes;
    // Widths cover each small size from 1 to 8 plus sizes below, at and above 12, 16, 24 and 32.
    for (const int channels : { 1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 16, 24, 32 })
        shapes.push_back ({ std::to_string (channels) + " channels", wavenet_config ({ array (channels) }), 1 });
    for (const json& activation : { json ("Hardtanh"), json ("Fasttanh"), json ("ReLU"), json { { "type", "LeakyReLU" }, { "negative_slope", 0.2 } },
                                    json { { "type", "PReLU" }, { "negative_slopes", { 0.1, -0.2, 0.3, 0.05, 0.5 } } },
                                    json { { "type", "PReLU" }, { "negative_slope", 0.25 } }, json ("Sigmoid"), json ("SiLU"), json ("Hardswish"),
                                    json { { "type", "LeakyHardtanh" }, { "min_val", -0.5 }, { "max_val", 0.7 }, { "min_slope", 0.1 }, { "max_slope", 0.2 } },
                                    json ("Softsign") })
        shapes.push_back ({ "activation " + activation.dump(), wavenet_config ({ array (5, activation) }), 1 });
    // Gated and blended modes are run at each bottleneck width, since the gate halves are laid out
    // by that width.
    for (const int bottleneck : { 1, 2, 3, 4, 7 })
    {
        shapes.push_back ({ "gated, bottleneck " + std::to_string (bottleneck), wavenet_config ({ changed (array (bottleneck), [] (json& a) {
                                a["gating_mode"] = "gated";
                                a["secondary_activation"] = "Sigmoid";
                            }) }),
                            1 });
        shapes.push_back ({ "blended, bottleneck " + std::to_string (bottleneck), wavenet_config ({ changed (array (bottleneck, "ReLU"), [] (json& a) {
                                a["gating_mode"] = "blended";
                                a["secondary_activation"] = json { { "type", "PReLU" }, { "negative_slope", 0.3 } };
                            }) }),
                            1 });
    }
    shapes.push_back ({ "per-layer kernels, modes and activations", wavenet_config ({ changed (array (6), [] (json& a) {
                            a.erase ("kernel_size");
                            a["kernel_sizes"] = { 1, 2, 6, 15 };
                            a["activation"] = { "Tanh", "SiLU", "ReLU", "Softsign" };
                            a["gating_mode"] = { "none", "gated", "blended", "none" };
                            a["secondary_activation"] = { "Tanh", "Sigmoid", "Hardtanh", "Tanh" };
                        }) }),
                        1 });
    shapes.push_back ({ "head1x1 and bottleneck", wavenet_config ({ changed (array (4), [] (json& a) {
                            a["bottleneck"] = 6;
                            a["head1x1"] = { { "active", true }, { "out_channels", 3 }, { "groups", 1 } };
                        }) }),
                        1 });
    shapes.push_back ({ "gated with head1x1", wavenet_config ({ changed (array (8), [] (json& a) {
                            a["gating_mode"] = "gated";
                            a["secondary_activation"] = "Sigmoid";
                            a["head1x1"] = { { "active", true }, { "out_channels", 4 }, { "groups", 2 } };
                        }) }),
                        1 });
    shapes.push_back ({ "no layer1x1", wavenet_config ({ changed (array (5), [] (json& a) { a["layer1x1"] = { { "active", false }, { "groups", 1 } }; }) }), 1 });
    shapes.push_back ({ "grouped and depthwise", wavenet_config ({ changed (array (8), [] (json& a) {
                            a["groups_input"] = 8;
                            a["layer1x1"] = { { "active", true }, { "groups", 4 } };
                        }) }),
                        1 });
    shapes.push_back ({ "head kernel and dilation", wavenet_config ({ changed (array (4), [] (json& a) {
                            a.erase ("head_size");
                            a.erase ("head_bias");
                            a["head"] = { { "out_channels", 2 }, { "kernel_size", 4 }, { "head_dilation", 3 }, { "bias", true } };
                        }) }),
                        1 });
    shapes.push_back ({ "two inputs and a grouped mixin", [&] {
                           json a = changed (array (6), [] (json& a) {
                               a["input_size"] = 2;
                               a["condition_size"] = 2;
                               a["groups_input_mixin"] = 2;
                           });
                           json config = wavenet_config ({ a });
                           config["in_channels"] = 2;
                           return config;
                       }(),
                        1, 2 });
    // The standard fixture config is expected to put both of its layer arrays on fast kernels.
    shapes.push_back ({ "standard 16/8", vorn::namfix::standard_wavenet_config(), 2 });
    // Adds an active `conv_post_film` to an array. The two shapes that use it expect only the
    // plain array to run fast, so the two kinds of array must work side by side in either order.
    auto withFilm = [&] (json a) { return changed (a, [] (json& a) { a["conv_post_film"] = { { "shift", true } }; }); };
    const json second = wavenet_layer_array (3, 1, 4, 1, { 1, 2 }, 2, "Tanh");
    shapes.push_back ({ "fast, then FiLM", wavenet_config ({ array (3, "Tanh", 4), withFilm (second) }), 1 });
    shapes.push_back ({ "FiLM, then fast", wavenet_config ({ withFilm (array (3, "Tanh", 4)), second }), 1 });
    shapes.push_back ({ "condition model and post-stack head", [&] {
                           json config = wavenet_config ({ wavenet_layer_array (1, 2, 4, 3, { 1, 2 }, 3, "Tanh") });
                           config["condition_dsp"] = conditionModel();
                           config["head"] = { { "in_channels", 3 }, { "channels", 5 }, { "out_channels", 1 }, { "kernel_sizes", { 3, 1 } }, { "activation", "ReLU" } };
                           return config;
                       }(),
                        1 });

    std::uint32_t seed = 200;
    for (const auto& shape : shapes)
    {
        SCOPED_TRACE (shape.name);
        // Weights shrink with the width so that sums stay of the order of one.
        const int width = shape.config["layers"][0]["channels"];
        // Weight scale is min(0.5, 1.5 / sqrt(3 × width)), taken from the first array's width.
        // Width 1 gives 0.866, capped to 0.5; width 4 gives 0.433; width 32 gives 0.153.
        const json model = wavenet_model (shape.config, seed++, std::min (0.5f, 1.5f / std::sqrt (3.0f * static_cast<float> (width))));
        auto dsp = build (model, 512);
        auto* wavenet = dynamic_cast<nam::wavenet::WaveNet*> (dsp.get());
        ASSERT_NE (wavenet, nullptr);
        // Checked before the output comparison, so a shape that quietly falls back to general
        // kernels fails here even if its numbers agree.
        EXPECT_EQ (wavenet->NumFastLayerArrays(), shape.fastArrays);

        const Signal input = random_signal (shape.inChannels, 2600, seed);
        const Signal expected = vorn::namref::run_wavenet (model, input);
        EXPECT_GT (peak (expected), 0.05);
        // Single frames, an odd size and the full 512-frame maximum, in that order.
        EXPECT_LT (max_difference (process_in_blocks (*dsp, input, { 1, 37, 512 }), expected), kTolerance);
    }
}

// Wide layers split their products into pieces (by rows, columns and depth); the sum
// is the same.
TEST (WaveNet, WideLayersMatchTheReference)
{
    // Widths of 128 and 260 are large enough to split the products into pieces. 260 is not a
    // multiple of any power of two above 4, so some pieces come out uneven.
    json gated = wavenet_layer_array (1, 1, 128, 1, { 1, 3 }, 2, "Tanh");
    gated["gating_mode"] = "gated";
    gated["secondary_activation"] = "Sigmoid";
    // The second array is not gated and has a single dilation of 2.
    for (const json& array : { gated, wavenet_layer_array (1, 1, 260, 1, { 2 }, 2, "Tanh") })
    {
        SCOPED_TRACE (array["channels"].get<int>());
        // A fixed weight scale of 0.15 keeps sums over 128 or 260 inputs from saturating.
        const json model = wavenet_model (wavenet_config ({ array }), 41, 0.15f);
        auto dsp = build (model, 512);
        const Signal input = random_signal (1, 700, 42);
        const Signal expected = vorn::namref::run_wavenet (model, input);
        EXPECT_GT (peak (expected), 0.05);
        EXPECT_LT (max_difference (process_in_blocks (*dsp, input, { 512, 1, 37 }), expected), kTolerance);
    }
}

// The general model built from an A2 configuration, bypassing the shape test.
std::unique_ptr<nam::DSP> buildGeneral (const json& model)
{
    // `parse_wavenet_config` works on the config alone, at 48 kHz.
    auto config = std::make_unique<nam::wavenet::WaveNetConfig> (nam::wavenet::parse_wavenet_config (model.at ("config"), 48000.0));
    std::unique_ptr<nam::DSP> dsp;
    // `Create` fills `dsp` from the flat weight list, without the routing step that `create_dsp`
    // applies.
    config->Create (dsp, model.at ("weights").get<std::vector<float>>(), 48000.0);
    return dsp;
}

// Runs each A2 config two ways: through `create_dsp`, which picks the fast model, and through
// `buildGeneral`. Both are checked against the reference and against each other.
TEST (WaveNet, A2FastModelMatchesGeneralModelAndReference)
{
    for (const int channels : { 3, 8 })
    {
        SCOPED_TRACE (channels);
        // Smaller weights: 23 unsaturated residual layers grow quickly.
        const json model = wavenet_model (vorn::namfix::a2_config (channels), 7 + static_cast<std::uint32_t> (channels), channels == 3 ? 0.3f : 0.12f);
        // The exact weight counts for widths 3 and 8 lock the A2 layout, so a weight added or
        // dropped in the fixture shows up here first.
        EXPECT_EQ (model.at ("weights").size(), channels == 3 ? 1871u : 12146u);

        nam::ModelSpec spec;
        // Loaded through the normal path, an A2 config yields a DSP that is not a `WaveNet`, as
        // checked next.
        auto fast = nam::create_dsp (model, spec, std::nullopt);
        EXPECT_EQ (dynamic_cast<nam::wavenet::WaveNet*> (fast.get()), nullptr);
        // Both models must report the same prewarm length, or their prewarmed states could not
        // agree.
        EXPECT_EQ (fast->PrewarmSamples(), 6347);
        auto general = buildGeneral (model);
        EXPECT_EQ (general->PrewarmSamples(), 6347);

        // Fresh histories: both against the reference, across every ring's wrap-around.
        const std::size_t frames = 9000;
        const Signal input = random_signal (1, frames, 3);
        const Signal expected = vorn::namref::run_wavenet (model, input);
        EXPECT_GT (peak (expected), 0.05);
        EXPECT_LT (peak (expected), 20.0);
        // Both models go through the same fresh reset and the same uneven blocks: 512, 1, 300,
        // 511, 512 and 77.
        for (auto* dsp : { fast.get(), general.get() })
        {
            // Prewarm is disabled so that both start from zeros, as the reference does.
            dsp->SetPrewarmOnReset (false);
            dsp->Reset (48000.0, 512);
            EXPECT_LT (max_difference (process_in_blocks (*dsp, input, { 512, 1, 300, 511, 512, 77 }), expected), kTolerance);
        }

        // Prewarmed: the fast model's snapshot restore equals the general model's.
        fast->SetPrewarmOnReset (true);
        // With prewarm enabled, each `Reset` reaches a settled state. The fast model restores it
        // from snapshots and the general model computes it, and the two must agree to within
        // tolerance.
        general->SetPrewarmOnReset (true);
        fast->Reset (48000.0, 256);
        general->Reset (48000.0, 256);
        const Signal shortInput = random_signal (1, 2000, 4);
        // Compares the two models directly, since the reference has no prewarm.
        EXPECT_LT (max_difference (process_in_blocks (*fast, shortInput, { 256, 33 }), process_in_blocks (*general, shortInput, { 256, 33 })), kTolerance);
    }
}

// Checks the fast model's behaviour at the edges of block size: zero frames, and a block larger
// than the size given to `Reset`.
TEST (WaveNet, A2FastModelBlocksOfZeroAndAboveTheMaximum)
{
    const json model = wavenet_model (vorn::namfix::a2_config (3), 31, 0.3f);
    nam::ModelSpec spec;
    auto fast = nam::create_dsp (model, spec, false);
    fast->SetPrewarmOnReset (false);
    // A maximum of 16 makes the later 100-frame block exceed it.
    fast->Reset (48000.0, 16);

    const Signal warmup = random_signal (1, 40, 32);
    process_in_blocks (*fast, warmup, { 16 });
    // The sentinel 5.0 would change if a zero-frame call wrote to its output.
    double untouched = 5.0;
    double* nothing[] = { &untouched };
    // The same pointer array serves as both input and output, so any write at all would show.
    fast->Process (nothing, nothing, 0);
    EXPECT_EQ (untouched, 5.0);

    // A longer block re-sizes the model and starts from cleared history.
    const Signal input = random_signal (1, 100, 33);
    // Matching the reference from zero history shows the 40 warm-up frames were dropped when the
    // model re-sized.
    EXPECT_LT (max_difference (process_in_blocks (*fast, input, { 100 }), vorn::namref::run_wavenet (model, input)), kTolerance);
    // After the oversize block, the model's maximum buffer size equals that block's 100 frames.
    EXPECT_EQ (fast->GetMaxBufferSize(), 100);
}

// Each change moves an A2 config just outside the shape the fast model accepts, and each must be
// refused.
TEST (WaveNet, ShapeTestSendsNearMissesToTheGeneralModel)
{
    // The changes are, in order: width 4; no bottleneck; one kernel size fewer; a floating kernel
    // size; a single activation in place of a list; one slope nudged; gating on; gating mode given
    // as a string; FiLM without `active`; FiLM given as a number.
    const std::vector<std::pair<const char*, std::function<void (json&)>>> changes {
        { "4 channels", [] (json& la) { la["channels"] = 4; la["bottleneck"] = 4; } },
        { "no bottleneck", [] (json& la) { la.erase ("bottleneck"); } },
        { "22 kernel sizes", [] (json& la) { la["kernel_sizes"].erase (22); } },
        { "kernel size 6.0", [] (json& la) { la["kernel_sizes"][0] = 6.0; } },
        { "one activation", [] (json& la) { la["activation"] = la["activation"][0]; } },
        { "slope 0.0101", [] (json& la) { la["activation"][5]["negative_slope"] = 0.0101; } },
        { "gated", [] (json& la) { la["gated"] = true; } },
        { "gating_mode string", [] (json& la) { la["gating_mode"] = "none"; } },
        { "FiLM without active", [] (json& la) { la["conv_post_film"] = { { "shift", false } }; } },
        { "FiLM number", [] (json& la) { la["conv_post_film"] = 1; } },
    };
    for (const auto& [name, change] : changes)
    {
        SCOPED_TRACE (name);
        // A fresh width-3 A2 config for each case, so only one change is ever applied.
        json config = vorn::namfix::a2_config (3);
        change (config["layers"][0]);
        int channels = 0;
        EXPECT_FALSE (nam::wavenet::a2_fast::matches_a2_shape (config, channels));
    }

    // These additions are explicit "off" settings: `gated` false and a FiLM point with `active`
    // false. The shape test must still accept the config.
    json passing = vorn::namfix::a2_config (8);
    passing["layers"][0]["gated"] = false;
    passing["layers"][0]["conv_pre_film"] = { { "active", false } };
    int channels = 0;
    // `matches_a2_shape` reports the width through its second argument when it accepts.
    EXPECT_TRUE (nam::wavenet::a2_fast::matches_a2_shape (passing, channels));
    EXPECT_EQ (channels, 8);
}

// Passes only when loading throws a `std::exception` whose `what()` equals `message` exactly.
void expectError (const json& model, const std::string& message)
{
    nam::ModelSpec spec;
    try
    {
        // Loading that returns normally is itself a failure.
        nam::create_dsp (model, spec, std::nullopt);
        ADD_FAILURE() << "no error, expected: " << message;
    }
    catch (const std::exception& e)
    {
        EXPECT_EQ (std::string (e.what()), message);
    }
}

// Covers weight-count errors. A general WaveNet off by one in either direction, and an A2 model
// off in either direction, must each give its own message.
TEST (WaveNet, WeightCountErrors)
{
    const json model = wavenet_model (wavenet_config ({ baseArray() }), 5);
    // `longer` has one extra weight and `shorter` one fewer than the `count` the model expects.
    json longer = model, shorter = model;
    longer["weights"].push_back (0.5);
    shorter["weights"].erase (shorter["weights"].size() - 1);
    const std::size_t count = model["weights"].size();
    expectError (longer, "Weight mismatch: assigned " + std::to_string (count) + " weights, but " + std::to_string (count + 1) + " were provided.");
    expectError (shorter, "Weight mismatch: provided " + std::to_string (count - 1) + " weights, but the model expects more.");

    const json a2 = wavenet_model (vorn::namfix::a2_config (3), 6);
    json a2Short = a2, a2Long = a2;
    // Removing the first weight leaves the A2 reader short at the end.
    a2Short["weights"].erase (0);
    a2Long["weights"].push_back (1.0);
    a2Long["weights"].push_back (1.0);
    expectError (a2Short, "A2FastModel: weight stream exhausted");
    // The two extra values are reported as 8 trailing bytes.
    expectError (a2Long, "A2FastModel: weight stream has 8 trailing bytes");
}

// Each case pairs a broken model file with the exact message it must raise. The messages,
// including their closing `!\n`, are compared character for character.
TEST (WaveNet, ConfigurationErrors)
{
    // A single weight is enough here: these config errors are raised before the weight count is
    // compared.
    auto model = [] (const json& config) { return vorn::namfix::model_file ("WaveNet", config, { 0.0f }); };
    auto arrayWith = [&] (const std::function<void (json&)>& change) { return model (withArray (change)); };
    // Gives a correct weight count, so that parsing reaches the per-layer checks listed after the
    // note below.
    auto counted = [] (const json& config) { return wavenet_model (config, 3); };
    const std::vector<std::pair<json, std::string>> cases {
        { model (json { { "layers", json::array() }, { "head_scale", 1 } }), "WaveNet config requires at least one layer array" },
        { model (json { { "layers", nullptr }, { "head_scale", 1 } }), "WaveNet config requires at least one layer array" },
        { arrayWith ([] (json& a) { a["dilations"] = json::array(); }), "LayerArrayParams: kernel_sizes must not be empty" },
        { arrayWith ([] (json& a) { a.erase ("kernel_size"); a["kernel_sizes"] = { 3, 3 }; }),
          "Layer array 0: kernel_sizes array size (2) must match dilations size (3)" },
        { arrayWith ([] (json& a) { a["kernel_sizes"] = { 3, 3, 3 }; }), "Layer array 0: only one of kernel_size (int) or kernel_sizes (array) may be provided" },
        { arrayWith ([] (json& a) { a.erase ("kernel_size"); }), "Layer array 0: either kernel_size (int) or kernel_sizes (array) must be provided" },
        { arrayWith ([] (json& a) { a.erase ("kernel_size"); a["kernel_sizes"] = 3; }), "Layer array 0: kernel_sizes must be an array" },
        { arrayWith ([] (json& a) { a["activation"] = { "Tanh" }; }), "Layer array 0: activation array size (1) must match dilations size (3)" },
        { arrayWith ([] (json& a) { a["head"] = 5; }), "Layer array 0: 'head' must be a JSON object" },
        { arrayWith ([] (json& a) { a.erase ("head_size"); }),
          "Layer array 0: expected 'head' object with out_channels, kernel_size, and bias, or legacy 'head_size' and 'head_bias'" },
        { arrayWith ([] (json& a) { a["head"] = { { "out_channels", 1 }, { "kernel_size", 0 }, { "bias", true } }; }),
          "Layer array 0: head.kernel_size must be >= 1" },
        { arrayWith ([] (json& a) { a["dilations"] = { 1, 2 }; a["gating_mode"] = { "none", "gated" }; a["secondary_activation"] = { "Tanh" }; }),
          "Layer array 0: secondary_activation array size must be at least 2" },
        { arrayWith ([] (json& a) { a["dilations"] = { 1, 2 }; a["gating_mode"] = { "none", "gated" }; a["secondary_activation"] = { "Tanh", "ReLU", "ReLU" }; }),
          "Layer array 0: secondary_activation array size (3) must match dilations size (2)" },
        { arrayWith ([] (json& a) { a["gating_mode"] = { "none" }; }), "Layer array 0: gating_mode array size (1) must match dilations size (3)" },
        { arrayWith ([] (json& a) { a["gating_mode"] = "Gated"; }), "Invalid gating_mode: Gated" },
        { arrayWith ([] (json& a) { a["layer1x1"] = { { "active", false }, { "groups", 1 } }; a["layer1x1_post_film"] = json::object(); }),
          "Layer array 0: layer1x1_post_film cannot be active when layer1x1.active is false" },
        { arrayWith ([] (json& a) { a["activation"] = "tanh"; }), "Unknown activation type: tanh" },
        { arrayWith ([] (json& a) { a["slimmable"] = { { "method", "x" } }; }), "SlimmableWavenet: unsupported slimmable method 'x'" },
        // Layer checks run once the weight count matches.
        { counted (withArray ([] (json& a) { a["channels"] = 6; a["groups_input"] = 4; })), "in_channels (6) must be divisible by numGroups (4)" },
        { counted (withArray ([] (json& a) { a["bottleneck"] = 3; a["layer1x1"] = { { "active", false }, { "groups", 1 } }; })),
          "When layer1x1.active is false, bottleneck (3) must equal channels (4)" },
        { [&] {
              json config = wavenet_config ({ baseArray() });
              config["head"] = { { "in_channels", 4 }, { "channels", 2 }, { "out_channels", 1 }, { "kernel_sizes", { 1 } }, { "activation", "Tanh" } };
              return model (config);
          }(),
          "WaveNet config: head.in_channels (4) must equal last layer's head_size (2)" },
        { [&] {
              json config = wavenet_config ({ baseArray() });
              config["head"] = { { "channels", 2 }, { "out_channels", 1 }, { "kernel_sizes", json::array() }, { "activation", "Tanh" } };
              return model (config);
          }(),
          "WaveNet config: head.kernel_sizes must be non-empty" },
        { [&] {
              json config = wavenet_config ({ wavenet_layer_array (1, 2, 4, 1, { 1 }, 2, "Tanh"), wavenet_layer_array (4, 1, 1, 1, { 1 }, 2, "Tanh") });
              config["condition_dsp"] = conditionModel();
              return model (config);
          }(),
          "condition_size of layer 1 (1) doesn't match output channels of condition DSP (2!\n" },
        { [&] {
              json config = wavenet_config ({ wavenet_layer_array (1, 1, 4, 3, { 1 }, 2, "Tanh"), wavenet_layer_array (4, 1, 2, 1, { 1 }, 2, "Tanh") });
              return model (config);
          }(),
          "channels of layer 1 (2) doesn't match head_size of preceding layer (3!\n" },
        { [&] {
              json config = wavenet_config ({ baseArray() });
              config["condition_dsp"] = conditionModel();
              config["condition_dsp"]["sample_rate"] = 44100;
              return model (config);
          }(),
          "Condition DSP expected sample rate (44100) doesn't match WaveNet expected sample rate (48000!\n" },
    };
    // `SCOPED_TRACE` uses the message, since the cases have no names.
    for (const auto& [file, message] : cases)
    {
        SCOPED_TRACE (message);
        expectError (file, message);
    }
}

// Sizes taken from a file are checked, in 64 bits, before anything is allocated.
TEST (WaveNet, AbsurdSizesAreRefusedBeforeAllocating)
{
    // Each change must be refused before any allocation. Examples: a kernel of 3e9 does not fit a
    // 32-bit int, and 40000 channels with a bottleneck of 80000 multiply to 3.2e9, above
    // 2147483647. Zero channels and a negative dilation are refused too.
    const std::vector<std::function<void (json&)>> changes {
        [] (json& a) { a["kernel_size"] = 1e8; },
        [] (json& a) { a["channels"] = 100000; },
        [] (json& a) { a["dilations"] = { 1, 1 << 30, 4 }; },
        [] (json& a) { a["kernel_size"] = 3e9; },
        [] (json& a) { a["channels"] = 0; },
        [] (json& a) { a["dilations"] = { 1, -2, 4 }; },
        [] (json& a) { a["channels"] = 40000; a["groups_input"] = 40000; a["bottleneck"] = 80000; },
    };
    for (std::size_t i = 0; i < changes.size(); ++i)
    {
        SCOPED_TRACE (i);
        nam::ModelSpec spec;
        // The 100 weights are never the right count. The size check must fire before the weight
        // count is compared.
        const json model = vorn::namfix::model_file ("WaveNet", withArray (changes[i]), std::vector<float> (100, 0.1f));
        // Only `std::runtime_error` is accepted, so a `bad_alloc` from trying to allocate would
        // fail the test.
        EXPECT_THROW (nam::create_dsp (model, spec, std::nullopt), std::runtime_error);
    }
}

// Erasing any one of these layer-array keys must make loading throw. Any `std::exception` is
// accepted.
TEST (WaveNet, MissingRequiredKeysRaiseErrors)
{
    for (const char* key : { "input_size", "condition_size", "channels", "dilations", "activation", "head_bias" })
    {
        SCOPED_TRACE (key);
        nam::ModelSpec spec;
        const json model = vorn::namfix::model_file ("WaveNet", withArray ([key] (json& a) { a.erase (key); }), { 0.0f });
        EXPECT_THROW (nam::create_dsp (model, spec, std::nullopt), std::exception);
    }
    // `head_scale` is required at the config level, not in the layer array.
    json noScale = wavenet_config ({ baseArray() });
    noScale.erase ("head_scale");
    nam::ModelSpec spec;
    EXPECT_THROW (nam::create_dsp (vorn::namfix::model_file ("WaveNet", noScale, { 0.0f }), spec, std::nullopt), std::exception);
}

// Checks that a prewarmed model matches one that was settled by hand. This must hold both on the
// first `Reset`, which runs the prewarm, and on later ones, which restore the saved state.
TEST (WaveNet, PrewarmSettlesOnceAndRestoresAfterwards)
{
    const json model = wavenet_model (wavenet_config ({ baseArray() }), 11);
    nam::ModelSpec spec;
    auto prewarmed = nam::create_dsp (model, spec, std::nullopt);
    // 15 frames: one plus twice the sum of the base array's dilations, 1 + 2 + 4.
    EXPECT_EQ (prewarmed->PrewarmSamples(), 1 + 2 * (1 + 2 + 4));

    // A model that has run its receptive field of silence is the settled state.
    auto settled = nam::create_dsp (model, spec, false);
    settled->SetPrewarmOnReset (false);
    settled->Reset (48000.0, 16);
    // Feeding exactly `PrewarmSamples()` zeros by hand gives the state that prewarm should reach.
    process_in_blocks (*settled, Signal (1, std::vector<double> (static_cast<std::size_t> (settled->PrewarmSamples()), 0.0)), { 16 });

    const Signal input = random_signal (1, 200, 12);
    const Signal expected = process_in_blocks (*settled, input, { 16 });
    // The block size of 16 matches `settled`'s, so both models see the same block boundaries.
    prewarmed->Reset (48000.0, 16); // first prewarm runs the model
    EXPECT_LT (max_difference (process_in_blocks (*prewarmed, input, { 16 }), expected), 1e-6);
    // A different maximum block size on the second `Reset` shows that restoring snapshots does not
    // depend on the block size used to take them.
    prewarmed->Reset (48000.0, 32); // later ones restore the snapshots
    EXPECT_LT (max_difference (process_in_blocks (*prewarmed, input, { 32 }), expected), 1e-6);
}

TEST (WaveNet, CompositeConditionModelIsSizedThroughItsTree)
{
    // A condition model whose own children are only sized by a full Reset.
    json sequential = vorn::namfix::model_file ("Sequential", json { { "models", { conditionModel() } } }, {});
    // The main array's condition size of 2 matches the condition model's two outputs. Wrapping
    // that model in `Sequential` keeps the two outputs.
    json config = wavenet_config ({ wavenet_layer_array (1, 2, 4, 1, { 1, 2 }, 3, "Tanh") });
    // Wrapping in `Sequential` with an empty weight list means the inner model brings its own
    // weights.
    config["condition_dsp"] = sequential;
    const json model = wavenet_model (config, 21);
    json direct = config;
    direct["condition_dsp"] = conditionModel();
    // Same weights, with only the condition model's wrapper removed. Any difference must come from
    // how the nested tree is sized.
    json directModel = model;
    directModel["config"] = direct;

    auto nested = build (model);
    auto plain = build (directModel);
    const Signal input = random_signal (1, 600, 22);
    // The tolerance of 1e-7 is tighter than the reference tolerance, because both sides use the
    // same float arithmetic.
    EXPECT_LT (max_difference (process_in_blocks (*nested, input, kBlocks), process_in_blocks (*plain, input, kBlocks)), 1e-7);
}
} // namespace
