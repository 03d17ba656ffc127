// Mutated Linear, ConvNet, LSTM, Sequential and slimmable files: each one must either
// be refused with an exception or build a model that resets and processes safely.
// Run in the AddressSanitizer tree, where an out-of-bounds access fails the test.

#include "families_fixtures.h"
#include "json_damage.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>

namespace
{
using namespace families;

std::vector<json> seeds()
{
    ConvNetShape convnet;
    LstmShape lstm;
    lstm.layers = 2;
    const json linear = modelFile ("Linear", { { "receptive_field", 200 }, { "bias", true }, { "implementation", "fft" } },
                                   randomWeights (201, 1));
    const json convnetFile = modelFile ("ConvNet", convnet.config(), randomWeights (convnet.weightCount(), 2));
    const json lstmFile = modelFile ("LSTM", lstm.config(), randomWeights (lstm.weightCount(), 3));
    json slimArray = { { "input_size", 1 }, { "condition_size", 1 }, { "channels", 4 }, { "kernel_size", 2 }, { "dilations", { 1, 2 } },
                       { "activation", "Tanh" }, { "head_size", 1 }, { "head_bias", true },
                       { "slimmable", { { "method", "slice_channels_uniform" }, { "kwargs", { { "allowed_channels", { 2, 4 } } } } } } };
    // rechannel 4, per layer conv 36 + mixin 4 + 1x1 20, head 5, head scale 1
    const json slim = modelFile ("WaveNet", { { "layers", { slimArray } }, { "head_scale", 1.0 } }, randomWeights (4 + 2 * 60 + 5 + 1, 4));
    return {
        linear,
        convnetFile,
        lstmFile,
        slim,
        modelFile ("Sequential", { { "models", { linear, convnetFile } } }, {}),
        modelFile ("SlimmableContainer", { { "submodels", { { { "max_value", 0.5 }, { "model", lstmFile } }, { { "max_value", 1.0 }, { "model", linear } } } } }, {}),
    };
}

const json kOddValues[] = { -1, 0, 1, 3, 65537, INT_MAX, -2147483648LL, 1e12, 2.5, -0.0, true, "x", nullptr, json::array(), json::object(),
                            json::array ({ 1, 2 }) };

// Picks a random value anywhere inside the document (configs, nested models, weights).
json* randomNode (json& node, std::mt19937& rng, int depth = 0)
{
    if (depth > 6 || ! (node.is_object() || node.is_array()) || node.empty() || rng() % 4 == 0)
        return &node;
    auto pick = rng() % node.size();
    auto it = node.begin();
    std::advance (it, static_cast<long> (pick));
    return randomNode (*it, rng, depth + 1);
}

void mutate (json& model, std::mt19937& rng)
{
    json* node = randomNode (model, rng);
    switch (rng() % 4)
    {
        case 0: *node = kOddValues[rng() % std::size (kOddValues)]; break;
        case 1:
            if (node->is_object() && ! node->empty())
            {
                auto it = node->begin();
                std::advance (it, static_cast<long> (rng() % node->size()));
                node->erase (it);
            }
            break;
        case 2:
            if (node->is_array() && ! node->empty())
                node->erase (node->size() - 1);
            break;
        default:
            if (node->is_array())
                node->push_back (0.25);
            break;
    }
}

// Builds the model and runs the input through it in two block sizes (and a prewarm
// when asked); false when the build refuses it.
bool buildAndRun (const json& model, const std::vector<double>& input, bool prewarm)
{
    try
    {
        auto dsp = build (model);
        dsp->SetPrewarmOnReset (false);
        dsp->Reset (48000.0, 64);
        Signal channels (static_cast<size_t> (dsp->NumInputChannels()), input);
        runInBlocks (*dsp, channels, 64);
        runInBlocks (*dsp, channels, 7);
        if (prewarm)
            dsp->Prewarm();
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

TEST (FamiliesFuzz, MutatedFilesAreRefusedOrRunSafely)
{
    std::mt19937 rng (1234);
    int built = 0, refused = 0;
    const auto originals = seeds();
    const auto input = randomSignal (1, 200, 5);
    for (int round = 0; round < 400; ++round)
    {
        json model = originals[static_cast<size_t> (round) % originals.size()];
        const int mutations = 1 + static_cast<int> (rng() % 3);
        for (int m = 0; m < mutations; ++m)
            mutate (model, rng);
        (buildAndRun (model, input[0], true) ? built : refused)++;
    }
    // Both outcomes must occur, or the mutations are not reaching the parsers.
    EXPECT_GT (built, 20);
    EXPECT_GT (refused, 20);
}
// Damaged at the JSON level (weights cut, keys dropped or retyped, sizes changed), so
// that every copy parses and reaches the builders, nested models included.
TEST (FamiliesFuzz, DamagedFilesAreRefusedOrRunSafely)
{
    int built = 0, refused = 0;
    const auto input = randomSignal (1, 100, 6);
    for (const auto& seed : seeds())
        vorn::namtest::forEachDamagedCopy (seed, [&] (const json& model) { (buildAndRun (model, input[0], false) ? built : refused)++; });
    EXPECT_GT (built, 50);
    EXPECT_GT (refused, 500);
}
} // namespace
