#include "rig/NamBlockProc.h"

#include "capture/Resampler.h"
#include "core/Parameters.h"

#include <algorithm>
#include <cmath>

namespace zephrane
{
NamBlockProc::NamBlockProc (juce::AudioProcessorValueTreeState& parameters)
    : inputParam (parameters.getRawParameterValue (ParamIDs::namInput)),
      outputParam (parameters.getRawParameterValue (ParamIDs::namOutput)),
      blendParam (parameters.getRawParameterValue (ParamIDs::namBlend)),
      normaliseParam (parameters.getRawParameterValue (ParamIDs::namNormalise))
{
    jassert (inputParam != nullptr && outputParam != nullptr && blendParam != nullptr && normaliseParam != nullptr);
}

void NamBlockProc::prepare (double sampleRate, int maxBlockSize)
{
    engine.prepare (sampleRate, maxBlockSize);

    const auto size = (size_t) std::max (1, maxBlockSize);
    wetBuffer.assign (size, 0.0f);

    // The dry signal is read after the engine has run, at the latency of the capture it
    // ran, so the line holds a whole block beyond the longest latency a capture can bring.
    dryDelay.assign ((size_t) nextPowerOfTwo ((int) size + CaptureEngine::maxLatency (sampleRate) + 1), 0.0f);
    dryMask = (int) dryDelay.size() - 1;
    dryWrite = 0;
    glideCoeff = glideCoefficient (sampleRate);
    outputGlide.restart();
    blendGlide.restart();
    inputGlide.restart();
}

void NamBlockProc::reset()
{
    engine.reset();
    std::fill (dryDelay.begin(), dryDelay.end(), 0.0f);
    dryWrite = 0;
    outputGlide.restart();
    blendGlide.restart();
    inputGlide.restart();
}

void NamBlockProc::update (const BlockContext&)
{
    inputDb = inputParam->load();
    const float outputDb = outputParam->load();
    outputGain = outputDb > -100.0f ? std::pow (10.0f, outputDb * 0.05f) : 0.0f;
    blend = blendParam->load() * 0.01f;
    normalise = normaliseParam->load() > 0.5f;
}

void NamBlockProc::process (float* left, float* right, int numSamples, bool stereo)
{
    const int start = dryWrite;
    for (int i = 0; i < numSamples; ++i)
    {
        const float x = stereo ? (left[i] + right[i]) * 0.5f : left[i];
        dryDelay[(size_t) ((start + i) & dryMask)] = x;
        wetBuffer[(size_t) i] = x;
    }
    dryWrite = (start + numSamples) & dryMask;

    // The engine ramps its input gain linearly across each call: while the input level
    // glides, it gets pieces of glideControlSamples, each ramping to the glide's next value.
    const auto target = normalise ? std::optional<float> (kNormaliseTargetDb) : std::nullopt;
    const double tolerance = 1.0e-4;
    if (inputGlide.seen && std::abs (inputGlide.value - inputDb) < tolerance && std::abs (inputGlide.stage - inputDb) < tolerance)
    {
        inputGlide.snap (inputDb);
        engine.process (wetBuffer.data(), numSamples, inputDb, target);
    }
    else
    {
        for (int piece = 0; piece < numSamples; piece += glideControlSamples)
        {
            const int length = std::min (glideControlSamples, numSamples - piece);
            for (int i = 0; i < length; ++i)
                inputGlide.step (inputDb, glideCoeff);
            engine.process (wetBuffer.data() + piece, length, (float) inputGlide.value, target);
        }
    }

    // A new capture may change the engine's latency as this block begins: the dry path follows
    // the latency the engine has now. The capture engine ramps its own input and normalising
    // gains; the output level and the blend glide here.
    const int delay = juce::jlimit (0, std::max (0, dryMask + 1 - numSamples), (int) engine.latency.load());
    for (int i = 0; i < numSamples; ++i)
    {
        outputGlide.step (outputGain, glideCoeff);
        blendGlide.step (blend, glideCoeff);
        const float dry = dryDelay[(size_t) ((start + i - delay) & dryMask)];
        const float y = dry + (wetBuffer[(size_t) i] * (float) outputGlide.value - dry) * (float) blendGlide.value;
        left[i] = y;
        if (stereo)
            right[i] = y;
    }
}

float NamBlockProc::getLatency() const
{
    return (float) engine.latency.load();
}
} // namespace zephrane
