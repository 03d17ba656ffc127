#pragma once

// Drives the drive, amp and cabinet blocks outside the plug-in: a bare processor that owns the
// full parameter tree, and a mono runner that updates before every chunk as the engine does.

#include "core/ZephraneProcessor.h"
#include "rig/BlockProc.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tonetest
{
constexpr double pi = 3.14159265358979323846;

class ParameterHost final : public juce::AudioProcessor
{
public:
    ParameterHost() : apvts (*this, nullptr, "ZEPHRANE", ZephraneProcessor::createLayout()) {}

    // Plain value: a choice index, 0/1, or the parameter's own units.
    void set (const juce::String& id, float value)
    {
        auto* parameter = apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    void setToMinimum (const juce::String& id) { apvts.getParameter (id)->setValueNotifyingHost (0.0f); }
    void setToMaximum (const juce::String& id) { apvts.getParameter (id)->setValueNotifyingHost (1.0f); }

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

    juce::ScopedJuceInitialiser_GUI juceInit;
    juce::AudioProcessorValueTreeState apvts;
};

inline zephrane::BlockContext atQuality (int quality)
{
    zephrane::BlockContext context;
    context.quality = quality;
    return context;
}

inline std::vector<float> run (zephrane::BlockProc& block, std::vector<float> signal, int quality = 1, int chunk = 256)
{
    for (size_t start = 0; start < signal.size(); start += (size_t) chunk)
    {
        const int n = (int) std::min ((size_t) chunk, signal.size() - start);
        block.update (atQuality (quality));
        block.process (signal.data() + start, nullptr, n, false);
    }
    return signal;
}

inline std::vector<float> sine (double hz, double amplitude, size_t length, double rate)
{
    std::vector<float> x (length);
    for (size_t i = 0; i < length; ++i)
        x[i] = (float) (amplitude * std::sin (2.0 * pi * hz * (double) i / rate));
    return x;
}

// Hann-windowed magnitude of one frequency over [begin, end); a unit sine reads 0.5.
inline double magnitudeAt (const std::vector<float>& x, size_t begin, size_t end, double hz, double rate)
{
    double re = 0.0, im = 0.0, windowSum = 0.0;
    const size_t n = end - begin;
    for (size_t i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * pi * (double) i / (double) (n - 1));
        const double phase = 2.0 * pi * hz * (double) i / rate;
        re += w * x[begin + i] * std::cos (phase);
        im -= w * x[begin + i] * std::sin (phase);
        windowSum += w;
    }
    return std::sqrt (re * re + im * im) / windowSum;
}
} // namespace tonetest
