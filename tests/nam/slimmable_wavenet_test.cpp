/*
 * Tests the slimmable WaveNet. At full size it must match the plain WaveNet exactly; smaller sizes
 * are staged by SetSlimmableSize and take over at the next processed block. A hand-sliced network
 * fixes which weights a cut keeps, size boundaries map a size to per-array channel counts, and
 * malformed slimmable blocks are refused with exact messages. The helpers build configs, count
 * weights from the config with its slimmable blocks removed, and prepare a model with a Reset and
 * prewarm off.
 */
#include "families_fixtures.h"

#include "nam/slimmable_wavenet/slimmable_wavenet.h"
#include "nam/wavenet/config.h"
#include "nam/wavenet/wavenet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace
{
using namespace families;
using nam::slimmable_wavenet::SlimmableWavenet;

// An empty list leaves out kwargs. SizeBoundariesAndChoices shows this then allows every count up
// to the full channel count.
json slimmable (std::vector<int> allowed)
{
    json block = { { "method", "slice_channels_uniform" } };
    if (! allowed.empty())
        block["kwargs"] = { { "allowed_channels", allowed } };
    return block;
}

// Two layers with dilations 1 and 2 and kernel 2, plus a 1x1 head with bias and headSize outputs.
json layerArray (int input, int channels, int headSize)
{
    return { { "input_size", input },
             { "condition_size", 1 },
             { "channels", channels },
             { "kernel_size", 2 },
             { "dilations", { 1, 2 } },
             { "activation", "Tanh" },
             { "head", { { "out_channels", headSize }, { "kernel_size", 1 }, { "bias", true } } } };
}

// Two arrays; the first gated with a head 1x1, the second with a FiLM, so that the
// slicing walks every kind of block.
json richConfig (json slim0, json slim1)
{
    // Array 0 takes 1 input with 4 channels; array 1 takes 4 inputs with 2 channels.
    json a0 = layerArray (1, 4, 2);
    a0["gating_mode"] = "gated";
    a0["head1x1"] = { { "active", true }, { "out_channels", 3 }, { "groups", 1 } };
    json a1 = layerArray (4, 2, 1);
    a1["conv_pre_film"] = json::object();
    a1["activation_post_film"] = { { "shift", false } };
    if (! slim0.is_null())
        a0["slimmable"] = slim0;
    if (! slim1.is_null())
        a1["slimmable"] = slim1;
    return { { "layers", { a0, a1 } }, { "head_scale", 0.5 } };
}

// Slimmable blocks are dropped before counting, so the slimmable model reads the same number of
// weights as the plain network.
size_t weightCount (const json& config)
{
    json plain = config;
    for (auto& array : plain["layers"])
        array.erase ("slimmable");
    const auto parsed = nam::wavenet::parse_wavenet_config (plain, 48000.0);
    return static_cast<size_t> (nam::wavenet::WaveNet::CountWeights (parsed.layer_array_params, std::nullopt));
}

std::unique_ptr<nam::DSP> ready (std::unique_ptr<nam::DSP> model)
{
    model->SetPrewarmOnReset (false);
    model->Reset (48000.0, kMaxBlock);
    return model;
}

TEST (SlimmableWavenet, FullSizeEqualsThePlainWaveNet)
{
    const json config = richConfig (slimmable ({ 2, 4 }), slimmable ({}));
    json plainConfig = config;
    for (auto& array : plainConfig["layers"])
        array.erase ("slimmable");
    const auto weights = randomWeights (weightCount (config), 60, 0.3f);

    const auto input = randomSignal (1, 1500, 61);
    // Fresh models are built for each block size so that no history carries between runs, and the
    // outputs must match with zero difference.
    for (const int block : blockSizes())
    {
        auto slim = ready (build (modelFile ("WaveNet", config, weights)));
        ASSERT_NE (dynamic_cast<SlimmableWavenet*> (slim.get()), nullptr);
        auto plain = ready (build (modelFile ("WaveNet", plainConfig, weights)));
        ASSERT_EQ (dynamic_cast<SlimmableWavenet*> (plain.get()), nullptr);
        EXPECT_EQ (maxDifference (runInBlocks (*slim, input, block), runInBlocks (*plain, input, block)), 0.0) << "block " << block;
    }
}

TEST (SlimmableWavenet, SmallerNetworksAreStagedSizedAndTakenOver)
{
    // Only array 0 is slimmable, so array 1 stays at 2 channels in every CurrentChannels result.
    const json config = richConfig (slimmable ({ 2, 4 }), nullptr);
    const auto weights = randomWeights (weightCount (config), 62, 0.3f);
    auto model = ready (build (modelFile ("WaveNet", config, weights)));
    auto& slim = dynamic_cast<SlimmableWavenet&> (*model);
    const auto input = randomSignal (1, kMaxBlock, 63);

    const auto full = runInBlocks (*model, input, kMaxBlock);
    EXPECT_EQ (slim.CurrentChannels(), (std::vector<int> { 4, 2 }));

    // Staged after Reset, the smaller network arrives sized for the full block.
    slim.SetSlimmableSize (0.0);
    // SetSlimmableSize only stages the smaller network; the counts change after the next processed
    // block.
    EXPECT_EQ (slim.CurrentChannels(), (std::vector<int> { 4, 2 }));
    const auto small = runInBlocks (*model, input, kMaxBlock);
    EXPECT_EQ (slim.CurrentChannels(), (std::vector<int> { 2, 2 }));
    EXPECT_GT (maxDifference (small, full), 1e-6);
    for (const double y : small[0])
        ASSERT_TRUE (std::isfinite (y));

    // Asking for the running counts while another network waits drops the waiting one.
    slim.SetSlimmableSize (1.0);
    // Staging 1.0 and then 0.0 ends on the running counts {2, 2}, so the staged full network is
    // dropped and nothing changes.
    slim.SetSlimmableSize (0.0);
    runInBlocks (*model, input, kMaxBlock);
    EXPECT_EQ (slim.CurrentChannels(), (std::vector<int> { 2, 2 }));
}

// Sized without a Reset (by SetMaxBufferSize, as a chain does, or by a prewarm), the
// model must hand that size to a smaller network it builds afterwards.
TEST (SlimmableWavenet, NetworkStagedAfterSizingWithoutResetIsSized)
{
    const json config = richConfig (slimmable ({ 2, 4 }), nullptr);
    const auto weights = randomWeights (weightCount (config), 64, 0.3f);
    const auto input = randomSignal (1, kMaxBlock, 65);

    // Each pass uses a fresh model that was never Reset and is sized by only one of the two
    // routes.
    for (const bool byPrewarm : { false, true })
    {
        auto model = build (modelFile ("WaveNet", config, weights));
        auto& slim = dynamic_cast<SlimmableWavenet&> (*model);
        if (byPrewarm)
            model->Prewarm(); // sizes for 4096 frames, as every model's prewarm does
        else
            model->SetMaxBufferSize (kMaxBlock);

        slim.SetSlimmableSize (0.0);
        const auto small = runInBlocks (*model, input, kMaxBlock);
        EXPECT_EQ (slim.CurrentChannels(), (std::vector<int> { 2, 2 })) << byPrewarm;
        for (const double y : small[0])
            ASSERT_TRUE (std::isfinite (y)) << byPrewarm;
    }
}

// The slice of a one-layer network written out by hand: two channels cut to one keep
// the leading row and column of every block (all taps of a kept convolution pair).
TEST (SlimmableWavenet, SliceKeepsTheLeadingRowsAndColumns)
{
    json array = layerArray (1, 2, 1);
    array["dilations"] = { 1 };
    json config = { { "layers", { array } }, { "head_scale", 1.0 } };
    // rechannel r0 r1 | conv (row, column, tap) 2..9, biases 10 11 | mixin 12 13 |
    // layer1x1 14..17, biases 18 19 | head 20 21, bias 22 | head scale 23
    ASSERT_EQ (weightCount (config), 24u);
    const auto full = randomWeights (24, 69, 0.4f);
    std::vector<float> kept;
    // With weights ordered row, column, tap, indices 2 and 3 are both taps of row 0 / column 0.
    // Likewise 12, 14 and 20 are the first column of the mixin, the 1x1 and the head, and 10, 18
    // and 22 are the kept biases.
    for (const int index : { 0, 2, 3, 10, 12, 14, 18, 20, 22, 23 })
        kept.push_back (full[static_cast<size_t> (index)]);

    json small = layerArray (1, 1, 1);
    small["dilations"] = { 1 };
    auto expected = ready (build (modelFile ("WaveNet", { { "layers", { small } }, { "head_scale", 1.0 } }, kept)));

    config["layers"][0]["slimmable"] = slimmable ({ 1, 2 });
    auto model = ready (build (modelFile ("WaveNet", config, full)));
    dynamic_cast<SlimmableWavenet&> (*model).SetSlimmableSize (0.0);
    const auto input = randomSignal (1, 300, 70);
    // The sliced model must reproduce the hand-built one-channel network exactly.
    EXPECT_EQ (maxDifference (runInBlocks (*model, input, 64), runInBlocks (*expected, input, 64)), 0.0);
    EXPECT_EQ (dynamic_cast<SlimmableWavenet&> (*model).CurrentChannels(), std::vector<int> { 1 });
}

TEST (SlimmableWavenet, SizeBoundariesAndChoices)
{
    json config = { { "layers", { layerArray (1, 16, 16), layerArray (16, 16, 1) } }, { "head_scale", 1.0 } };
    config["layers"][0]["slimmable"] = slimmable ({ 2, 4, 8, 16 });
    config["layers"][1]["slimmable"] = slimmable ({ 8, 16 });
    auto model = ready (build (modelFile ("WaveNet", config, randomWeights (weightCount (config), 64, 0.1f))));
    auto& slim = dynamic_cast<SlimmableWavenet&> (*model);
    // Array 0's four choices cut at quarters and array 1's two choices cut at 0.5; the boundaries
    // are the union of those cuts.
    EXPECT_EQ (slim.GetSizeBoundaries(), (std::vector<double> { 0.25, 0.5, 0.75 }));

    const struct
    {
        double size;
        std::vector<int> counts;
    } choices[] = { { 0.0, { 2, 8 } }, { 0.5, { 8, 16 } }, { 0.3, { 4, 8 } }, { 1.0, { 16, 16 } } };
    const auto input = randomSignal (1, 64, 65);
    for (const auto& choice : choices)
    {
        slim.SetSlimmableSize (choice.size);
        runInBlocks (*model, input, 64);
        EXPECT_EQ (slim.CurrentChannels(), choice.counts) << choice.size;
    }

    // Without kwargs the list is every count up to the full one.
    json implicitList = config;
    implicitList["layers"][0]["slimmable"] = { { "method", "slice_channels_uniform" } };
    implicitList["layers"][1].erase ("slimmable");
    auto implicitModel = build (modelFile ("WaveNet", implicitList, randomWeights (weightCount (implicitList), 66, 0.1f)));
    // Sixteen implicit counts on array 0 give 15 boundaries; array 1 is no longer slimmable.
    EXPECT_EQ (dynamic_cast<SlimmableWavenet&> (*implicitModel).GetSizeBoundaries().size(), 15u);
}

TEST (SlimmableWavenet, RefusesBadFiles)
{
    const struct
    {
        json config;
        const char* message;
    } cases[] = {
        { richConfig (slimmable ({ 4, 4, 4 }), nullptr), "SlimmableWavenet: allowed_channels must be sorted ascending" },
        { richConfig (slimmable ({ 1, 2 }), nullptr),
          "SlimmableWavenet: last allowed_channels entry must equal the full channel count for that array" },
        { richConfig ({ { "method", "slice_rows" } }, nullptr), "SlimmableWavenet: unsupported slimmable method 'slice_rows'" },
    };
    // Each bad slimmable block must throw std::runtime_error with exactly its listed message.
    for (const auto& c : cases)
    {
        try
        {
            build (modelFile ("WaveNet", c.config, randomWeights (weightCount (c.config), 67)));
            ADD_FAILURE() << c.message;
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ (e.what(), c.message);
        }
    }

    json headed = richConfig (slimmable ({ 2, 4 }), nullptr);
    headed["head"] = { { "channels", 2 }, { "out_channels", 1 }, { "kernel_sizes", { 1 } }, { "activation", "Tanh" } };
    try
    {
        // The weights supplied are the plain count plus three for the added head, so the failure
        // comes from the post-stack head and not from the weight count.
        build (modelFile ("WaveNet", headed, randomWeights (weightCount (richConfig (nullptr, nullptr)) + 3, 68)));
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "SlimmableWavenet: post-stack head is not supported");
    }
}
} // namespace
