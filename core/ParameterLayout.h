#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Every parameter of the plug-in with its range, default and display text, in the order
// hosts list them.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
