// Writes the fuzzer's seed corpus: one small model file of every family and shape
// the fixture generator knows, into the folder given as the argument.

#include "nam_fixtures.h"

#include <fstream>
#include <iostream>
#include <string>

namespace fx = vorn::namfix;
using fx::json;

namespace
{
// Builds a one-array WaveNet config in which only the channel count varies; the seeds below call
// it with 2, 3 and 4.
json smallWaveNet (int channels) { return fx::wavenet_config ({ fx::wavenet_layer_array (1, 1, channels, 1, { 1, 2, 4 }, 3, "Tanh") }); }

json gatedWaveNet()
{
    // The first array is switched to gated mode and given an active head 1x1 of 2 output channels,
    // with head_size set to match those 2 channels.
    auto array = fx::wavenet_layer_array (1, 1, 4, 1, { 1, 2 }, 2, "ReLU");
    array["gating_mode"] = "gated";
    array["head1x1"] = { { "active", true }, { "out_channels", 2 }, { "groups", 1 } };
    array["head_size"] = 2;
    // The second array adds a conv_pre_film block with shift on, so one seed carries the gating,
    // head 1x1 and FiLM keys together.
    auto second = fx::wavenet_layer_array (4, 1, 2, 1, { 1 }, 2, "Tanh");
    second["conv_pre_film"] = { { "active", true }, { "shift", true } };
    return fx::wavenet_config ({ array, second });
}
} // namespace

int main (int argc, char** argv)
{
    // Exactly one argument, the output folder, is accepted; anything else prints the usage line
    // and exits with status 2.
    if (argc != 2)
    {
        std::cerr << "usage: nam_fuzz_seeds <folder>\n";
        return 2;
    }
    const std::string folder = argv[1];
    int written = 0;
    auto write = [&] (const std::string& name, const json& model)
    {
        // Each file is written as <name>.nam inside the folder; the temporary stream is flushed
        // and closed at the end of the statement.
        std::ofstream (folder + "/" + name + ".nam") << model.dump();
        ++written;
    };

    write ("wavenet_small", fx::random_model ("WaveNet", smallWaveNet (3), 1));
    write ("wavenet_gated_film", fx::random_model ("WaveNet", gatedWaveNet(), 2));
    write ("wavenet_standard", fx::random_model ("WaveNet", fx::standard_wavenet_config(), 3));
    write ("wavenet_a2", fx::random_model ("WaveNet", fx::a2_config (3), 4));

    auto conditioned = smallWaveNet (2);
    conditioned["condition_dsp"] = fx::random_model ("WaveNet", smallWaveNet (2), 5);
    // The weights are counted from the config that already holds condition_dsp, so the count comes
    // from the same config the file carries.
    auto conditionedModel = fx::model_file ("WaveNet", conditioned, fx::random_weights (fx::weight_count ("WaveNet", conditioned), 6));
    write ("wavenet_conditioned", conditionedModel);

    auto slimmable = smallWaveNet (4);
    slimmable["layers"][0]["slimmable"] = { { "method", "slice_channels_uniform" }, { "kwargs", { { "allowed_channels", { 2, 4 } } } } };
    // The weight count comes from the plain 4-channel config without the slimmable key, so the
    // file holds weights for the full width.
    write ("wavenet_slimmable", fx::model_file ("WaveNet", slimmable, fx::random_weights (fx::weight_count ("WaveNet", smallWaveNet (4)), 7)));

    write ("linear_direct", fx::random_model ("Linear", fx::linear_config (16, true), 8));
    write ("linear_fft", fx::random_model ("Linear", fx::linear_config (1500, false, "fft"), 9));
    write ("convnet", fx::random_model ("ConvNet", fx::convnet_config (3, { 1, 2, 4 }), 10));
    auto batchnorm = fx::random_model ("ConvNet", fx::convnet_config (2, { 1, 2 }, true, "ReLU"), 11);
    // Every weight is replaced by its absolute value plus 0.1, so no weight in this file is zero
    // or negative.
    for (auto& w : batchnorm["weights"])
        w = std::abs (w.get<double>()) + 0.1;
    write ("convnet_batchnorm", batchnorm);
    write ("lstm", fx::random_model ("LSTM", fx::lstm_config (1, 4), 12));

    const auto linear = fx::random_model ("Linear", fx::linear_config (4, false), 13);
    const auto lstm = fx::random_model ("LSTM", fx::lstm_config (1, 3), 14);
    // The same Linear and LSTM files are reused as the Sequential chain and as the container's two
    // submodels, split at max_value 0.5 and 1.0.
    write ("sequential", fx::model_file ("Sequential", json { { "models", { linear, lstm } } }, {}));
    write ("container", fx::model_file ("SlimmableContainer",
                                        json { { "submodels", { { { "max_value", 0.5 }, { "model", linear } }, { { "max_value", 1.0 }, { "model", lstm } } } } },
                                        {}));

    auto described = fx::random_model ("Linear", fx::linear_config (4, true), 15);
    // Metadata and an explicit version are added on top of the usual fields, so the loader also
    // sees those optional members.
    described["metadata"] = { { "name", "Seed" }, { "loudness", -18.5 }, { "input_level_dbu", 12 }, { "output_level_dbu", 4.5 } };
    described["version"] = "0.7.1";
    write ("linear_metadata", described);

    std::cout << "wrote " << written << " seed files to " << folder << "\n";
    return 0;
}
