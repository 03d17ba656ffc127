/*
 * Checks the two composite families, Sequential chains and slimmable containers, by building them
 * from model files made in code and comparing them with their children run alone. It also checks
 * that malformed files are refused with exact error messages. The Sequential tests chain Linear,
 * ConvNet and LSTM children and cover channel and sample-rate agreement, the block-size limit,
 * prewarm sizing and saturation. The container tests check which submodel a size selects. A last
 * test builds every family through the shared fixture generator, so its weight counts stay in step
 * with what the loaders consume.
 */
#include "families_fixtures.h"

#include "nam/container/container.h"
#include "nam/sequential/sequential.h"

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>

namespace
{
using namespace families;

// Passes only when fn throws std::runtime_error whose what() equals message exactly; a normal
// return records a failure, and any other exception type propagates out of the test.
template <typename Fn>
void expectRuntimeError (Fn&& fn, const std::string& message)
{
    try
    {
        fn();
        ADD_FAILURE() << "expected: " << message;
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ (std::string (e.what()), message);
    }
}

// Linear child with no bias. When in and out differ there is one response per path, so taps times
// max(in, out) weights are needed: linearChild (1, 2, 1) takes 8 x 2 = 16 values, while equal
// counts share one response of 8.
json linearChild (int in, int out, unsigned seed, double rate = 48000.0, int taps = 8)
{
    const int responses = in == out ? 1 : std::max (in, out);
    json config = { { "receptive_field", taps }, { "bias", false }, { "in_channels", in }, { "out_channels", out } };
    return modelFile ("Linear", config, randomWeights (static_cast<size_t> (taps * responses), seed), rate);
}

json convnetChild (unsigned seed)
{
    ConvNetShape shape;
    return modelFile ("ConvNet", shape.config(), randomWeights (shape.weightCount(), seed));
}

json lstmChild (unsigned seed, double rate = 48000.0)
{
    LstmShape shape;
    return modelFile ("LSTM", shape.config(), randomWeights (shape.weightCount(), seed), rate);
}

// A rate of -1 leaves sample_rate out of the file, so the chain's rate has to come from its
// children; the top-level weight list is empty.
json chain (std::vector<json> children, double rate = -1.0)
{
    return modelFile ("Sequential", { { "models", children } }, {}, rate);
}

// --- Sequential --------------------------------------------------------------------

TEST (Sequential, EqualsTheCompositionOfItsChildren)
{
    // Channel counts chain 1 to 2, 2 to 1, then 1 to 1 twice, so the whole sequence is mono in and
    // mono out.
    const std::vector<json> children { linearChild (1, 2, 1), linearChild (2, 1, 2), convnetChild (3), lstmChild (4) };
    const auto input = randomSignal (1, 1200, 5);

    for (const int block : blockSizes())
    {
        // A fresh sequence and fresh children are built for each block size so no state carries
        // over between sizes; prewarm is off on both sides so both start untouched and must agree
        // bit for bit.
        auto sequence = build (chain (children));
        sequence->SetPrewarmOnReset (false);
        sequence->Reset (48000.0, kMaxBlock);
        EXPECT_EQ (sequence->NumInputChannels(), 1);
        EXPECT_EQ (sequence->NumOutputChannels(), 1);

        auto signal = input;
        for (const auto& child : children)
        {
            auto model = build (child);
            model->SetPrewarmOnReset (false);
            model->Reset (48000.0, kMaxBlock);
            // Each child's whole output becomes the next child's input, which is the composition
            // the chain must reproduce.
            signal = runInBlocks (*model, signal, block);
        }
        EXPECT_EQ (maxDifference (runInBlocks (*sequence, input, block), signal), 0.0) << "block " << block;
    }
}

TEST (Sequential, RefusesBadChains)
{
    // The first child outputs 1 channel but the second expects 2.
    expectRuntimeError ([] { build (chain ({ linearChild (1, 1, 1), linearChild (2, 2, 2) })); },
                        "SequentialModel: channel mismatch between submodels 0 and 1 (1 output channels versus 2 input channels)");
    expectRuntimeError ([] { build (chain ({ lstmChild (1, 48000.0), lstmChild (2, 44100.0) })); },
                        "SequentialModel: submodel sample rate mismatch (expected 48000, got 44100)");
    expectRuntimeError ([] { build (chain ({})); }, "Sequential: 'models' must be a non-empty array");
    expectRuntimeError ([] { build (modelFile ("Sequential", { { "chain", json::array() } }, {})); },
                        "Sequential: config must contain a 'models' array");
    // A child without weights is refused even though its version, architecture and config are
    // present.
    json incomplete = lstmChild (1);
    incomplete.erase ("weights");
    expectRuntimeError ([&] { build (chain ({ incomplete })); },
                        "Sequential: each child must be a complete NAM model with version, architecture, config, and weights");
    // A single top-level weight is refused even when every child is valid.
    expectRuntimeError ([] { build (modelFile ("Sequential", { { "models", { lstmChild (1) } } }, { 1.0f })); },
                        "Sequential: top-level weights must be empty; weights belong to the child models");

    // The chain takes the first known child rate when the file names none.
    EXPECT_EQ (build (chain ({ lstmChild (1, -1.0), lstmChild (2, 48000.0) }))->GetExpectedSampleRate(), 48000.0);
}

TEST (Sequential, RefusesBlocksAboveTheResetSize)
{
    auto sequence = build (chain ({ lstmChild (1) }));
    sequence->SetPrewarmOnReset (false);
    // Reset with 512 sets the largest block Process accepts: 513 frames in one call exceed it,
    // while the same 513 frames as blocks of 512 and 1 pass.
    sequence->Reset (48000.0, 512);
    const auto input = randomSignal (1, 513, 1);
    EXPECT_THROW (runInBlocks (*sequence, input, 513), std::runtime_error);
    EXPECT_NO_THROW (runInBlocks (*sequence, input, 512));
}

// A chain prewarmed before any Reset sizes itself for 4096 frames; its children must
// be sized with it (they used to run unsized and write out of bounds).
TEST (Sequential, PrewarmBeforeResetSizesTheWholeTree)
{
    // The container nests a ConvNet one level deeper and the Linear child has 3000 taps, so sizing
    // must reach grandchildren as well as children.
    const json container = modelFile ("SlimmableContainer", { { "submodels", { { { "max_value", 1.0 }, { "model", convnetChild (2) } } } } }, {});
    auto sequence = build (chain ({ convnetChild (1), container, linearChild (1, 1, 3, 48000.0, 3000) }));
    sequence->Prewarm();
    EXPECT_EQ (sequence->max_buffer_size, 4096);
    // Reference dynamic_cast, which throws std::bad_cast if the built model is not a
    // SequentialModel.
    auto& seq = dynamic_cast<nam::sequential::SequentialModel&> (*sequence);
    for (size_t i = 0; i < seq.NumChildren(); ++i)
        EXPECT_EQ (seq.Child (i).max_buffer_size, 4096) << i;
    // A full 4096-frame block must run through every child once they are sized.
    EXPECT_NO_THROW (runInBlocks (*sequence, randomSignal (1, 4096, 4), 4096));
}

// Test double whose PrewarmSamples returns the given count and whose Reset always throws, so the
// chain's prewarm total and its failure path can be observed without a real model.
class FixedPrewarm : public nam::DSP
{
public:
    explicit FixedPrewarm (int samples_) : DSP (1, 1, -1.0), samples (samples_) {}
    int PrewarmSamples() override { return samples; }
    void Reset (double, int) override { throw std::runtime_error ("child reset failed"); }
    int samples;
};

TEST (Sequential, PrewarmSamplesSaturateAndFlagsSurviveAFailedReset)
{
    std::vector<std::unique_ptr<nam::DSP>> children;
    // INT_MAX - 5 plus 100 would overflow int, and the chain's total must clamp at INT_MAX;
    // reaching INT_MAX means the second child's 100 is counted although its own flag is off.
    children.push_back (std::make_unique<FixedPrewarm> (INT_MAX - 5));
    children.push_back (std::make_unique<FixedPrewarm> (100));
    children[0]->SetPrewarmOnReset (true);
    children[1]->SetPrewarmOnReset (false);
    nam::sequential::SequentialModel sequence (std::move (children), -1.0);
    EXPECT_EQ (sequence.PrewarmSamples(), INT_MAX);

    // Reset throws from a child; afterwards each child's prewarm flag must still hold the value
    // set above, true for child 0 and false for child 1.
    EXPECT_THROW (sequence.Reset (48000.0, 64), std::runtime_error);
    EXPECT_TRUE (sequence.Child (0).GetPrewarmOnReset());
    EXPECT_FALSE (sequence.Child (1).GetPrewarmOnReset());
}

// --- Slimmable container -----------------------------------------------------------

json container (std::vector<double> maxValues, double rate = -1.0, std::vector<double> childRates = {})
{
    // One LSTM submodel per max value, seeded 1, 2, and so on; a child takes its rate from
    // childRates when one is given at its index and 48000 otherwise.
    json submodels = json::array();
    for (size_t i = 0; i < maxValues.size(); ++i)
        submodels.push_back ({ { "max_value", maxValues[i] }, { "model", lstmChild (static_cast<unsigned> (i + 1), i < childRates.size() ? childRates[i] : 48000.0) } });
    return modelFile ("SlimmableContainer", { { "submodels", submodels } }, {}, rate);
}

TEST (SlimmableContainer, SizeChoosesTheSubmodel)
{
    // Before any size is set, the last and largest submodel is active; the boundaries are the max
    // values without the final one.
    auto model = build (container ({ 0.3, 0.6, 1.0 }));
    auto& slim = dynamic_cast<nam::container::ContainerModel&> (*model);
    EXPECT_EQ (slim.ActiveIndex(), 2u);
    EXPECT_EQ (slim.GetSizeBoundaries(), (std::vector<double> { 0.3, 0.6 }));

    // A size below a boundary picks that submodel and a size equal to it moves on to the next:
    // 0.29 gives 0 and 0.3 gives 1, while 0.99 and 7.0 both give the last index, 2.
    const struct
    {
        double size;
        size_t index;
    } cases[] = { { 0.0, 0 }, { 0.29, 0 }, { 0.3, 1 }, { 0.99, 2 }, { 1.0, 2 }, { 7.0, 2 } };
    for (const auto& c : cases)
    {
        slim.SetSlimmableSize (c.size);
        EXPECT_EQ (slim.ActiveIndex(), c.index) << c.size;
    }

    // The chosen submodel runs what the container is given, sized by its Reset.
    model = build (container ({ 0.3, 0.6, 1.0 }));
    model->SetPrewarmOnReset (false);
    model->Reset (48000.0, 256);
    dynamic_cast<nam::container::ContainerModel&> (*model).SetSlimmableSize (0.0);
    // Submodel 0 is the LSTM seeded 1, so a standalone LSTM with that seed and the same Reset must
    // match the container exactly.
    auto alone = build (lstmChild (1));
    alone->SetPrewarmOnReset (false);
    alone->Reset (48000.0, 256);
    const auto input = randomSignal (1, 600, 9);
    EXPECT_EQ (maxDifference (runInBlocks (*model, input, 256), runInBlocks (*alone, input, 256)), 0.0);
}

TEST (SlimmableContainer, RefusesBadFiles)
{
    // Equal max values count as unsorted, so ascending here means strictly increasing.
    expectRuntimeError ([] { build (container ({ 0.5, 0.5 })); }, "ContainerModel: submodels must be sorted by ascending max_value");
    // The largest max value must reach 1.0 so that every size up to full scale has a submodel.
    expectRuntimeError ([] { build (container ({ 0.2, 0.9 })); }, "ContainerModel: last submodel max_value must be >= 1.0");
    // An object and an empty array are refused with the same message.
    expectRuntimeError ([] { build (modelFile ("SlimmableContainer", { { "submodels", json::object() } }, {})); },
                        "SlimmableContainer: 'submodels' must be a non-empty array");
    expectRuntimeError ([] { build (modelFile ("SlimmableContainer", { { "submodels", json::array() } }, {})); },
                        "SlimmableContainer: 'submodels' must be a non-empty array");
    // With its own rate of 48000, the container refuses a child at 44100.
    expectRuntimeError ([] { build (container ({ 0.5, 1.0 }, 48000.0, { 48000.0, 44100.0 })); },
                        "ContainerModel: submodel sample rate mismatch (expected 48000, got 44100)");
    // A 1-in, 2-out Linear child is refused, since a container accepts only submodels with one
    // input and one output.
    expectRuntimeError (
        [] { build (modelFile ("SlimmableContainer", { { "submodels", { { { "max_value", 1.0 }, { "model", linearChild (1, 2, 1) } } } } }, {})); },
        "ContainerModel: every submodel must have one input and one output channel");

    // Without a rate of its own the container accepts differing submodels and stays unknown.
    EXPECT_EQ (build (container ({ 0.5, 1.0 }, -1.0, { 48000.0, 44100.0 }))->GetExpectedSampleRate(), -1.0);
}
} // namespace

#include "nam_fixtures.h"

namespace
{
// The fixture generator's weight counts must match what each family consumes.
TEST (FixtureGenerator, BuildsEveryFamily)
{
    namespace fx = vorn::namfix;
    // One file per configuration, each given random weights with seed 7; the final Sequential
    // nests the ConvNet and LSTM models at indices 2 and 3, so generated files must also work as
    // children.
    const std::pair<const char*, json> files[] = {
        { "Linear", fx::linear_config (100, true, "auto", 1, 2) },
        { "Linear", fx::linear_config (3000, false, "fft") },
        { "ConvNet", fx::convnet_config (8, { 1, 2, 4 }) },
        { "LSTM", fx::lstm_config (2, 8) },
    };
    std::vector<json> models;
    for (const auto& [architecture, config] : files)
    {
        models.push_back (fx::random_model (architecture, config, 7));
        EXPECT_NO_THROW (families::build (models.back())) << architecture << " " << config.dump();
    }
    EXPECT_NO_THROW (families::build (fx::random_model ("Sequential", { { "models", { models[2], models[3] } } }, 8)));
}
} // namespace
