// Writes a .nam fixture: nam_fixture <a2-3|a2-8|standard> <seed> <output path>
#include "nam_fixtures.h"

#include <fstream>
#include <iostream>
#include <string>

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::cerr << "usage: nam_fixture <a2-3|a2-8|standard> <seed> <output.nam>\n";
        return 2;
    }
    const std::string shape = argv[1];
    nlohmann::json config;
    if (shape == "a2-3")
        config = vorn::namfix::a2_config (3);
    else if (shape == "a2-8")
        config = vorn::namfix::a2_config (8);
    else if (shape == "standard")
        config = vorn::namfix::standard_wavenet_config();
    else
    {
        std::cerr << "unknown shape " << shape << "\n";
        return 2;
    }
    const auto model = vorn::namfix::random_model ("WaveNet", config, static_cast<std::uint32_t> (std::stoul (argv[2])));
    std::ofstream out (argv[3]);
    out << model.dump();
    return out ? 0 : 1;
}
