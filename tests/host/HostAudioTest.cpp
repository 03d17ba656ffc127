#include "HostFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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

// A NaN, +inf and -inf in a row at one second of a 110 Hz note, as a broken driver or a plug-in
// upstream sends them: the output stays finite and 50 ms later is within 3 dB of what the same
// rig gives without them, on the default rig and with every block on.
TEST (HostAudio, BadSamplesFromTheHostLeaveTheOutputFiniteAndAtItsLevel)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int badAt = (int) rate;
    constexpr int levelFrom = badAt + 3 + (int) (0.05 * rate);
    constexpr int levelWindow = (int) (4 * rate / 110.0);   // four periods of the note
    constexpr int blocks = (levelFrom + levelWindow) / blockSize + 1;
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };

    // Left and right of one run, the bad samples in both channels when `spoiled`.
    const auto play = [&] (bool everyBlock, bool spoiled, std::vector<float>& output) -> ::testing::AssertionResult
    {
        auto plugin = instantiate (rate, blockSize);
        if (plugin == nullptr || (everyBlock && ! switchOnEveryBlock (*plugin)))
            return ::testing::AssertionFailure() << "no plug-in to play";
        plugin->prepareToPlay (rate, blockSize);

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (int b = 0, sample = 0; b < blocks; ++b)
        {
            for (int i = 0; i < blockSize; ++i, ++sample)
            {
                float x = (float) (0.4467 * std::sin (juce::MathConstants<double>::twoPi * 110.0 * sample / rate));
                if (spoiled && sample >= badAt && sample < badAt + 3)
                    x = bad[sample - badAt];
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }
            plugin->processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                output.insert (output.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + blockSize);
        }
        plugin->releaseResources();
        return ::testing::AssertionSuccess();
    };

    // Both channels, block by block, as `play` stored them.
    const auto levelDb = [&] (const std::vector<float>& output)
    {
        double sum = 0.0;
        for (int i = levelFrom; i < levelFrom + levelWindow; ++i)
        {
            const auto at = (size_t) (i / blockSize * 2 * blockSize + i % blockSize);
            sum += (double) output[at] * output[at] + (double) output[at + blockSize] * output[at + blockSize];
        }
        return 10.0 * std::log10 (std::max (sum / (2 * levelWindow), 1.0e-20));
    };

    for (const bool everyBlock : { false, true })
    {
        const char* what = everyBlock ? "every block on" : "default rig";
        std::vector<float> clean, spoiled;
        ASSERT_TRUE (play (everyBlock, false, clean)) << what;
        ASSERT_TRUE (play (everyBlock, true, spoiled)) << what;

        for (size_t i = 0; i < spoiled.size(); ++i)
            ASSERT_TRUE (std::isfinite (spoiled[i])) << what << ", output value " << i;
        EXPECT_NEAR (levelDb (spoiled), levelDb (clean), 3.0) << what;
    }
}

// The tuner's mute is driven by the editor, not by a host parameter, so the hosted bundle
// cannot reach it; the in-process test ProcessorAudio.OpeningTheTunerRampsTheOutputToSilenceIn20ms covers it.
