/*
 * Renders each drive or amp case through a freshly built block and stores or loads the result as
 * raw float files. driveCases supplies names, block types and plain parameter values. render
 * applies them to a new parameter tree, builds the block and pushes bassSweep through it in
 * chunks, with an update before each chunk. decimate thins the output and fileName names it per
 * case and quality. writeGolden and readGolden move samples to and from disk in a fixed byte
 * order, so files read back the same on hosts of either byte order.
 */
#include "drive_goldens.h"

#include "ParameterTreeOwner.h"

#include "core/ChainLayout.h"
#include "core/Parameters.h"
#include "core/ZephraneProcessor.h"
#include "rig/BlockFactory.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>

namespace vorn::goldens
{
namespace
{
// Both the sweep and the prepared block run at this one rate.
constexpr double sampleRate = 48000.0;
constexpr double pi = 3.14159265358979323846;

} // namespace

const std::vector<DriveCase>& driveCases()
{
    using namespace ParamIDs;
    // Built once on first call and kept for the program's life, so callers may hold the returned
    // reference. An empty parameter list renders the block with every parameter at its default.
    static const std::vector<DriveCase> cases = {
        { "grind_default", BlockTypes::grind, {} },
        { "grind_voiced", BlockTypes::grind,
          { { grindDrive, 8.0f }, { grindBlend, 80.0f }, { grindLevel, -3.0f }, { grindGrunt, 2.0f }, { grindAttack, 0.0f },
            { grindBass, 5.0f }, { grindLoMid, -4.0f }, { grindLoMidFreq, 2.0f }, { grindHiMid, 3.0f },
            { grindHiMidFreq, 0.0f }, { grindTreble, 4.0f } } },
        { "warm_default", BlockTypes::warm, {} },
        { "warm_bright", BlockTypes::warm,
          { { warmDrive, 8.0f }, { warmBlend, 90.0f }, { warmEra, 8.0f }, { warmBass, -3.0f }, { warmTreble, 4.0f },
            { warmBright, 1.0f } } },
        { "fuzz_shape0", BlockTypes::fuzz, { { fuzzShape, 0.0f }, { fuzzBlend, 80.0f } } },
        { "fuzz_shape5", BlockTypes::fuzz, { { fuzzShape, 5.0f }, { fuzzTone, 7.0f }, { fuzzGate, 2.0f } } },
        { "fuzz_shape10", BlockTypes::fuzz, { { fuzzShape, 10.0f }, { fuzzDrive, 9.0f }, { fuzzGate, 5.0f }, { fuzzBlend, 100.0f } } },
        { "amp_korval", BlockTypes::amp, { { ampModel, 0.0f } } },
        { "amp_drask", BlockTypes::amp, { { ampModel, 1.0f }, { ampGain, 7.0f } } },
        { "amp_veltor", BlockTypes::amp, { { ampModel, 2.0f }, { ampGain, 8.0f } } },
        { "amp_heskar", BlockTypes::amp, { { ampModel, 3.0f }, { ampGain, 3.0f }, { ampMaster, 7.0f } } },
        { "amp_zelm", BlockTypes::amp, { { ampModel, 4.0f }, { ampGain, 6.0f } } },
        { "amp_korval_bright", BlockTypes::amp,
          { { ampModel, 0.0f }, { ampBright, 1.0f }, { ampTreble, 7.0f }, { ampGain, 10.0f } } },
        { "amp_drask_deep", BlockTypes::amp,
          { { ampModel, 1.0f }, { ampDeep, 1.0f }, { ampMidFreq, 3.0f }, { ampMid, 7.0f }, { ampBass, 3.0f } } },
    };
    return cases;
}

std::vector<float> bassSweep()
{
    constexpr double notes[] = { 41.2, 55.0, 73.4, 41.2 };
    std::vector<float> x ((size_t) renderLength);
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double t = (double) i / sampleRate;
        const double noteLength = (double) renderLength / sampleRate / 4.0;
        // With 12000 samples each note lasts 3000 samples (0.0625 s). The clamp keeps the index
        // from reaching 4 if rounding pushes t / noteLength that far.
        const int note = std::min (3, (int) (t / noteLength));
        const double local = t - note * noteLength;
        const double f = notes[note];
        // Fast attack times slow decay: at local 0 the value is exactly 0, so each note starts
        // from silence.
        const double pluck = std::exp (-6.0 * local) * (1.0 - std::exp (-local * 2000.0));
        // Example: halfway through, at i = 6000, the level is -30 + 18 = -12 dB, on the third note
        // at 73.4 Hz.
        const double levelDb = -30.0 + 36.0 * t / ((double) renderLength / sampleRate);
        // Fundamental plus second and third harmonics at 0.4 and 0.15, so peaks can reach up to
        // 1.55 times the plain level.
        const double tone = std::sin (2.0 * pi * f * local) + 0.4 * std::sin (4.0 * pi * f * local)
                            + 0.15 * std::sin (6.0 * pi * f * local + 0.3);
        x[i] = (float) (std::pow (10.0, levelDb / 20.0) * pluck * tone);
    }
    return x;
}

