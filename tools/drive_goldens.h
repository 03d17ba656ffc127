#pragma once

// Reference renders of the drive and amp blocks: a fixed table of settings, a short bass-like
// signal with a rising level, and the decimated output that the golden files hold. The
// generator writes the files once; the rig tests render again and compare.

#include <juce_core/juce_core.h>

#include <string>
#include <utility>
#include <vector>

namespace vorn::goldens
{
struct DriveCase
{
    const char* name;
    int blockType;
    std::vector<std::pair<juce::String, float>> parameters; // plain values; the rest stay at their defaults
};

const std::vector<DriveCase>& driveCases();

constexpr int qualities = 3;
constexpr int renderLength = 12000;  // 0.25 s at 48 kHz
constexpr int goldenStride = 12;     // every 12th output sample is kept
constexpr int renderChunk = 128;

// Plucked bass notes whose level sweeps from -30 dB to +6 dB over the render.
std::vector<float> bassSweep();

// The block alone at 48 kHz, updated and processed in 128-sample chunks, mono.
std::vector<float> render (const DriveCase& c, int quality);

std::vector<float> decimate (const std::vector<float>& full);

std::string fileName (const DriveCase& c, int quality);

bool writeGolden (const std::string& path, const std::vector<float>& samples);
bool readGolden (const std::string& path, std::vector<float>& samples);
} // namespace vorn::goldens
