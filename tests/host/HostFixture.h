#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// Hosts the built Vorn.vst3 bundle through JUCE's VST3 hosting.
namespace vorn::host
{
juce::File bundle();
juce::PluginDescription describe();
std::unique_ptr<juce::AudioPluginInstance> instantiate (double sampleRate = 48000.0, int blockSize = 512);

// Index of the hosted parameter whose VST3 id is derived from the given identifier.
int parameterIndex (juce::AudioPluginInstance& plugin, const juce::String& identifier);

// Runs `numBlocks` blocks of a bass-like test signal; returns false on the first sample
// that is not finite or is subnormal.
bool processIsClean (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize, int numBlocks);
} // namespace vorn::host
