#include "rig/EqBlock.h"

#include "core/Parameters.h"

namespace zephrane
{
EqBlock::EqBlock (juce::AudioProcessorValueTreeState& parameters)
{
    levelParam = parameters.getRawParameterValue (ParamIDs::eqLevel);
    for (int band = 0; band < GraphicEq::numBands; ++band)
        bandParams[band] = parameters.getRawParameterValue (ParamIDs::eqBandIds[band]);
}

void EqBlock::prepare (double sampleRate, int)
{
    eq.prepare (sampleRate);
}

void EqBlock::reset()
{
    eq.clear();
}

void EqBlock::update (const BlockContext&)
{
    // Redesigning sixteen sections per chunk is cheap enough to skip change detection.
    float gains[GraphicEq::numBands];
    for (int band = 0; band < GraphicEq::numBands; ++band)
        gains[band] = bandParams[band]->load (std::memory_order_relaxed);
    eq.setBands (gains, levelParam->load (std::memory_order_relaxed));
}

void EqBlock::process (float* left, float* right, int numSamples, bool stereo)
{
    for (int i = 0; i < numSamples; ++i)
        left[i] = eq.processSample (0, left[i]);
    if (stereo)
        for (int i = 0; i < numSamples; ++i)
            right[i] = eq.processSample (1, right[i]);
}
} // namespace zephrane
