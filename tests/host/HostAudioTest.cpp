#include "HostFixture.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace vorn::host;

namespace
{
// Feeds noise through the plug-in and keeps what went in and what came out (channel by channel).
struct Stream
{
    std::vector<float> in[2], out[2];
    std::mt19937 random { 5 };

    void run (juce::AudioPluginInstance& plugin, int blockSize, int blocks)
    {
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                {
                    buffer.setSample (ch, i, noise (random));
                    in[ch].push_back (buffer.getSample (ch, i));
                }
            plugin.processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                out[ch].insert (out[ch].end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + blockSize);
        }
    }

    // True when the output from `from` on is the input delayed by `latency`, bit for bit.
    ::testing::AssertionResult delayedBy (int latency, size_t from) const
    {
        for (int ch = 0; ch < 2; ++ch)
            for (size_t i = from; i < out[ch].size(); ++i)
                if (out[ch][i] != in[ch][i - (size_t) latency])
                    return ::testing::AssertionFailure() << "channel " << ch << " sample " << i << ": " << out[ch][i]
                                                         << " instead of " << in[ch][i - (size_t) latency];
        return ::testing::AssertionSuccess();
    }
};
} // namespace

TEST (HostAudio, BypassGivesTheInputDelayedByTheLatencyAndFollowsItsChanges)
{
    const int blockSize = 256;
    auto plugin = instantiate (48000.0, blockSize);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, blockSize);

    const int quality = parameterIndex (*plugin, "quality");
    ASSERT_GE (quality, 0);
    plugin->getParameters()[quality]->setValueNotifyingHost (0.5f);   // 4x
    plugin->getBypassParameter()->setValueNotifyingHost (1.0f);

    // Past the 15 ms bypass fade, the output is the dry input at the reported latency.
    Stream stream;
    stream.run (*plugin, blockSize, 20);
    pumpMessages (100);
    const int latency = plugin->getLatencySamples();
    stream.run (*plugin, blockSize, 20);
    EXPECT_TRUE (stream.delayedBy (latency, 20 * blockSize));

    // The oversampled blocks of the default chain change their latency with the quality.
    plugin->getParameters()[quality]->setValueNotifyingHost (0.0f);  // 2x
    stream.run (*plugin, blockSize, 4);
    // The plug-in's 100 ms timer reports it; the host hears of it on its message queue.
    for (int i = 0; i < 20 && plugin->getLatencySamples() == latency; ++i)
        pumpMessages (50);
    const int changed = plugin->getLatencySamples();
    if (latency == 0 && changed == 0)
        GTEST_SKIP() << "no block of the default chain reports latency in this build";
    EXPECT_NE (changed, latency) << "the host learns of the new latency";

    const size_t from = stream.out[0].size();
    stream.run (*plugin, blockSize, 8);
    EXPECT_TRUE (stream.delayedBy (changed, from));
}

// The tuner's mute is driven by the editor, not by a host parameter, so the hosted bundle
// cannot reach it; the in-process test ProcessorAudio.OpeningTheTunerRampsTheOutputToSilenceIn20ms covers it.
