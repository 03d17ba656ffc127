#include "core/ZephraneProcessor.h"

// Host set-up and the audio path.

bool ZephraneProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();

    const auto monoOrStereo = [] (const juce::AudioChannelSet& set)
    { return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo(); };

    return monoOrStereo (in) && monoOrStereo (out);
}

void ZephraneProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    sampleRate = newSampleRate;
    maxBlockSize = juce::jmax (1, maximumExpectedSamplesPerBlock);
    workBuffer.setSize (2, maxBlockSize);
    engine.prepare (sampleRate, maxBlockSize);
    setLatencySamples (juce::roundToInt (engine.updateLatency (context)));
}

void ZephraneProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    for (int start = 0; start < buffer.getNumSamples(); start += maxBlockSize)
        processChunk (buffer, start, juce::jmin (maxBlockSize, buffer.getNumSamples() - start));
}

void ZephraneProcessor::processChunk (juce::AudioBuffer<float>& buffer, int start, int count)
{
    const int ins = getTotalNumInputChannels();
    const int outs = getTotalNumOutputChannels();

    auto* left = workBuffer.getWritePointer (0);
    auto* right = workBuffer.getWritePointer (1);

    juce::FloatVectorOperations::clear (left, count);
    for (int ch = 0; ch < juce::jmin (ins, buffer.getNumChannels()); ++ch)
        juce::FloatVectorOperations::addWithMultiply (left, buffer.getReadPointer (ch, start), 1.0f / (float) ins, count);

    engine.process (left, right, count, context);

    for (int ch = 0; ch < juce::jmin (outs, buffer.getNumChannels()); ++ch)
        buffer.copyFrom (ch, start, ch == 0 ? left : right, count);
}
