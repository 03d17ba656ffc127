#include "rig/CabBlock.h"

#include "core/Parameters.h"

#include <algorithm>
#include <cmath>

namespace zephrane
{
namespace
{
constexpr float diSmoothing = 0.002f; // per sample: about 10 ms at 48 kHz
}

CabBlock::CabBlock (juce::AudioProcessorValueTreeState& parameters)
    : micParam (parameters.getRawParameterValue (ParamIDs::cabMic)),
      tweeterParam (parameters.getRawParameterValue (ParamIDs::cabTweeter)),
      diParam (parameters.getRawParameterValue (ParamIDs::cabDi)),
      lowCutParam (parameters.getRawParameterValue (ParamIDs::cabLowCut)),
      highCutParam (parameters.getRawParameterValue (ParamIDs::cabHighCut))
{
}

void CabBlock::prepare (double newSampleRate, int maxBlockSize)
{
    sampleRate = newSampleRate;
    const int blockSize = std::max (1, maxBlockSize);
    convolution.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });
    dryBuffer.setSize (2, blockSize);
    lastMic = -1.0f;
    reset();
}

void CabBlock::reset()
{
    convolution.reset();
    for (auto& stage : filters)
        for (auto& section : stage)
            section.clear();
}

void CabBlock::update (const BlockContext&)
{
    const float mic = micParam->load();
    const float tweeter = tweeterParam->load();
    const float lowCut = lowCutParam->load();
    const float highCut = highCutParam->load();

    // Small knob jitter does not justify fourteen redesigns.
    if (std::abs (mic - lastMic) <= 0.05f && std::abs (tweeter - lastTweeter) <= 0.01f
        && std::abs (lowCut - lastLowCut) <= 0.1f && std::abs (highCut - lastHighCut) <= 1.0f)
        return;

    designFilters (mic, tweeter, lowCut, highCut);
    lastMic = mic;
    lastTweeter = tweeter;
    lastLowCut = lowCut;
    lastHighCut = highCut;
}

void CabBlock::designFilters (float mic, float tweeter, float lowCut, float highCut) noexcept
{
    for (int ch = 0; ch < 2; ++ch)
    {
        makeHighShelf (filters[micShelf][ch], sampleRate, 2500.0, 0.7, 1.5 - 0.09 * mic);
        makePeakingBiquad (filters[micPeak][ch], sampleRate, 900.0, 0.8, 0.02 * mic);
        makeHighShelf (filters[tweeterShelf][ch], sampleRate, 4500.0, 0.7, tweeter);
        makeHighPass (filters[lowCut1][ch], sampleRate, lowCut, butterworth4Q1);
        makeHighPass (filters[lowCut2][ch], sampleRate, lowCut, butterworth4Q2);
        makeLowPass (filters[highCut1][ch], sampleRate, highCut, butterworth4Q1);
        makeLowPass (filters[highCut2][ch], sampleRate, highCut, butterworth4Q2);
    }
}

void CabBlock::process (float* left, float* right, int numSamples, bool stereo)
{
    if (numSamples <= 0)
        return;

    const int numChannels = stereo ? 2 : 1;
    float* channels[2] = { left, right };

    for (int ch = 0; ch < numChannels; ++ch)
        dryBuffer.copyFrom (ch, 0, channels[ch], numSamples);

    juce::dsp::AudioBlock<float> block (channels, (size_t) numChannels, (size_t) numSamples);
    convolution.process (juce::dsp::ProcessContextReplacing<float> (block));

    const float diTarget = diParam->load() * 0.01f;
    float d = diSmoothed;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* samples = channels[ch];
        const float* dry = dryBuffer.getReadPointer (ch);
        d = diSmoothed;

        for (int i = 0; i < numSamples; ++i)
        {
            double y = filters[tweeterShelf][ch].step (samples[i]);
            y = filters[micShelf][ch].step (y);
            y = filters[micPeak][ch].step (y);

            d += (diTarget - d) * diSmoothing;
            y += ((double) dry[i] - y) * d;

            y = filters[lowCut1][ch].step (y);
            y = filters[lowCut2][ch].step (y);
            y = filters[highCut1][ch].step (y);
            y = filters[highCut2][ch].step (y);
            samples[i] = (float) y;
        }
    }

    diSmoothed = d;
}

void CabBlock::loadImpulseResponse (juce::AudioBuffer<float> impulseResponse, double irSampleRate)
{
    convolution.loadImpulseResponse (std::move (impulseResponse), irSampleRate, juce::dsp::Convolution::Stereo::no,
                                     juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
}
} // namespace zephrane
