/*
 * Checks ConvNet and LSTM models against the double-precision reference loops in the fixtures at
 * every block size. It pins their weight counts and prewarm lengths, and checks the exact refusals
 * for damaged or malformed files. Every model compared with a reference is built, reset to 48000
 * Hz and the largest block with prewarm off, so model and reference start from the same state.
 */
#include "families_fixtures.h"

#include "nam/convnet/convnet.h"
#include "nam/lstm/lstm.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{
using namespace families;

// Prewarm is switched off before Reset so that Reset does not run the model ahead; the first
// processed sample then sees the same starting state as the reference loops.
std::unique_ptr<nam::DSP> buildUnprewarmed (const json& model)
{
    auto dsp = build (model);
    dsp->SetPrewarmOnReset (false);
    dsp->Reset (48000.0, kMaxBlock);
    return dsp;
}

// Passes only when fn throws std::runtime_error with exactly this text; a normal return adds a
// failure, and other exception types escape the test.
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

// --- ConvNet -----------------------------------------------------------------------

TEST (ConvNet, MatchesReferenceAtEveryBlockSize)
{
    // Four shapes: the default, one with batch norm, one with two outputs and ReLU, and one with
    // two inputs, three channels and dilations that do not increase.
    ConvNetShape shapes[4];
    shapes[1].batchnorm = true;
    shapes[2].outChannels = 2;
    shapes[2].activation = "ReLU";
    shapes[3].inChannels = 2;
    shapes[3].channels = 3;
    shapes[3].dilations = { 3, 1, 8 };

    unsigned seed = 20;
    for (const auto& shape : shapes)
    {
        // Seeds run 21, 22, 23 and on, so each shape gets its own weights and its own input.
        auto weights = randomWeights (shape.weightCount(), ++seed);
        if (shape.batchnorm) // running variances must stay positive
            for (auto& w : weights)
                w = std::abs (w) + 0.1f;
        const auto input = randomSignal (shape.inChannels, 1500, ++seed);
        const auto expected = referenceConvNet (input, shape, weights);
        for (const int block : blockSizes())
        {
            auto model = buildUnprewarmed (modelFile ("ConvNet", shape.config(), weights));
            // The model works in float while the reference uses double, so agreement is required
            // to 1e-5 rather than exactly.
            EXPECT_LT (maxDifference (runInBlocks (*model, input, block), expected), 1e-5)
                << "batchnorm " << shape.batchnorm << " out " << shape.outChannels << " block " << block;
        }
    }
}

TEST (ConvNet, WeightCountsAndPrewarm)
{
    ConvNetShape shape;
    shape.channels = 8;
    // With 8 channels, one input and one output, layer 0 has 8 x 1 x 2 taps + 8 biases = 24,
    // layers 1 and 2 have 8 x 8 x 2 + 8 = 136 each, and the head has 8 + 1, for 305 in total.
    EXPECT_EQ (shape.weightCount(), 305u);
    auto model = build (modelFile ("ConvNet", shape.config(), randomWeights (305, 1)));
    // Prewarm is 8 samples while the Buffer base reports a receptive field of 4; the reference
    // dynamic_cast throws std::bad_cast if the ConvNet is not a Buffer.
    EXPECT_EQ (model->PrewarmSamples(), 8);
    EXPECT_EQ (dynamic_cast<nam::Buffer&> (*model).receptive_field, 4);

    shape.batchnorm = true;
    auto weights = randomWeights (shape.weightCount(), 1);
    for (auto& w : weights) // running variances must stay positive
        w = std::abs (w) + 0.1f;
    EXPECT_NO_THROW (build (modelFile ("ConvNet", shape.config(), weights)));
}

