#pragma once

// A bare processor that owns the full parameter tree, so a single block can be built and driven
// without the rest of the plug-in. Free of the test framework: the golden-render tool uses it too.

#include "core/ZephraneProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vorn::test
{
class ParameterTreeOwner : public juce::AudioProcessor
{
public:
    ParameterTreeOwner() : apvts (*this, nullptr, "ZEPHRANE", ZephraneProcessor::createLayout()) {}

    const juce::String getName() const override { return "ParameterTreeOwner"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::ScopedJuceInitialiser_GUI juceInit; // the parameter tree runs a timer
    juce::AudioProcessorValueTreeState apvts;
};
} // namespace vorn::test
