#pragma once

#include "rig/BlockProc.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace zephrane
{
// Builds the block of the given type (0..15), bound to its parameters.
std::unique_ptr<BlockProc> createBlock (int type, juce::AudioProcessorValueTreeState& parameters);
} // namespace zephrane