// A folded batch norm divides by sqrt (variance + epsilon): a sum that is not positive
// would give NaN from the first sample on, so the file is refused as damaged.
TEST (ConvNet, RefusesBatchNormWithoutPositiveVariance)
{
    ConvNetShape shape;
    shape.batchnorm = true;
    // Layer 0: its taps (one input channel, kernel 2), then mean, variance, gamma and
    // beta per channel, then epsilon.
    const auto channels = static_cast<size_t> (shape.channels);
    // With the default 4 channels, the variance of channel 0 sits at index 8 + 4 = 12 and epsilon
    // at 8 + 16 = 24.
    const size_t variance = 2 * channels + channels;
    const size_t epsilon = 2 * channels + 4 * channels;
    const std::string notPositive = "ConvNet layer 0: batch norm variance plus epsilon must be positive (damaged file)";
    // The first three sums are 0, -0.5 and 0, and none of them is positive.
    struct Case { float variance, epsilon; std::string message; } cases[] = {
        { 0.0f, 0.0f, notPositive }, { -1.0f, 0.5f, notPositive }, { -0.5f, 0.5f, notPositive },
        // Refused with the rest of the weights, before any layer reads it.
        { NAN, 1.0e-5f, "The capture's weights include values that aren't finite numbers." },
    };
    for (const auto& c : cases)
    {
        auto weights = randomWeights (shape.weightCount(), 3);
        // Every other value is made at least 0.1, so only the two slots set below can make a sum
        // that is not positive.
        for (auto& w : weights)
            w = std::abs (w) + 0.1f;
        weights[variance] = c.variance;
        weights[epsilon] = c.epsilon;
        expectRuntimeError ([&] { build (modelFile ("ConvNet", shape.config(), weights)); }, c.message);
    }
}

TEST (ConvNet, RefusesBadFiles)
{
    ConvNetShape shape;
    const auto good = shape.weightCount();
    // One value too many and one value too few are refused with different messages.
    expectRuntimeError ([&] { build (modelFile ("ConvNet", shape.config(), randomWeights (good + 1, 1))); },
                        "Didn't touch all the weights when initializing ConvNet");
    expectRuntimeError ([&] { build (modelFile ("ConvNet", shape.config(), randomWeights (good - 1, 1))); },
                        "ConvNet weight array is shorter than the layers and head need");

    json config = shape.config();
    // 1 << 20 is 1048576, above the 65536 limit.
    config["dilations"] = { 1, 1 << 20 };
    expectRuntimeError ([&] { build (modelFile ("ConvNet", config, randomWeights (good, 1))); },
                        "ConvNet dilations must be between 1 and 65536");
    config["dilations"] = json::array();
    // An empty dilation list is refused whatever the weight count.
    expectRuntimeError ([&] { build (modelFile ("ConvNet", config, randomWeights (9, 1))); }, "ConvNet requires at least one dilation");
    config = shape.config();
    // 6 channels in 4 groups is refused because 6 is not a multiple of 4.
    config["in_channels"] = 4;
    config["channels"] = 6;
    config["groups"] = 4;
    expectRuntimeError ([&] { build (modelFile ("ConvNet", config, randomWeights (good, 1))); },
                        "out_channels (6) must be divisible by numGroups (4)");

    config = shape.config();
    // Type mismatches surface from the JSON library: an integer batchnorm and a scalar dilations
    // both throw nlohmann::json::type_error, while a missing key only has to throw some
    // std::exception.
    config["batchnorm"] = 1;
    EXPECT_THROW (build (modelFile ("ConvNet", config, randomWeights (good, 1))), nlohmann::json::type_error);
    config = shape.config();
    config["dilations"] = 4;
    EXPECT_THROW (build (modelFile ("ConvNet", config, randomWeights (good, 1))), nlohmann::json::type_error);
    config.erase ("dilations");
    EXPECT_THROW (build (modelFile ("ConvNet", config, randomWeights (good, 1))), std::exception);
}

// --- LSTM --------------------------------------------------------------------------

