#include "rig/PitchBlock.h"

#include "core/Parameters.h"

#include <algorithm>
#include <cmath>

namespace zephrane
{
namespace
{
constexpr double kRingMs = 80.0;          // longest window (70 ms) with room to spare
constexpr double kWindowDownMs = 70.0;    // shifting down reads slower and needs the longer window
constexpr double kWindowUpMs = 50.0;
constexpr double kMinWindowSamples = 8.0;
constexpr float kMixSmoothing = 0.002f;
constexpr float kHalfPi = 1.57079632679489661923f;
} // namespace

PitchBlock::PitchBlock (juce::AudioProcessorValueTreeState& parameters)
    : semitonesParam (parameters.getRawParameterValue (ParamIDs::pitchSemis)),
      centsParam (parameters.getRawParameterValue (ParamIDs::pitchFine)),
      mixParam (parameters.getRawParameterValue (ParamIDs::pitchMix))
{
}

void PitchBlock::prepare (double sampleRate, int)
{
    rate = sampleRate;
    for (auto& shifter : shifters)
        shifter.prepare (sampleRate, kRingMs);
}

void PitchBlock::reset()
{
    for (auto& shifter : shifters)
        shifter.reset();
}

void PitchBlock::update (const BlockContext&)
{
    const double ratio = std::pow (2.0, (0.01 * centsParam->load() + semitonesParam->load()) / 12.0);
    const double window = std::max ((ratio < 1.0 ? kWindowDownMs : kWindowUpMs) * 0.001 * rate, kMinWindowSamples);

    for (auto& shifter : shifters)
        shifter.setShift (ratio, window);
}

void PitchBlock::process (float* left, float* right, int numSamples, bool stereo)
{
    const float targetMix = mixParam->load() * 0.01f;

    for (int i = 0; i < numSamples; ++i)
    {
        mix += (targetMix - mix) * kMixSmoothing;
        const float wet = std::sin (mix * kHalfPi);
        const float dry = std::cos (mix * kHalfPi);

        left[i] = wet * shifters[0].processSample (left[i]) + dry * left[i];
        if (stereo)
            right[i] = wet * shifters[1].processSample (right[i]) + dry * right[i];
    }
}
} // namespace zephrane