std::vector<float> render (const DriveCase& c, int quality)
{
    vorn::test::ParameterTreeOwner tree;
    // Values are plain units converted to the 0..1 range. An id the tree does not know is skipped
    // without error.
    for (const auto& [id, value] : c.parameters)
        if (auto* parameter = tree.apvts.getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));

    auto block = zephrane::createBlock (c.blockType, tree.apvts);
    // Prepared with the chunk size as the largest block, then reset so the render starts from
    // cleared state.
    block->prepare (sampleRate, renderChunk);
    block->reset();

    zephrane::BlockContext context;
    context.quality = quality;

    auto signal = bassSweep();
    for (int start = 0; start < renderLength; start += renderChunk)
    {
        // 12000 is not a multiple of 128: 93 full chunks cover 11904 samples, so the last chunk is
        // 96 samples.
        const int n = std::min (renderChunk, renderLength - start);
        block->update (context);
        // Processed in place as mono with no right channel, so the returned vector holds the
        // block's output.
        block->process (signal.data() + start, nullptr, n, false);
    }
    return signal;
}

std::vector<float> decimate (const std::vector<float>& full)
{
    std::vector<float> kept;
    // Keeps indices 0, 12, 24, and so on, so a full render of 12000 samples becomes 1000.
    for (size_t i = 0; i < full.size(); i += goldenStride)
        kept.push_back (full[i]);
    return kept;
}

std::string fileName (const DriveCase& c, int quality)
{
    // For example, grind_default at quality 0 gives grind_default_q0.f32.
    return std::string (c.name) + "_q" + std::to_string (quality) + ".f32";
}

// Little-endian 32-bit floats, nothing else.
bool writeGolden (const std::string& path, const std::vector<float>& samples)
{
    std::ofstream out (path, std::ios::binary);
    for (const float s : samples)
    {
        uint32_t bits;
        // Copies the float's bit pattern, then writes the low byte first whatever the host's byte
        // order.
        std::memcpy (&bits, &s, sizeof bits);
        const unsigned char bytes[4] = { (unsigned char) bits, (unsigned char) (bits >> 8), (unsigned char) (bits >> 16),
                                         (unsigned char) (bits >> 24) };
        out.write ((const char*) bytes, 4);
    }
    // False if the file could not be opened or any write failed. An empty vector yields an empty
    // file and true.
    return (bool) out;
}

bool readGolden (const std::string& path, std::vector<float>& samples)
{
    std::ifstream in (path, std::ios::binary);
    if (! in)
        return false;
    // Cleared only after the file opened, so on failure the caller's vector is left untouched.
    samples.clear();
    unsigned char bytes[4];
    // A trailing group of fewer than four bytes is dropped. An empty file gives an empty vector
    // and true.
    while (in.read ((char*) bytes, 4))
    {
        const uint32_t bits = (uint32_t) bytes[0] | ((uint32_t) bytes[1] << 8) | ((uint32_t) bytes[2] << 16)
                              | ((uint32_t) bytes[3] << 24);
        float s;
        std::memcpy (&s, &bits, sizeof s);
        samples.push_back (s);
    }
    return true;
}
} // namespace vorn::goldens
