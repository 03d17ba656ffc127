/*
 * Exercises nam::Linear, the impulse-response model, both through file configs passed to build and
 * through its constructor. Implementation names and malformed configs are checked against exact
 * refusal messages. Outputs are compared with a reference convolution across channel layouts and
 * block sizes, and the partitioned FFT path is compared with the direct path across its stage
 * boundaries. FftState exposes the partition plan so that it can be asserted table by table.
 * Separate tests cover a bias-only response, Prewarm, resampling at Reset and the refusal of bad
 * Reset arguments or oversized resampled responses.
 */
#include "families_fixtures.h"

#include "nam/linear/linear.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace
{
using namespace families;
using nam::Linear;
using nam::linear::LinearImplementation;

json linearConfig (int taps, bool bias, int in = 1, int out = 1, const char* implementation = nullptr)
{
    // The implementation key is written only when one is given, so a null argument leaves the
    // builder's default choice in force.
    json config = { { "receptive_field", taps }, { "bias", bias }, { "in_channels", in }, { "out_channels", out } };
    if (implementation != nullptr)
        config["implementation"] = implementation;
    return config;
}

// A decaying impulse response with unit energy, so that outputs stay near unit scale
// and 1e-4 is a meaningful tolerance at every length.
std::vector<float> decayingResponse (int taps, unsigned seed)
{
    auto ir = randomWeights (static_cast<size_t> (taps), seed, 1.0f);
    double energy = 0.0;
    for (int k = 0; k < taps; ++k)
    {
        // Tap k is scaled by exp(-3k/taps); for 100 taps, tap 50 keeps about 0.22 of its size and
        // the last tap about 0.05.
        ir[k] *= std::exp (-3.0f * static_cast<float> (k) / static_cast<float> (std::max (taps, 1)));
        energy += static_cast<double> (ir[k]) * ir[k];
    }
    // Dividing by the square root of the summed squares gives unit energy; the 1e-12 floor keeps
    // an all-zero response from dividing by zero.
    for (auto& v : ir)
        v = static_cast<float> (v / std::sqrt (std::max (energy, 1e-12)));
    return ir;
}

std::unique_ptr<Linear> makeLinear (int taps, const std::vector<float>& weights, LinearImplementation implementation, double rate = 48000.0)
{
    // One input, one output and no bias, so the weights are exactly the taps.
    auto model = std::make_unique<Linear> (1, 1, taps, false, weights, rate, implementation);
    model->SetPrewarmOnReset (false);
    // Reset runs at 48 kHz, so with the default training rate the response is used without
    // resampling, and with prewarm off Reset does not pre-run the model.
    model->Reset (48000.0, kMaxBlock);
    return model;
}

TEST (Linear, ConfigurationParsing)
{
    const struct
    {
        const char* name;
        int active;
    } names[] = { { "auto", 1 }, { "direct", 1 }, { "Legacy", 1 }, { "old", 1 },
                  { "FFT", 2 }, { "Partitioned_FFT", 2 }, { "partitioned-fft", 2 } };
    // All four direct spellings give 1 and the three FFT spellings give 2, whatever their case or
    // separator; at 4 taps, auto also picks direct.
    for (const auto& entry : names)
    {
        auto model = build (modelFile ("Linear", linearConfig (4, false, 1, 1, entry.name), randomWeights (4, 1)));
        EXPECT_EQ (dynamic_cast<Linear&> (*model).ActiveImplementation(), entry.active) << entry.name;
    }

    try
    {
        // An unknown name throws a runtime_error that quotes the name; FAIL is reached only if the
        // build accepts it.
        build (modelFile ("Linear", linearConfig (4, false, 1, 1, "fast"), randomWeights (4, 1)));
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "Unsupported Linear implementation: fast");
    }

    json numericBias = linearConfig (4, false);
    // bias must be a JSON boolean: the integer 1 is not read as true and ends in nlohmann's
    // type_error.
    numericBias["bias"] = 1;
    EXPECT_THROW (build (modelFile ("Linear", numericBias, randomWeights (4, 1))), nlohmann::json::type_error);
    json noTaps = linearConfig (4, false);
    noTaps.erase ("receptive_field");
    EXPECT_THROW (build (modelFile ("Linear", noTaps, randomWeights (4, 1))), std::exception);
}