TEST (LSTM, MatchesReferenceAtEveryBlockSize)
{
    // Shapes: one layer of 4, two layers of 3, an input size of 3 fed by one channel into two
    // outputs, and no layers at all with two outputs.
    LstmShape shapes[4];
    shapes[1].layers = 2;
    shapes[1].hidden = 3;
    shapes[2].inputSize = 3; // inputs beyond in_channels read as 0
    shapes[2].outChannels = 2;
    shapes[3].layers = 0;
    shapes[3].outChannels = 2;

    unsigned seed = 40;
    for (const auto& shape : shapes)
    {
        const auto weights = randomWeights (shape.weightCount(), ++seed);
        const auto input = randomSignal (shape.inChannels, 700, ++seed);
        const auto expected = referenceLstm (input, shape, weights);
        for (const int block : blockSizes())
        {
            auto model = buildUnprewarmed (modelFile ("LSTM", shape.config(), weights));
            EXPECT_LT (maxDifference (runInBlocks (*model, input, block), expected), 1e-5)
                << shape.layers << " layers, block " << block;
        }
    }
}

TEST (LSTM, WeightCountsAndPrewarmLength)
{
    LstmShape shape;
    shape.hidden = 2;
    // One layer with hidden 2 and input 1 needs 4 x 2 x (1 + 2) = 24 gate weights, 8 biases, 2 + 2
    // initial states and a head of 2 + 1, for 39 in total.
    EXPECT_EQ (shape.weightCount(), 39u);
    // Values after the head are ignored.
    EXPECT_NO_THROW (build (modelFile ("LSTM", shape.config(), randomWeights (45, 1))));

    // Prewarm is half the sample rate in samples, so 48000 gives 24000 and 768000 gives 384000;
    // 1.5 Hz and the unknown rate -1 both give 1 sample.
    const struct
    {
        double rate;
        int samples;
    } rates[] = { { 48000.0, 24000 }, { 44100.0, 22050 }, { 1.5, 1 }, { -1.0, 1 }, { 768000.0, 384000 } };
    for (const auto& r : rates)
        EXPECT_EQ (build (modelFile ("LSTM", shape.config(), randomWeights (39, 1), r.rate))->PrewarmSamples(), r.samples) << r.rate;
}

TEST (LSTM, RefusesBadFiles)
{
    LstmShape shape;
    expectRuntimeError ([&] { build (modelFile ("LSTM", shape.config(), randomWeights (shape.weightCount() - 1, 1))); },
                        "LSTM weight array is shorter than the layers and head need");

    // A rate of 0 is refused along with negative and too-large rates; only -1 stands for unknown.
    for (const double rate : { 1e12, 0.0, -5.0 })
        expectRuntimeError ([&] { build (modelFile ("LSTM", shape.config(), randomWeights (shape.weightCount(), 1), rate)); },
                            "LSTM sample rate must be unknown (-1) or between 0 and 768000 Hz");

    LstmShape wide = shape;
    wide.inChannels = 2;
    // Two input channels cannot feed an input of size 1.
    expectRuntimeError ([&] { build (modelFile ("LSTM", wide.config(), randomWeights (wide.weightCount(), 1))); },
                        "LSTM in_channels (2) must not exceed input_size (1)");

    LstmShape huge = shape;
    huge.layers = 0;
    // With no layers and 10 weights, the file is refused only because 1 << 30 exceeds the 4096
    // limit.
    huge.inputSize = 1 << 30;
    expectRuntimeError ([&] { build (modelFile ("LSTM", huge.config(), randomWeights (10, 1))); },
                        "LSTM input_size must be between 1 and 4096");

    json config = shape.config();
    config.erase ("hidden_size");
    // A missing hidden_size only has to throw some std::exception.
    EXPECT_THROW (build (modelFile ("LSTM", config, randomWeights (shape.weightCount(), 1))), std::exception);
}

// Two models built separately from one file must agree exactly, so each starts from the same state
// set by the file's weights.
TEST (LSTM, StartsFromTheStoredStateEveryTime)
{
    LstmShape shape;
    const auto weights = randomWeights (shape.weightCount(), 50);
    const auto input = randomSignal (1, 300, 51);
    auto a = buildUnprewarmed (modelFile ("LSTM", shape.config(), weights));
    auto b = buildUnprewarmed (modelFile ("LSTM", shape.config(), weights));
    EXPECT_EQ (maxDifference (runInBlocks (*a, input, 64), runInBlocks (*b, input, 64)), 0.0);
}
} // namespace
