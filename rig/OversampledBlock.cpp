/*
 * Wraps a kernel between an up- and down-sampler chosen by quality: index 0, 1 or 2 gives 2x, 4x
 * or 8x. update switches oversampler and re-prepares the kernel only when the index changes, and
 * clears primed so the next process sets coefficients before any audio. process upsamples, runs
 * the kernel per channel in runs bounded by the smoothing step, then downsamples.
 */
#include "rig/OversampledBlock.h"

#include <algorithm>
#include <cmath>

namespace zephrane
{
void OversampledBlock::prepare (double newSampleRate, int maxBlockSize)
{
    sampleRate = newSampleRate;

    for (int i = 0; i < numOversamplers; ++i)
    {
        auto oversampler = std::make_unique<HalfBandOversampler> (i + 1);
        oversampler->initProcessing (std::max (1, maxBlockSize));
        oversamplers[(size_t) i] = std::move (oversampler);
    }

    // Forces the update below to apply even if the quality index matches the old one.
    qualityIndex = -1;

    // Leaves prepared at 4x; the engine's next update switches to the chosen factor.
    BlockContext defaults;
    defaults.bpm = 120.0;
    defaults.quality = 1;
    update (defaults);
}

void OversampledBlock::update (const BlockContext& context)
{
    // Out-of-range quality clamps: 5 selects index 2 (8x), -1 selects index 0 (2x).
    const int index = std::clamp (context.quality, 0, numOversamplers - 1);
    if (index == qualityIndex)
        return;

    qualityIndex = index;
    factor = 1 << (index + 1);
    if (auto& oversampler = oversamplers[(size_t) index])
        oversampler->reset();
    prepareCore (factor * sampleRate);
    primed = false;
}

void OversampledBlock::reset()
{
    if (qualityIndex >= 0 && oversamplers[(size_t) qualityIndex] != nullptr)
        oversamplers[(size_t) qualityIndex]->reset();
    resetCore();
    primed = false;
}

void OversampledBlock::process (float* left, float* right, int numSamples, bool stereo)
{
    if (! primed)
    {
        // One smoothing step and a coefficient build, so the kernel never runs a chunk with unset
        // filters after a switch or reset.
        smoothParams();
        updateCoefficients();
        primed = true;
        samplesToNextStep = 0; // the first chunk smooths again
    }

    if (numSamples <= 0 || qualityIndex < 0 || oversamplers[(size_t) qualityIndex] == nullptr)
        return;

    auto& oversampler = *oversamplers[(size_t) qualityIndex];
    float* channels[2] = { left, right };
    const int numChannels = stereo ? 2 : 1;

    oversampler.processUp (channels, numChannels, numSamples);

    for (int position = 0; position < numSamples;)
    {
        if (samplesToNextStep <= 0)
        {
            if (smoothParams())
                updateCoefficients();
            samplesToNextStep = hostSamplesPerSmoothingStep;
        }

        const int run = std::min (numSamples - position, samplesToNextStep);
        for (int ch = 0; ch < numChannels; ++ch)
            processChunk (ch, oversampler.upChannel (ch) + position * factor, run * factor);
        chunkDone (run * factor);

        position += run;
        samplesToNextStep -= run;
    }

    oversampler.processDown (channels, numChannels, numSamples);
}

float OversampledBlock::getLatency() const
{
    // Before any update, qualityIndex is -1, so the 2x oversampler's latency is reported.
    const auto& oversampler = oversamplers[(size_t) std::max (qualityIndex, 0)];
    return oversampler != nullptr ? std::round (oversampler->getLatencyInSamples()) : 0.0f;
}
} // namespace zephrane
