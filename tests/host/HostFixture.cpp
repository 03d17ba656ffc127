#include "HostFixture.h"

#include <cmath>

namespace vorn::host
{
juce::File bundle()
{
    return juce::File (VORN_BUNDLE_PATH).getLinkedTarget();
}

juce::PluginDescription describe()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle().getFullPathName());
    return found.isEmpty() ? juce::PluginDescription() : *found[0];
}

std::unique_ptr<juce::AudioPluginInstance> instantiate (double sampleRate, int blockSize)
{
    juce::VST3PluginFormat format;
    juce::String error;
    return format.createInstanceFromDescription (describe(), sampleRate, blockSize, error);
}

int parameterIndex (juce::AudioPluginInstance& plugin, const juce::String& identifier)
{
    // The VST3 wrapper derives each parameter's numeric id from its string identifier.
    const auto vstId = juce::String ((int) (identifier.hashCode() & 0x7fffffff));
    const auto& params = plugin.getParameters();

    for (int i = 0; i < params.size(); ++i)
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (params[i]))
            if (hosted->getParameterID() == vstId)
                return i;

    return -1;
}

bool processIsClean (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize, int numBlocks)
{
    const int channels = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    double phase = 0.0;

    for (int b = 0; b < numBlocks; ++b)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            // A low E with some harmonics and a decaying pluck every half second.
            const double t = phase / sampleRate;
            const double env = std::exp (-4.0 * std::fmod (t, 0.5));
            const float x = (float) (0.5 * env * (std::sin (2.0 * juce::MathConstants<double>::pi * 41.2 * t)
                                                  + 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 82.4 * t)));
            for (int ch = 0; ch < channels; ++ch)
                buffer.setSample (ch, i, x);
            phase += 1.0;
        }

        plugin.processBlock (buffer, midi);

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < blockSize; ++i)
            {
                const float y = buffer.getSample (ch, i);
                if (! std::isfinite (y) || std::fpclassify (y) == FP_SUBNORMAL)
                    return false;
            }
    }

    return true;
}
} // namespace vorn::host