TEST (Linear, RefusesBadShapesBeforeAllocating)
{
    const struct
    {
        json config;
        size_t weights;
        const char* message;
    } cases[] = {
        { linearConfig (4, false, 2, 3), 12, "Linear requires equal channel counts or one input/output channel" },
        { linearConfig (4, true, 1, 3), 14, "Linear parameter count does not match impulse responses and output biases" },
        { linearConfig (4, true, 2, 2), 9, "Linear parameter count does not match impulse responses and output biases" },
        { linearConfig (-4, false), 0, "Linear receptive field must be between 0 and 1048576" },
        { linearConfig (2000000000, false), 0, "Linear receptive field must be between 0 and 1048576" },
        { linearConfig (1, false, 100000, 100000), 1, "Linear supports at most 64 channels" },
    };
    // Each case must throw exactly its message. For 1 to 3 channels with bias, 3 responses of 4
    // taps plus 3 biases make 15 weights, so 14 is refused.
    for (const auto& c : cases)
    {
        try
        {
            build (modelFile ("Linear", c.config, randomWeights (c.weights, 2)));
            ADD_FAILURE() << c.message;
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ (e.what(), c.message);
        }
    }
}

TEST (Linear, ChannelLayoutsMatchReference)
{
    const struct
    {
        int in, out;
        bool bias;
        const char* implementation;
    } layouts[] = { { 1, 1, true, "direct" }, { 2, 2, true, "direct" }, { 1, 3, true, "direct" }, { 3, 1, true, "direct" },
                    { 1, 2, true, "fft" },    { 3, 1, false, "fft" },   { 2, 2, true, "fft" } };
    const int taps = 300;
    for (const auto& layout : layouts)
    {
        // Equal channel counts share one response and one bias; otherwise each of the wider side's
        // channels has its own response. For 1 to 3 with bias at 300 taps, that is 3 × 300 + 3 =
        // 903 weights.
        const int responses = layout.in == layout.out ? 1 : std::max (layout.in, layout.out);
        const int biases = layout.bias ? (layout.in == layout.out ? 1 : layout.out) : 0;
        const auto weights = randomWeights (static_cast<size_t> (taps * responses + biases), 3, 0.1f);
        const auto input = randomSignal (layout.in, 2000, 4);
        const auto expected = referenceLinear (input, layout.in, layout.out, taps, layout.bias, weights);
        for (const int block : blockSizes())
        {
            // A fresh model is built for each block size, so the history left by one run cannot
            // leak into the next comparison.
            auto model = build (modelFile ("Linear", linearConfig (taps, layout.bias, layout.in, layout.out, layout.implementation), weights));
            model->Reset (48000.0, kMaxBlock);
            EXPECT_LT (maxDifference (runInBlocks (*model, input, block), expected), 1e-5)
                << layout.in << "->" << layout.out << " " << layout.implementation << " block " << block;
        }
    }
}

// The partitioned convolution against the direct one, across the stage and dispatch
// boundaries: 128 (head), 512 and 1024 (stage ends for the 2048 row), 1024/1025 and
// 2048/2049 (row changes), up to the smallest length of the 240000 row.
TEST (Linear, PartitionedFftEqualsDirectConvolution)
{
    const int lengths[] = { 1, 2, 64, 127, 128, 129, 511, 512, 513, 1000, 1024, 1025, 2048, 2049, 4097, 8193, 10000 };
    for (const int taps : lengths)
    {
        const auto ir = decayingResponse (taps, static_cast<unsigned> (taps));
        // The input runs 9000 samples past the response length, so the full response and its tail
        // both reach the output.
        const auto input = randomSignal (1, taps + 9000, 5);
        // Blocks of 1 and 37 never line up with a partition size, and kMaxBlock is the largest
        // block Reset allows.
        for (const int block : { 1, 37, 200, kMaxBlock })
        {
            auto direct = makeLinear (taps, ir, LinearImplementation::Direct);
            auto fft = makeLinear (taps, ir, LinearImplementation::PartitionedFft);
            EXPECT_LT (maxDifference (runInBlocks (*fft, input, block), runInBlocks (*direct, input, block)), 1e-4)
                << taps << " taps, block " << block;
        }
    }

    // The longest case once, at two block sizes: every stage of the 240000 row runs.
    const int taps = 48001;
    const auto ir = decayingResponse (taps, 6);
    const auto input = randomSignal (1, taps + 20000, 7);
    for (const int block : { 37, kMaxBlock })
    {
        auto direct = makeLinear (taps, ir, LinearImplementation::Direct);
        auto fft = makeLinear (taps, ir, LinearImplementation::PartitionedFft);
        EXPECT_LT (maxDifference (runInBlocks (*fft, input, block), runInBlocks (*direct, input, block)), 1e-4) << "block " << block;
    }
}

