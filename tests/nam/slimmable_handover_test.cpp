// SetSlimmableSize builds and stages networks on its own thread while the audio
// thread keeps processing; run in the ThreadSanitizer tree.

#include "families_fixtures.h"

#include "nam/slimmable_wavenet/slimmable_model.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using namespace families;

// Builds one slimmable array whose channel count can be cut to 1, 2 or 4. The weights total 4 + 2
// × 60 + 5 + 1 = 130.
json slimmableWavenetFile()
{
    json array = { { "input_size", 1 },  { "condition_size", 1 }, { "channels", 4 },     { "kernel_size", 2 },
                   { "dilations", { 1, 2 } }, { "activation", "Tanh" },  { "head_size", 1 }, { "head_bias", true },
                   { "slimmable", { { "method", "slice_channels_uniform" }, { "kwargs", { { "allowed_channels", { 1, 2, 4 } } } } } } };
    // rechannel 4, per layer conv 36 + mixin 4 + 1x1 20, head 5, head scale 1
    return modelFile ("WaveNet", { { "layers", { array } }, { "head_scale", 1.0 } }, randomWeights (4 + 2 * 60 + 5 + 1, 1));
}

// Builds a container that switches between two LSTM submodels at size 0.5; the second submodel has
// 8 hidden units.
json containerFile()
{
    LstmShape small, large;
    large.hidden = 8;
    return modelFile ("SlimmableContainer",
                      { { "submodels",
                          { { { "max_value", 0.5 }, { "model", modelFile ("LSTM", small.config(), randomWeights (small.weightCount(), 2)) } },
                            { { "max_value", 1.0 }, { "model", modelFile ("LSTM", large.config(), randomWeights (large.weightCount(), 3)) } } } } },
                      {});
}

TEST (SlimmableHandOver, SizesChangeWhileProcessing)
{
    for (const json& file : { slimmableWavenetFile(), containerFile() })
    {
        auto model = build (file);
        // Prewarm is turned off so Reset runs no processing before the builder thread starts.
        model->SetPrewarmOnReset (false);
        model->Reset (48000.0, 64);
        auto* slim = dynamic_cast<nam::SlimmableModel*> (model.get());
        ASSERT_NE (slim, nullptr);

        std::atomic<bool> done { false };
        std::thread builder ([&] {
            for (int i = 0; i < 30; ++i)
                slim->SetSlimmableSize (i % 3 / 2.0);
            done = true;
        });

        const auto input = randomSignal (1, 64, 4);
        std::vector<double> output (64);
        double* in = const_cast<double*> (input[0].data());
        double* out = output.data();
        // Audio keeps running until the builder finishes. Every sample is checked to be finite, so
        // a handover that exposed a half-built network would show up here.
        while (! done)
        {
            model->Process (&in, &out, 64);
            for (const double y : output)
                ASSERT_TRUE (std::isfinite (y));
        }
        builder.join();
    }
}
} // namespace
