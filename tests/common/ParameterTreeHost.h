#pragma once

// Setting parameters the way a host does, and a bare processor that owns the full parameter
// tree so a single block can be built and driven without the rest of the plug-in.

#include "core/ZephraneProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace vorn::test
{
// Plain value: a choice index, 0/1, or the parameter's own units.
inline void setParameter (juce::AudioProcessorValueTreeState& apvts, const juce::String& id, float value)
{
    auto* parameter = apvts.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

inline void setParameter (ZephraneProcessor& p, const juce::String& id, float value)
{
    setParameter (p.apvts, id, value);
}

class ParameterTreeHost final : public juce::AudioProcessor
{
public:
    ParameterTreeHost() : apvts (*this, nullptr, "ZEPHRANE", ZephraneProcessor::createLayout()) {}

    void set (const juce::String& id, float value) { vorn::test::setParameter (apvts, id, value); }
    void setToMinimum (const juce::String& id) { apvts.getParameter (id)->setValueNotifyingHost (0.0f); }
    void setToMaximum (const juce::String& id) { apvts.getParameter (id)->setValueNotifyingHost (1.0f); }

    const juce::String getName() const override { return "ParameterTreeHost"; }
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