TEST (Linear, PartitionPlans)
{
    struct Stage
    {
        int offset, block, partitions;
    };
    const struct
    {
        int taps;
        LinearImplementation implementation;
        int head;
        std::vector<Stage> stages;
        int ring;
    } plans[] = {
        { 2000, LinearImplementation::Auto, 128, { { 128, 128, 3 }, { 512, 256, 2 }, { 1024, 512, 2 } }, 2048 },
        { 10000, LinearImplementation::Auto, 64,
          { { 64, 64, 3 }, { 256, 128, 2 }, { 512, 256, 2 }, { 1024, 512, 2 }, { 2048, 1024, 2 }, { 4096, 2048, 2 }, { 8192, 4096, 1 } },
          16384 },
        { 48001, LinearImplementation::Auto, 64,
          { { 64, 64, 3 }, { 256, 128, 2 }, { 512, 256, 2 }, { 1024, 512, 2 }, { 2048, 1024, 2 }, { 4096, 2048, 2 }, { 8192, 4096, 2 }, { 16384, 8192, 4 } },
          32768 },
        { 1024, LinearImplementation::PartitionedFft, 128, { { 128, 128, 3 }, { 512, 256, 2 } }, 1024 },
        { 1025, LinearImplementation::Auto, 128, { { 128, 128, 3 }, { 512, 256, 2 }, { 1024, 512, 1 } }, 2048 },
        { 100, LinearImplementation::PartitionedFft, 100, {}, 400 },
    };
    for (const auto& plan : plans)
    {
        // The weights are all zero, so only the length and the implementation decide the plan
        // asserted here.
        Linear model (1, 1, plan.taps, false, std::vector<float> (static_cast<size_t> (plan.taps), 0.0f), 48000.0, plan.implementation);
        // ASSERT stops the case before FftState is dereferenced if the FFT path was not chosen.
        ASSERT_EQ (model.ActiveImplementation(), 2) << plan.taps;
        const auto& state = *model.FftState();
        // For 2000 taps, the 128-tap head is followed by 3 blocks of 128 that end at 512, 2 of 256
        // that end at 1024 and 2 of 512 that end at 2048, which covers 2000; the ring is 2048.
        EXPECT_EQ (state.head_size, plan.head) << plan.taps;
        EXPECT_EQ (state.ring_size, plan.ring) << plan.taps;
        ASSERT_EQ (state.stages.size(), plan.stages.size()) << plan.taps;
        for (size_t i = 0; i < plan.stages.size(); ++i)
        {
            EXPECT_EQ (state.stages[i].offset, plan.stages[i].offset) << plan.taps << " stage " << i;
            EXPECT_EQ (state.stages[i].block_size, plan.stages[i].block) << plan.taps << " stage " << i;
            EXPECT_EQ (state.stages[i].partitions, plan.stages[i].partitions) << plan.taps << " stage " << i;
        }
    }

    // With no implementation argument, 1024 taps runs direct and has no FFT state, unlike the
    // 1025-tap Auto plan in the table.
    Linear direct (1, 1, 1024, false, std::vector<float> (1024, 0.0f), 48000.0);
    EXPECT_EQ (direct.ActiveImplementation(), 1);
    EXPECT_EQ (direct.FftState(), nullptr);
}

TEST (Linear, EmptyResponseGivesBiasAlone)
{
    for (const auto implementation : { LinearImplementation::Direct, LinearImplementation::PartitionedFft })
    {
        // Zero taps with bias on, so the single weight is the bias and every output sample equals
        // 0.25 whatever the input.
        Linear model (1, 1, 0, true, { 0.25f }, 48000.0, implementation);
        model.Reset (48000.0, 16);
        const auto output = runInBlocks (model, randomSignal (1, 40, 8), 16);
        for (const double y : output[0])
            EXPECT_DOUBLE_EQ (y, 0.25);
    }
}

TEST (Linear, PrewarmClearsHistory)
{
    const int taps = 3000;
    const auto ir = decayingResponse (taps, 9);
    const auto input = randomSignal (1, 6000, 10);
    auto fresh = makeLinear (taps, ir, LinearImplementation::PartitionedFft);
    const auto expected = runInBlocks (*fresh, input, 100);

    auto used = makeLinear (taps, ir, LinearImplementation::PartitionedFft);
    // 4321 samples of other input fill the history; after Prewarm the output must match the fresh
    // model exactly, with a difference of 0, not just within tolerance.
    runInBlocks (*used, randomSignal (1, 4321, 11), 100);
    used->Prewarm();
    EXPECT_EQ (maxDifference (runInBlocks (*used, input, 100), expected), 0.0);
    EXPECT_EQ (used->PrewarmSamples(), taps);
}

