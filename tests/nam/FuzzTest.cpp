// Damaged .nam documents must fail with an exception, never crash, read out of
// bounds or allocate without limit. Built and run under AddressSanitizer and
// UndefinedBehaviorSanitizer.
#include "NamTestUtil.h"
#include "json_damage.h"

#include "nam/model_loading.h"

#include <gtest/gtest.h>

#include <random>

#if defined(__SANITIZE_ADDRESS__)
// Any single allocation above 1 GiB aborts the test run.
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=1024:allocator_may_return_null=0"; }
#endif

namespace
{
using namespace vorn::namtest;
using vorn::namfix::wavenet_config;
using vorn::namfix::wavenet_layer_array;

std::vector<json> seedModels()
{
    // The seeds cover a plain stack, gated and blended gating with FiLM and grouped head1x1, a
    // post-stack head, a condition model and an A2 config. Each seed is a valid model for the
    // mutations to start from.
    json gated = wavenet_layer_array (1, 1, 4, 2, { 1, 2 }, 3, "Tanh");
    gated["gating_mode"] = { "gated", "blended" };
    gated["conv_post_film"] = json::object();
    gated["head1x1"] = { { "active", true }, { "out_channels", 2 }, { "groups", 2 } };
    json withHead = wavenet_config ({ wavenet_layer_array (1, 1, 4, 4, { 1, 2 }, 3, "PReLU") });
    withHead["head"] = { { "channels", 4 }, { "out_channels", 1 }, { "kernel_sizes", { 3, 1 } }, { "activation", "Tanh" } };
    json conditioned = wavenet_config ({ wavenet_layer_array (1, 2, 2, 1, { 1 }, 2, "Tanh") });
    conditioned["condition_dsp"] = wavenet_model (wavenet_config ({ wavenet_layer_array (1, 1, 2, 2, { 1 }, 2, "ReLU") }), 4);
    return {
        wavenet_model (wavenet_config ({ wavenet_layer_array (1, 1, 3, 1, { 1, 2, 4 }, 3, "Tanh") }), 1),
        wavenet_model (wavenet_config ({ gated }), 2),
        wavenet_model (withHead, 3),
        wavenet_model (conditioned, 5),
        wavenet_model (vorn::namfix::a2_config (3), 6, 0.1f),
    };
}

// Builds the model and, when that succeeds, runs a block through it; true when built.
bool tryModel (const json& document)
{
    nam::ModelSpec spec;
    std::unique_ptr<nam::DSP> model;
    try
    {
        // A failure while creating the model or in Reset counts as a refusal.
        model = nam::create_dsp (document, spec, false);
        model->SetPrewarmOnReset (false);
        model->Reset (48000.0, 32);
    }
    catch (const std::exception&)
    {
        return false;
    }
    // Buffers are sized from the model's own channel counts, so mutated channel counts still get
    // matching buffers. Process runs outside the try, so any exception it throws propagates to the
    // test.
    std::vector<std::vector<double>> in (static_cast<std::size_t> (model->NumInputChannels()), std::vector<double> (32, 0.25));
    std::vector<std::vector<double>> out (static_cast<std::size_t> (model->NumOutputChannels()), std::vector<double> (32));
    std::vector<double*> inPtrs, outPtrs;
    for (auto& channel : in)
        inPtrs.push_back (channel.data());
    for (auto& channel : out)
        outPtrs.push_back (channel.data());
    model->Process (inPtrs.data(), outPtrs.data(), 32);
    return true;
}

// Every value of a document, by JSON pointer.
void collectPointers (const json& value, const json::json_pointer& at, std::vector<json::json_pointer>& pointers)
{
    // The root is collected too, as an empty pointer. Arrays longer than 32 are not walked element
    // by element, so weight lists add only one pointer each.
    pointers.push_back (at);
    if (value.is_object())
        for (auto it = value.begin(); it != value.end(); ++it)
            collectPointers (it.value(), at / it.key(), pointers);
    else if (value.is_array() && value.size() <= 32) // not every weight
        for (std::size_t i = 0; i < value.size(); ++i)
            collectPointers (value[i], at / std::to_string (i), pointers);
}

const std::vector<json>& replacements()
{
    // The values include zero, negatives, 32-bit limits, a value beyond 32 bits, huge and
    // fractional doubles, and values of the wrong JSON type.
    static const std::vector<json> values { 0, -1, 1, 2, 3, 7, 100000, 2147483647, 4294967296.0, 1e20, -1e20, 0.5, 1e8,
                                            true, false, nullptr, "x", json::array(), json::object(), json::array ({ 1, 2 }) };
    return values;
}

TEST (NamFuzz, MutatedDocumentsFailCleanly)
{
    // A fixed seed makes every run apply the same mutations.
    std::mt19937 random (1234);
    for (const json& seed : seedModels())
    {
        std::vector<json::json_pointer> pointers;
        collectPointers (seed, json::json_pointer(), pointers);
        for (int round = 0; round < 300; ++round)
        {
            json mutated = seed;
            // Each round makes 1 to 3 edits.
            const int edits = 1 + static_cast<int> (random() % 3);
            for (int e = 0; e < edits; ++e)
            {
                const auto& pointer = pointers[random() % pointers.size()];
                // Pointers come from the unmodified seed, so an earlier edit may already have
                // removed the target. The root is skipped because it has no parent to erase from.
                if (! mutated.contains (pointer) || pointer.empty())
                    continue;
                // One edit in four is a deletion. An object loses the key pointed at, while an
                // array loses its last element whichever index was pointed at.
                if (random() % 4 == 0)
                {
                    json& parent = mutated[pointer.parent_pointer()];
                    if (parent.is_object())
                        parent.erase (pointer.back());
                    else if (parent.is_array() && ! parent.empty())
                        parent.erase (parent.size() - 1);
                }
                else
                    mutated[pointer] = replacements()[random() % replacements().size()];
            }
            // In one round in five, a random weight is also removed, which shifts every later
            // weight by one place.
            if (random() % 5 == 0 && mutated.contains ("weights") && mutated["weights"].is_array() && ! mutated["weights"].empty())
                mutated["weights"].erase (random() % mutated["weights"].size());
            // The outcome is ignored: this test passes as long as nothing crashes or trips a
            // sanitizer.
            tryModel (mutated);
        }
    }
}

// Damaged at the JSON level, so that every copy parses and reaches the builders.
TEST (NamFuzz, DamagedFilesFailCleanly)
{
    int built = 0, refused = 0;
    for (const json& seed : seedModels())
        forEachDamagedCopy (seed, [&] (const json& document) { (tryModel (document) ? built : refused)++; });
    // Both outcomes must occur, or the damage is not reaching the builders.
    EXPECT_GT (built, 50);
    // These floors check that a meaningful number of damaged copies both build and get refused.
    EXPECT_GT (refused, 500);
}
} // namespace
