// Writes a .nam fixture:
//   nam_fixture <a2-3|a2-8|standard|lstm-16|lstm-32|convnet|linear-2048|linear-48000> <seed> <output path>
#include "nam_fixtures.h"

#include <fstream>
#include <iostream>
#include <string>

// Exits with 2 on bad usage or an unknown shape, 1 if the output stream failed, and 0 otherwise.
int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::cerr << "usage: nam_fixture <a2-3|a2-8|standard|lstm-16|lstm-32|convnet|linear-2048|linear-48000> <seed> <output.nam>\n";
        return 2;
    }
    const std::string shape = argv[1];
    nlohmann::json config;
    // WaveNet stays the architecture for the a2 and standard shapes.
    std::string architecture = "WaveNet";
    if (shape == "a2-3")
        config = vorn::namfix::a2_config (3);
    else if (shape == "a2-8")
        config = vorn::namfix::a2_config (8);
    else if (shape == "standard")
        config = vorn::namfix::standard_wavenet_config();
    else if (shape == "lstm-16" || shape == "lstm-32")
    {
        architecture = "LSTM";
        // One layer with a single input, hidden size 16 or 32.
        config = vorn::namfix::lstm_config (1, shape == "lstm-16" ? 16 : 32);
    }
    else if (shape == "convnet")
    {
        architecture = "ConvNet";
        // Sixteen channels over ten doubling dilations from 1 to 512, with batchnorm left at its
        // default of off.
        config = vorn::namfix::convnet_config (16, { 1, 2, 4, 8, 16, 32, 64, 128, 256, 512 });
    }
    else if (shape == "linear-2048" || shape == "linear-48000")
    {
        architecture = "Linear";
        // Receptive field given in taps, with a bias term.
        config = vorn::namfix::linear_config (shape == "linear-2048" ? 2048 : 48000, true);
    }
    else
    {
        std::cerr << "unknown shape " << shape << "\n";
        return 2;
    }
    // The seed is parsed as unsigned long and cast to 32 bits. The same seed and shape always give
    // the same weights.
    const auto model = vorn::namfix::random_model (architecture, config, static_cast<std::uint32_t> (std::stoul (argv[2])));
    std::ofstream out (argv[3]);
    out << model.dump();
    return out ? 0 : 1;
}
