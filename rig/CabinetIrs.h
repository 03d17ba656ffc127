#pragma once

#include <complex>
#include <cstdint>
#include <vector>

// The five built-in cabinets, synthesised as minimum-phase impulse responses, and the loudness
// rule shared with the user's impulse-response files.
namespace zephrane
{
constexpr int cabImpulseResponseLength = 4096;
constexpr double cabImpulseResponseRate = 48000.0;

// The 4096-sample response of built-in cabinet 0..4 at 48 kHz; any other model gives model 4.
std::vector<float> buildCabImpulseResponse (int model);

// The cabinet's linear magnitude at a frequency.
double cabModelMagnitude (int model, double frequencyHz);

// Magnitudes of analog second-order sections.
double highPassMagnitude (double f, double fc, double q);
double lowPassMagnitude (double f, double fc, double q);
double peakingMagnitude (double f, double fc, double q, double gainDb);

// In-place radix-2 transform of a power-of-two length; the inverse is scaled by 1/N.
void complexFft (std::vector<std::complex<double>>& data, bool inverse);

// Scales a response so that its mean magnitude at 32 probes between 100 Hz and 2 kHz, measured
// over its first 80 ms, is 1. A silent response is left alone.
void normaliseImpulseResponse (float* samples, int count, double sampleRate);
} // namespace zephrane
