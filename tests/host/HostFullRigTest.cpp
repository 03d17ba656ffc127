#include "HostFixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vorn::host;

namespace
{
// Every block, in every lane.
const juce::String fullChain = "pre=gate,comp,oct,synth,env,pitch;a=grind,warm,fuzz,amp;b=nam;post=cab,eq,chorus,delay,reverb";

const char* const blockKeys[] = { "gate", "comp", "oct", "synth", "env", "pitch", "grind", "warm",
                                  "fuzz", "amp", "nam", "cab", "eq", "chorus", "delay", "reverb" };

} // namespace

TEST (HostFullRig, AllSixteenBlocksRunAMinuteWithCleanOutput)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    auto plugin = instantiate (rate, blockSize);
    ASSERT_NE (plugin, nullptr);

    auto tree = pluginTree (*plugin);
    ASSERT_TRUE (tree.isValid());
    tree.setProperty ("chain", fullChain, nullptr);
    ASSERT_TRUE (restorePluginTree (*plugin, tree));
    ASSERT_EQ (pluginTree (*plugin).getProperty ("chain").toString(), fullChain);

    auto& params = plugin->getParameters();
    for (const auto* key : blockKeys)
    {
        const int index = parameterIndex (*plugin, juce::String (key) + "On");
        ASSERT_GE (index, 0) << key;
        params[index]->setValueNotifyingHost (1.0f);
    }
    const int split = parameterIndex (*plugin, "splitOn");
    ASSERT_GE (split, 0);
    params[split]->setValueNotifyingHost (1.0f);

    plugin->prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> buffer (juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()), blockSize);
    ASSERT_EQ (buffer.getNumChannels(), 2);
    juce::MidiBuffer midi;
    double sumSquares = 0.0, sideSquares = 0.0;
    long long sample = 0;

    const int blocks = (int) (60.0 * rate) / blockSize;
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < blockSize; ++i, ++sample)
        {
            // Plucked low E and its octave, a new note every half second, then a rest.
            const double t = (double) sample / rate;
            const double inNote = std::fmod (t, 4.0) < 3.0 ? 1.0 : 0.0;
            const double env = inNote * std::exp (-4.0 * std::fmod (t, 0.5));
            const auto x = (float) (0.5 * env * (std::sin (juce::MathConstants<double>::twoPi * 41.2 * t)
                                                 + 0.3 * std::sin (juce::MathConstants<double>::twoPi * 82.4 * t)));
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }

        plugin->processBlock (buffer, midi);

        for (int i = 0; i < blockSize; ++i)
        {
            const float l = buffer.getSample (0, i), r = buffer.getSample (1, i);
            for (const float y : { l, r })
                ASSERT_TRUE (std::isfinite (y) && std::fpclassify (y) != FP_SUBNORMAL) << "block " << b << ", sample " << i;
            sumSquares += (double) l * l + (double) r * r;
            sideSquares += ((double) l - r) * ((double) l - r);
        }
    }

    // The rig is audible, and chorus, delay and reverb made it stereo.
    EXPECT_GT (sumSquares, 1.0);
    EXPECT_GT (sideSquares, 1e-3 * sumSquares);

    plugin->releaseResources();
}
