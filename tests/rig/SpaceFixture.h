#pragma once

#include "core/ZephraneProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <vector>

// A bare processor that owns the full parameter tree, so a block can be built and driven
// without the rest of the plug-in.
class ParameterHost final : public juce::AudioProcessor
{
public:
    ParameterHost() : apvts (*this, nullptr, "ZEPHRANE", ZephraneProcessor::createLayout()) {}

    void set (const juce::String& id, float value)
    {
        auto* parameter = apvts.getParameter (id);
        jassert (parameter != nullptr);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    const juce::String getName() const override { return "ParameterHost"; }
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

    juce::ScopedJuceInitialiser_GUI juce; // the parameter tree runs a timer
    juce::AudioProcessorValueTreeState apvts;
};

// Runs a block over two channels in chunks the way the engine does: update, then process.
template <typename Block>
void runBlock (Block& block, std::vector<float>& left, std::vector<float>& right,
               const zephrane::BlockContext& context = {}, int chunk = 256, size_t from = 0)
{
    for (size_t start = from; start < left.size(); start += (size_t) chunk)
    {
        const int n = (int) std::min ((size_t) chunk, left.size() - start);
        block.update (context);
        block.process (left.data() + start, right.data() + start, n, true);
    }
}

inline double energy (const std::vector<float>& x, size_t begin, size_t end)
{
    double sum = 0.0;
    for (size_t i = begin; i < end && i < x.size(); ++i)
        sum += (double) x[i] * (double) x[i];
    return sum;
}
