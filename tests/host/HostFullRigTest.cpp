/*
 * Runs the plug-in with every block and the split switched on, through one minute of a plucked
 * bass signal at 48 kHz in 512-sample blocks, and fails on the first non-finite or subnormal
 * sample. The rig is switched on through the state round trip before prepareToPlay. It sums the
 * energy of both channels and of their difference, then checks that the output is audible and that
 * the effects made left and right differ.
 */
#include "HostFixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vorn::host;

TEST (HostFullRig, AllSixteenBlocksRunAMinuteWithCleanOutput)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    auto plugin = instantiate (rate, blockSize);
    ASSERT_NE (plugin, nullptr);

    ASSERT_TRUE (switchOnEveryBlock (*plugin));
    plugin->prepareToPlay (rate, blockSize);

    // Exactly two channels are required, since only channels 0 and 1 are filled and checked.
    juce::AudioBuffer<float> buffer (juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()), blockSize);
    ASSERT_EQ (buffer.getNumChannels(), 2);
    juce::MidiBuffer midi;
    double sumSquares = 0.0, sideSquares = 0.0;
    long long sample = 0;

    // 60 s at 48 kHz is 2,880,000 samples, which is exactly 5625 blocks of 512.
    const int blocks = (int) (60.0 * rate) / blockSize;
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < blockSize; ++i, ++sample)
        {
            // Plucked low E and its octave, a new note every half second, then a rest.
            const double t = (double) sample / rate;
            // Notes play for the first 3 s of every 4 s and the last second is silent, so each
            // cycle has six plucks and then a rest.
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
            // The squared difference of left and right is zero for mono output, so it measures how
            // stereo the result is.
            sideSquares += ((double) l - r) * ((double) l - r);
        }
    }

    // The rig is audible, and chorus, delay and reverb made it stereo.
    EXPECT_GT (sumSquares, 1.0);
    // The side energy must exceed a thousandth of the total.
    EXPECT_GT (sideSquares, 1e-3 * sumSquares);

    plugin->releaseResources();
}
