/*
 * Drives the shared GraphicEq from the eight band knobs and the level knob. process reads the
 * targets once per call, steps the band glides every four samples and redesigns the peaking
 * sections only when one of them moved, while the output level glides every sample. The
 * four-sample phase carries over from one call to the next, so the block size does not change the
 * glide speed.
 */
#include "rig/EqBlock.h"

#include "core/Parameters.h"

#include <algorithm>
#include <cmath>

namespace zephrane
{
namespace
{
// A peaking band near the top of the range moves its coefficients a long way for a small
// change in gain: the bands glide in finer steps than other filters.
constexpr int kBandStepSamples = 4;
} // namespace

EqBlock::EqBlock (juce::AudioProcessorValueTreeState& parameters)
{
    levelParam = parameters.getRawParameterValue (ParamIDs::eqLevel);
    for (int band = 0; band < GraphicEq::numBands; ++band)
        bandParams[band] = parameters.getRawParameterValue (ParamIDs::eqBandIds[band]);
}

void EqBlock::prepare (double sampleRate, int)
{
    eq.prepare (sampleRate);
    // The bands step once per kBandStepSamples, so their coefficient is computed for a quarter of
    // the rate and they still settle in about 20 ms.
    bandCoeff = glideCoefficient (sampleRate / kBandStepSamples);
    levelCoeff = glideCoefficient (sampleRate);
    reset();
}

void EqBlock::reset()
{
    eq.clear();
    for (auto& band : bands)
        band.restart();
    level.restart();
    // Zero makes the first process step the bands at once, snapping them to their knobs.
    samplesToNextStep = 0;
}

void EqBlock::update (const BlockContext&)
{
    // The bands glide in process.
}

void EqBlock::process (float* left, float* right, int numSamples, bool stereo)
{
    double targets[GraphicEq::numBands];
    for (int band = 0; band < GraphicEq::numBands; ++band)
        targets[band] = bandParams[band]->load (std::memory_order_relaxed);
    const double levelTarget = gainFromDecibels (levelParam->load (std::memory_order_relaxed));

    for (int start = 0; start < numSamples;)
    {
        if (samplesToNextStep == 0)
        {
            bool moved = false;
            for (int band = 0; band < GraphicEq::numBands; ++band)
                moved = bands[band].step (targets[band], bandCoeff) || moved;

            if (moved)
            {
                float gains[GraphicEq::numBands];
                for (int band = 0; band < GraphicEq::numBands; ++band)
                    gains[band] = (float) bands[band].value;
                // The 0 dB output gain set here is overwritten every sample by the level glide
                // below.
                eq.setBands (gains, 0.0f);
            }
            samplesToNextStep = kBandStepSamples;
        }

        // Runs until the next band step or the end of the block: a 10-sample block from a fresh
        // count steps at samples 0, 4 and 8 and leaves 2 samples to count down in the next call.
        const int end = std::min (numSamples, start + samplesToNextStep);
        for (int i = start; i < end; ++i)
        {
            level.step (levelTarget, levelCoeff);
            eq.outputGain = (float) level.value;
            left[i] = eq.processSample (0, left[i]);
            if (stereo)
                right[i] = eq.processSample (1, right[i]);
        }
        samplesToNextStep -= end - start;
        start = end;
    }
}
} // namespace zephrane
