/*
 * Feeds one second of a 55 Hz sine at amplitude 0.5 through the plug-in that instantiate makes,
 * block by block, and checks three things. The output stays finite. It differs from the input by
 * more than a tenth of the input's energy. It carries a 165 Hz third harmonic that the input
 * lacks. magnitudeAt measures the strength of a single frequency over a range of channel 0.
 */
#include "HostFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using namespace vorn::host;

namespace
{
// Computes one DFT bin of channel 0 over [begin, end) with a Hann window. The phase runs from
// absolute sample index i, which moves the angle but not the magnitude. The range needs at least
// two samples, or the window divides by zero.
double magnitudeAt (const juce::AudioBuffer<float>& buffer, int begin, int end, double hz, double rate)
{
    std::complex<double> sum;
    for (int i = begin; i < end; ++i)
    {
        // The Hann weight is 0 at both ends and 1 in the middle, which keeps the strong 55 Hz
        // fundamental from leaking into the 165 Hz bin.
        const double w = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * (i - begin) / (end - begin - 1));
        sum += w * (double) buffer.getSample (0, i)
               * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * hz * (double) i / rate);
    }
    return std::abs (sum);
}
} // namespace

// The default chain (gate, compressor, grind, amp, cabinet, EQ and the space blocks) colours a
// clean sine: the drive and amp add harmonics that no linear block could make.
TEST (HostTone, DefaultChainDrivesAndShapesAPureNote)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 480;
    // 100 blocks of 480 samples make 48000 samples, one second at 48 kHz.
    constexpr int numBlocks = 100; // one second

    auto plugin = instantiate (rate, blockSize);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (rate, blockSize);

    const int channels = juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
    juce::AudioBuffer<float> input (channels, blockSize * numBlocks), output (channels, blockSize * numBlocks);
    for (int i = 0; i < input.getNumSamples(); ++i)
        for (int ch = 0; ch < channels; ++ch)
            input.setSample (ch, i, (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * i / rate)));

    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < numBlocks; ++b)
    {
        for (int ch = 0; ch < channels; ++ch)
            block.copyFrom (ch, 0, input, ch, b * blockSize, blockSize);
        plugin->processBlock (block, midi);
        for (int ch = 0; ch < channels; ++ch)
            output.copyFrom (ch, b * blockSize, block, ch, 0, blockSize);
    }

    double difference = 0.0, energy = 0.0;
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < output.getNumSamples(); ++i)
        {
            const float y = output.getSample (ch, i);
            ASSERT_TRUE (std::isfinite (y));
            difference += std::pow ((double) y - input.getSample (ch, i), 2.0);
            energy += (double) input.getSample (ch, i) * input.getSample (ch, i);
        }
    // Each channel of the input holds about 0.25 * 0.5 * 48000 = 6000 of energy, so the squared
    // difference must pass 600 per channel.
    EXPECT_GT (difference, 0.1 * energy);

    // Measures only the second half: samples 24000 to 48000, about 27.5 cycles of the fundamental.
    const int begin = output.getNumSamples() / 2, end = output.getNumSamples();
    const double fundamental = magnitudeAt (output, begin, end, 55.0, rate);
    const double third = magnitudeAt (output, begin, end, 165.0, rate);
    ASSERT_GT (fundamental, 0.0);
    EXPECT_GT (third / fundamental, 0.01);
    // The clean input's third harmonic must stay below 1e-4 of its fundamental, so the ratio above
    // comes from the plug-in and not from the measurement's own leakage.
    EXPECT_LT (magnitudeAt (input, begin, end, 165.0, rate) / magnitudeAt (input, begin, end, 55.0, rate), 1e-4);
}
