#pragma once

#include "JuceTestEnvironment.h"
#include "core/ZephraneProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

// Helpers shared by the saved-state and preset tests.
namespace vorn::state
{
// Keeps the shared capture settings out of the user's folder: set before any processor
// (and with it the settings) exists.
inline const juce::File settingsFolder = []
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("vorn-state-settings-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    folder.createDirectory();
    ::setenv ("VORN_SETTINGS_FOLDER", folder.getFullPathName().toRawUTF8(), 1);
    return folder;
}();

inline std::vector<juce::RangedAudioParameter*> rangedParameters (ZephraneProcessor& p)
{
    std::vector<juce::RangedAudioParameter*> out;
    for (auto* parameter : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            out.push_back (ranged);
    return out;
}

inline std::vector<float> normalisedValues (ZephraneProcessor& p)
{
    std::vector<float> out;
    for (auto* parameter : rangedParameters (p))
        out.push_back (parameter->getValue());
    return out;
}

// Moves every parameter away from its default to a value that depends on the seed.
inline void scrambleParameters (ZephraneProcessor& p, int seed)
{
    juce::Random random (seed);
    for (auto* parameter : rangedParameters (p))
    {
        auto target = random.nextFloat();
        if (std::abs (target - parameter->getDefaultValue()) < 0.05f)
            target = std::fmod (target + 0.5f, 1.0f);
        // Through the plain domain, so that switches and choices land on legal values.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (parameter->convertFrom0to1 (target)));
    }
}

inline juce::MemoryBlock saveState (ZephraneProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

inline std::unique_ptr<juce::XmlElement> stateXml (ZephraneProcessor& p)
{
    const auto block = saveState (p);
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

inline juce::MemoryBlock encodeState (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

inline void restoreState (ZephraneProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// A one-second decaying noise burst: enough of an impulse response for the cabinet.
inline juce::File writeImpulseResponse (const juce::File& file, double rate = 44100.0, int channels = 1)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return {};

    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned int) channels, 24, {}, 0));
    if (writer == nullptr)
        return {};
    stream.release(); // the writer owns it now

    const int length = (int) rate / 4;
    juce::AudioBuffer<float> buffer (channels, length);
    juce::Random random (7);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            buffer.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * std::exp (-8.0f * (float) i / (float) length));

    writer->writeFromAudioSampleBuffer (buffer, 0, length);
    return file;
}

// A scratch folder removed with the fixture.
struct TempFolder
{
    TempFolder() : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("vorn-state", "", false))
    {
        folder.createDirectory();
    }
    ~TempFolder() { folder.deleteRecursively(); }

    juce::File folder;
};
} // namespace vorn::state
