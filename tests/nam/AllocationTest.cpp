/*
 * Checks that WaveNet models built by nam::create_dsp neither allocate nor free heap memory in
 * Process after a Reset with prewarming. The models cover several shapes: wide plain and gated
 * layers, standard and A2 configs, gated and blended gating with every FiLM point and head1x1, a
 * post-stack head, and a condition model. The test is skipped where allocation counting isn't
 * available.
 */
#include "AllocCounter.h"
#include "NamTestUtil.h"

#include "nam/model_loading.h"

#include <gtest/gtest.h>

namespace
{
using namespace vorn::namtest;
using vorn::namfix::wavenet_config;
using vorn::namfix::wavenet_layer_array;

std::vector<std::pair<const char*, json>> models()
{
    json gated = wavenet_layer_array (1, 1, 4, 1, { 1, 2 }, 3, "Tanh");
    // An array gives one gating mode per layer, read by layer index.
    gated["gating_mode"] = { "gated", "blended" };
    gated["head1x1"] = { { "active", true }, { "out_channels", 2 }, { "groups", 1 } };
    // Each FiLM point gets an empty object, so that every modulation point is present in the
    // model.
    for (const char* point : { "conv_pre_film", "conv_post_film", "input_mixin_pre_film", "input_mixin_post_film", "activation_pre_film",
                               "activation_post_film", "layer1x1_post_film", "head1x1_post_film" })
        gated[point] = json::object();

    json withHead = wavenet_config ({ wavenet_layer_array (1, 1, 4, 4, { 1, 2 }, 3, "PReLU") });
    withHead["head"] = { { "channels", 4 }, { "out_channels", 1 }, { "kernel_sizes", { 3, 1 } }, { "activation", "Tanh" } };

    json conditioned = wavenet_config ({ wavenet_layer_array (1, 2, 4, 1, { 1, 2 }, 3, "Tanh") });
    conditioned["condition_dsp"] = wavenet_model (wavenet_config ({ wavenet_layer_array (1, 1, 3, 2, { 1 }, 2, "ReLU") }), 4);

    // Wide enough that Eigen's product workspace would pass its stack limit.
    json wideGated = wavenet_layer_array (1, 1, 112, 1, { 1, 2 }, 3, "Tanh");
    wideGated["gating_mode"] = "gated";
    wideGated["secondary_activation"] = "Sigmoid";

    return {
        { "128 channels", wavenet_model (wavenet_config ({ wavenet_layer_array (1, 1, 128, 1, { 1, 2, 4 }, 3, "Tanh") }), 10, 0.05f) },
        { "112 channels, gated", wavenet_model (wavenet_config ({ wideGated }), 11, 0.05f) },
        { "A2 3 channels", wavenet_model (vorn::namfix::a2_config (3), 1, 0.1f) },
        { "A2 8 channels", wavenet_model (vorn::namfix::a2_config (8), 2, 0.1f) },
        { "standard", wavenet_model (vorn::namfix::standard_wavenet_config(), 3, 0.1f) },
        { "gated, blended, FiLM, head1x1", wavenet_model (wavenet_config ({ gated }), 5) },
        { "post-stack head", wavenet_model (withHead, 6) },
        { "condition model", wavenet_model (conditioned, 7) },
    };
}

TEST (NamAllocation, ProcessAllocatesNothingAfterReset)
{
    if (! vorn::test::allocationCountingAvailable())
        GTEST_SKIP() << "allocation counting needs the plain allocator";

    // Reset takes this as the largest block. The block list below sums to 3604 frames, which stays
    // within the 4000 input frames, so the pointers never pass the end of the buffers.
    constexpr int kMaxBlock = 512;
    const Signal input = random_signal (1, 4000, 9);
    for (const auto& [name, model] : models())
    {
        SCOPED_TRACE (name);
        nam::ModelSpec spec;
        auto dsp = nam::create_dsp (model, spec, false);
        // Any allocation that prewarming makes happens inside Reset, before the counting scope
        // opens.
        dsp->SetPrewarmOnReset (true);
        dsp->Reset (48000.0, kMaxBlock);

        ASSERT_EQ (dsp->NumOutputChannels(), 1);
        Signal output (1, std::vector<double> (input[0].size()));
        // The scope opens after Reset and after the output buffer is created, so only calls to
        // Process are counted.
        vorn::test::AllocationScope scope;
        std::size_t position = 0;
        // The list mixes odd sizes (1, 17, 511, 3) with full blocks, so any buffer resizing across
        // block-size changes would show up as allocations.
        for (const int n : { 1, 17, kMaxBlock, 511, kMaxBlock, kMaxBlock, 3, kMaxBlock, kMaxBlock, kMaxBlock })
        {
            // Process takes non-const double pointers, hence the const_cast on the input.
            double* in[] = { const_cast<double*> (input[0].data()) + position };
            double* out[] = { output[0].data() + position };
            dsp->Process (in, out, n);
            position += static_cast<std::size_t> (n);
        }
        EXPECT_EQ (scope.allocations(), 0);
        EXPECT_EQ (scope.frees(), 0);
    }
}
} // namespace
