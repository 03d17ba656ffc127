/*
 * Checks that Process performs no heap allocation or free after Reset for each family, including a
 * Sequential chain, a slimmable container and a slimmable WaveNet. Each model runs a long series
 * of mixed block sizes inside an allocation-counting scope. The test is skipped where the build
 * cannot count allocations.
 */
#include "families_fixtures.h"

#include "AllocCounter.h"

#include <gtest/gtest.h>

namespace
{
using namespace families;

// The weights are taps response values plus one bias value.
json linearFile (int taps, const char* implementation)
{
    return modelFile ("Linear", { { "receptive_field", taps }, { "bias", true }, { "implementation", implementation } },
                      randomWeights (static_cast<size_t> (taps) + 1, 1, 0.01f));
}

// Every value, not just the variances, is made at least 0.1, which keeps the batch-norm variances
// positive.
json convnetFile (bool batchnorm, int channels = 4)
{
    ConvNetShape shape;
    shape.batchnorm = batchnorm;
    shape.channels = channels;
    auto weights = randomWeights (shape.weightCount(), 2);
    for (auto& w : weights)
        w = std::abs (w) + 0.1f;
    return modelFile ("ConvNet", shape.config(), weights);
}

json lstmFile()
{
    LstmShape shape;
    return modelFile ("LSTM", shape.config(), randomWeights (shape.weightCount(), 3));
}

json slimmableWavenetFile()
{
    json array = { { "input_size", 1 },        { "condition_size", 1 },  { "channels", 4 },
                   { "kernel_size", 3 },       { "dilations", { 1, 2 } }, { "activation", "Tanh" },
                   { "head_size", 1 },         { "head_bias", false },
                   { "slimmable", { { "method", "slice_channels_uniform" }, { "kwargs", { { "allowed_channels", { 2, 4 } } } } } } };
    // rechannel 4, two layers of (conv 4x4x3 + 4, mixin 4, 1x1 16 + 4), head 4, head scale 1
    return modelFile ("WaveNet", { { "layers", { array } }, { "head_scale", 1.0 } }, randomWeights (4 + 2 * (52 + 4 + 20) + 4 + 1, 4, 0.3f));
}

TEST (FamiliesRealTime, ProcessAllocatesNothingAfterReset)
{
    if (! vorn::test::allocationCountingAvailable())
        GTEST_SKIP() << "allocation counting unavailable in this build";

    const struct
    {
        const char* name;
        json file;
    } models[] = {
        { "Linear direct", linearFile (300, "direct") },
        { "Linear partitioned", linearFile (48000, "fft") },
        { "ConvNet", convnetFile (false) },
        { "ConvNet batchnorm", convnetFile (true) },
        { "ConvNet 128 channels", convnetFile (false, 128) },
        { "LSTM", lstmFile() },
        { "Sequential", modelFile ("Sequential", { { "models", { linearFile (3000, "auto"), convnetFile (false), lstmFile() } } }, {}) },
        { "SlimmableContainer",
          modelFile ("SlimmableContainer",
                     { { "submodels", { { { "max_value", 0.5 }, { "model", lstmFile() } }, { { "max_value", 1.0 }, { "model", convnetFile (false) } } } } },
                     {}) },
        { "Slimmable WaveNet", slimmableWavenetFile() },
    };

    for (const auto& entry : models)
    {
        auto model = build (entry.file);
        model->Reset (48000.0, kMaxBlock); // prewarms
        // The input holds 2048 frames and reads start at position modulo 1536, so even a 512-frame
        // block ends inside it.
        const auto input = randomSignal (1, 4 * kMaxBlock, 5);
        // The output holds one block of kMaxBlock frames and is overwritten by each call.
        std::vector<double> output (static_cast<size_t> (kMaxBlock));
        double* out = output.data();

        // Only allocations and frees made while scope is alive are counted, and the model, input
        // and output are all set up before it.
        vorn::test::AllocationScope scope;
        int position = 0;
        // Many blocks of mixed sizes: the rings rewind and every FFT stage completes.
        for (int round = 0; round < 40; ++round)
            for (const int block : { kMaxBlock, 1, 37, 200 })
            {
                double* in = const_cast<double*> (input[0].data()) + (position % (3 * kMaxBlock));
                // Each round advances 512 + 1 + 37 + 200 = 750 frames, giving 30000 frames over 40
                // rounds.
                model->Process (&in, &out, block);
                position += block;
            }
        EXPECT_EQ (scope.allocations(), 0) << entry.name;
        EXPECT_EQ (scope.frees(), 0) << entry.name;
    }
}
} // namespace
