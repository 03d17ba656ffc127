// Loads any bytes as a capture file the way the capture host does, then resets,
// prewarms and runs the model for two blocks. Every fault must be an exception.

#include "nam/model_loading.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    constexpr int kBlock = 512;
    try
    {
        const auto document = nam::parse_model_text (std::string (reinterpret_cast<const char*> (data), size));

        // The host's limits, with less work allowed, so that every input runs in
        // milliseconds: the run looks for crashes and undefined behaviour.
        nam::LoadLimits limits;
        limits.mono_only = true;
        limits.sample_rate = 48000.0;
        limits.max_block_size = kBlock;
        limits.max_bytes = 64.0 * 1024.0 * 1024.0;
        limits.max_multiply_adds_per_second = 1.0e9;
        limits.max_prewarm_multiply_adds = 2.0e7;

        nam::ModelSpec spec;
        auto model = nam::create_dsp (document, spec, false, limits);
        if (model == nullptr || model->NumInputChannels() != 1 || model->NumOutputChannels() != 1)
            return 0;

        model->SetPrewarmOnReset (true);
        model->Reset (48000.0, kBlock);

        std::vector<double> input (kBlock), output (kBlock);
        for (int i = 0; i < kBlock; ++i)
            input[static_cast<std::size_t> (i)] = (i % 64 < 32 ? 0.5 : -0.5) * (1.0 + static_cast<double> (size % 7));
        double* in = input.data();
        double* out = output.data();
        model->Process (&in, &out, kBlock);
        model->Process (&in, &out, kBlock / 3);
    }
    catch (const std::exception&)
    {
    }
    return 0;
}
