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
    shiftCoeff = glideCoefficient (sampleRate / glideControlSamples);
    feed.prepare (sampleRate);
    reset();
}

void PitchBlock::reset()
{
    for (auto& shifter : shifters)
        shifter.reset();
    semitones.restart();
    samplesToNextStep = 0;
}

double PitchBlock::windowFor (double semitoneShift) const
{
    // Shifting down reads slower and needs the longer window.
    return std::max ((semitoneShift < 0.0 ? kWindowDownMs : kWindowUpMs) * 0.001 * rate, kMinWindowSamples);
}

bool PitchBlock::choicePending() const
{
    return window > 0.0 && windowFor (0.01 * centsParam->load() + semitonesParam->load()) != window;
}

void PitchBlock::update (const BlockContext& context)
{
    // The read positions of both taps scale with the window, so a new one jumps them: it
    // waits while the engine fades the block out for it. The shift glides in process.
    if (window <= 0.0 || ! context.holdChoices)
    {
        const double newWindow = windowFor (0.01 * centsParam->load() + semitonesParam->load());
        if (newWindow != window)
        {
            window = newWindow;
            semitones.restart();
            samplesToNextStep = 0; // the shift takes the new window at once
        }
    }
}

void PitchBlock::process (float* left, float* right, int numSamples, bool stereo)
{
    const float targetMix = mixParam->load() * 0.01f;
    double semitoneTarget = 0.01 * centsParam->load() + semitonesParam->load();
    if (window <= 0.0)
        window = windowFor (semitoneTarget);
    // While a new window waits, the shift stays on its side of unison.
    if (windowFor (semitoneTarget) != window)
        semitoneTarget = semitones.seen ? semitones.value : 0.0;

    for (int start = 0; start < numSamples;)
    {
        if (samplesToNextStep == 0)
        {
            if (semitones.step (semitoneTarget, shiftCoeff))
            {
                const double ratio = std::exp2 (semitones.value / 12.0);
                for (auto& shifter : shifters)
                    shifter.setShift (ratio, window);
            }
            samplesToNextStep = glideControlSamples;
        }

        const int end = std::min (numSamples, start + samplesToNextStep);
        for (int i = start; i < end; ++i)
        {
            mix += (targetMix - mix) * kMixSmoothing;
            const float wet = std::sin (mix * kHalfPi);
            const float dry = std::cos (mix * kHalfPi);
            const float fill = feed.next();

            left[i] = wet * shifters[0].processSample (fill * left[i]) + dry * left[i];
            if (stereo)
                right[i] = wet * shifters[1].processSample (fill * right[i]) + dry * right[i];
        }
        samplesToNextStep -= end - start;
        start = end;
    }
}
} // namespace zephrane