TEST (Linear, ResamplesToTheHostRate)
{
    const std::vector<float> ir { 1.0f, 0.5f, -0.25f, 0.125f };
    // The response is trained at 48 kHz, so a Reset at 96 kHz doubles it to 8 taps and halves each
    // value, which keeps the overall gain.
    Linear model (1, 1, 4, false, ir, 48000.0, LinearImplementation::Auto);
    EXPECT_TRUE (model.HandlesSampleRate (44100.0));

    model.Reset (96000.0, 64);
    const auto& doubled = model.CurrentImpulseResponses().front();
    ASSERT_EQ (doubled.size(), 8u);
    // PrewarmSamples follows the resampled length (8), not the 4 taps in the file.
    EXPECT_EQ (model.PrewarmSamples(), 8);
    for (size_t k = 0; k < ir.size(); ++k)
        EXPECT_FLOAT_EQ (doubled[2 * k], 0.5f * ir[k]);
    // Catmull-Rom midpoint between taps 0 and 1: p1 + (p2 - p0) / 8 + ... with p0 = 0.
    EXPECT_FLOAT_EQ (doubled[1], 0.5f * (1.0f + 0.5f * 0.5f * ((0.5f - 0.0f) + 0.5f * ((0.0f - 5.0f + 2.0f + 0.25f) + 0.5f * (3.0f * 0.5f - 0.25f)))));

    model.Reset (48000.0, 64);
    // Returning to 48 kHz restores the original taps exactly, so resampling starts from the stored
    // response, not from the 96 kHz copy.
    EXPECT_EQ (model.CurrentImpulseResponses().front(), ir);

    // A training rate of -1 reports that it does not handle 48 kHz, and Reset leaves its response
    // untouched even at 96 kHz.
    Linear unknownRate (1, 1, 4, false, ir, -1.0, LinearImplementation::Auto);
    EXPECT_FALSE (unknownRate.HandlesSampleRate (48000.0));
    unknownRate.Reset (96000.0, 64);
    EXPECT_EQ (unknownRate.CurrentImpulseResponses().front(), ir);

    Linear empty (1, 1, 0, false, {}, 48000.0, LinearImplementation::Auto);
    empty.Reset (96000.0, 64);
    // An empty response comes back from resampling as a single zero tap.
    EXPECT_EQ (empty.CurrentImpulseResponses().front(), std::vector<float> { 0.0f });
}

TEST (Linear, ResetRefusesBadArgumentsAndKeepsState)
{
    const std::vector<float> ir { 1.0f, 0.5f };
    Linear model (1, 1, 2, false, ir, 48000.0, LinearImplementation::Auto);
    model.Reset (48000.0, 64);

    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        double rate;
        int block;
        const char* message;
    } cases[] = {
        { 0.0, 64, "Linear processing sample rate must be finite and positive" },
        { std::nan (""), 64, "Linear processing sample rate must be finite and positive" },
        { inf, 64, "Linear processing sample rate must be finite and positive" },
        { 96000.0, -1, "Linear maximum buffer size must be non-negative" },
    };
    for (const auto& c : cases)
    {
        try
        {
            // The last case pairs a valid rate with a block of -1, so a partly valid call must
            // also leave the model as it was.
            model.Reset (c.rate, c.block);
            ADD_FAILURE() << c.message;
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_STREQ (e.what(), c.message);
        }
        // After each refusal the response keeps its 48 kHz taps and max_buffer_size stays 64, so
        // no state changes before the check throws.
        EXPECT_EQ (model.CurrentImpulseResponses().front(), ir);
        EXPECT_EQ (model.max_buffer_size, 64);
    }

    // A training rate of 0 builds, unlike -1 it is not taken as unknown, and its Reset throws
    // invalid_argument.
    Linear badTraining (1, 1, 2, false, ir, 0.0, LinearImplementation::Auto);
    EXPECT_THROW (badTraining.Reset (48000.0, 64), std::invalid_argument);
}

// A tiny training rate in a file asks for a huge resampled response; it must be
// refused before anything of that size is allocated.
TEST (Linear, RefusesAbsurdResampledLengths)
{
    // A training rate of 0.001 Hz asks for 48000 / 0.001 × 1000 = 4.8e10 taps at 48 kHz, which
    // must end in length_error.
    auto model = build (modelFile ("Linear", linearConfig (1000, false), randomWeights (1000, 12), 0.001));
    try
    {
        model->Reset (48000.0, 512);
        FAIL();
    }
    catch (const std::length_error& e)
    {
        EXPECT_STREQ (e.what(), "Resampled Linear impulse response is too large");
    }
    // Going from 1 Hz to 192 kHz would turn 1000 taps into 1.92e8 and is refused, while 48 kHz to
    // 96 kHz simply doubles 1000 to 2000.
    EXPECT_THROW (nam::linear::resample_impulse_response (std::vector<float> (1000), 1.0, 192000.0), std::length_error);
    EXPECT_EQ (nam::linear::resample_impulse_response (std::vector<float> (1000), 48000.0, 96000.0).size(), 2000u);
}
} // namespace
