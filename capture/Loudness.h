#pragma once

#include "capture/Capture.h"

#include <random>
#include <vector>

// A repeatable bass phrase played through a capture to measure its loudness, so that
// captures of very different output levels can be normalised to one target.
std::vector<double> renderLoudnessRiff (double sampleRate);

// Adds one plucked note (a Karplus-Strong string) to `phrase`, drawing its excitation
// noise from `random`.
void addPluck (std::vector<double>& phrase, double sampleRate, std::mt19937& random,
               double startSeconds, double frequencyHz, double durationSeconds, double loopGain, double amplitude);

// RMS level in dB (at least -120) of the model's output for the phrase. The model must
// have been reset at `sampleRate` with a maximum buffer of at least 512 frames.
double measureLoudness (nam::DSP& model, double sampleRate, const BuildCancelled& cancelled = {});
