/*
 * Octave effect run per channel: a pitch tracker clocks two flip-flops into square waves below the
 * input, scaled by an envelope follower and a smoothed gate, low-passed by tone-dependent filter
 * pairs, and mixed with the dry signal and a rectified octave up. process glides the four levels
 * every sample into both channels and glides the tone once per glideControlSamples host samples,
 * rebuilding the sub filters when it moves.
 */
#include "rig/OctBlock.h"

#include "core/Parameters.h"

#include <algorithm>
#include <cmath>

namespace zephrane
{
namespace
{
// The gate opens while the envelope exceeds 0.002, about -54 dBFS; quieter input lets the gate
// close and the sub-octaves die away.
constexpr float kGateOpenLevel = 0.002f;
constexpr float kSubLevel = 0.75f;
constexpr float kSub2Boost = 1.2f;
constexpr float kUpBoost = 1.8f;
} // namespace

OctBlock::OctBlock (juce::AudioProcessorValueTreeState& parameters)
    : sub1Param (parameters.getRawParameterValue (ParamIDs::octSub1)),
      sub2Param (parameters.getRawParameterValue (ParamIDs::octSub2)),
      upParam (parameters.getRawParameterValue (ParamIDs::octUp)),
      dryParam (parameters.getRawParameterValue (ParamIDs::octDry)),
      toneParam (parameters.getRawParameterValue (ParamIDs::octTone))
{
}

void OctBlock::Channel::prepare (double sampleRate)
{
    rate = sampleRate;
    tracker.prepare (rate);
    envelopeAttack = (float) onePoleCoefficient (0.003, rate);
    envelopeRelease = (float) onePoleCoefficient (0.05, rate);
    gateCoeff = (float) onePoleCoefficient (0.01, rate);
    // The rectifier is fed a 120 Hz to 1800 Hz band; the sub-octave low-passes are not set here
    // but when the tone glide steps in process.
    makeHighPass (upHighPass, rate, 120.0, 0.7);
    makeLowPass (upLowPass, rate, 1800.0, 0.7);
    upFloor.setCutoff (60.0, rate);
    reset();
}

void OctBlock::Channel::reset()
{
    tracker.reset();
    envelope = 0.0f;
    for (auto* section : { &sub1LowPassA, &sub2LowPassA, &sub1LowPassB, &sub2LowPassB, &upHighPass, &upLowPass })
        section->clear();
    upFloor.reset();
    flipFlop1 = flipFlop2 = false;
    gate = 0.0f;
}

void OctBlock::prepare (double sampleRate, int)
{
    for (auto& ch : channels)
        ch.prepare (sampleRate);
    gainCoeff = glideCoefficient (sampleRate);
    // The tone steps only once per glideControlSamples samples, so its coefficient is computed for
    // that reduced rate.
    toneCoeff = glideCoefficient (sampleRate / glideControlSamples);
    reset();
}

void OctBlock::reset()
{
    for (auto& ch : channels)
        ch.reset();
    for (auto* glide : { &sub1, &sub2, &up, &dry, &tone })
        glide->restart();
    samplesToNextStep = 0;
}

void OctBlock::update (const BlockContext&)
{
    // The levels and the tone glide in process.
}

float OctBlock::Channel::processSample (float x)
{
    tracker.processSample (x);
    if (tracker.newPeriod)
    {
        // flipFlop1 flips on every tracked period and flipFlop2 only when flipFlop1 turns true, so
        // a 110 Hz note gives 55 Hz and 27.5 Hz square waves.
        flipFlop1 = ! flipFlop1;
        if (flipFlop1)
            flipFlop2 = ! flipFlop2;
    }

    const float level = std::abs (x);
    envelope += (level - envelope) * (level > envelope ? envelopeAttack : envelopeRelease);
    gate += ((envelope > kGateOpenLevel ? 1.0f : 0.0f) - gate) * gateCoeff;

    const float amplitude = envelope * gate * kSubLevel;
    const double sub1 = sub1LowPassB.step (sub1LowPassA.step (flipFlop1 ? amplitude : -amplitude));
    const double sub2 = sub2LowPassB.step (sub2LowPassA.step (flipFlop2 ? amplitude : -amplitude));

    const double rectified = std::abs (upLowPass.step (upHighPass.step (x)));
    // Rectifying doubles the frequency; subtracting the 60 Hz one-pole's output takes away the
    // mean that rectifying adds.
    const double up = rectified - upFloor.process (rectified);

    return (float) (sub1Gain * sub1 + dryGain * x + kSub2Boost * sub2Gain * sub2 + kUpBoost * upGain * up);
}

void OctBlock::process (float* left, float* right, int numSamples, bool stereo)
{
    const double sub1Target = sub1Param->load() * 0.01;
    const double sub2Target = sub2Param->load() * 0.01;
    const double upTarget = upParam->load() * 0.01;
    const double dryTarget = dryParam->load() * 0.01;
    const double toneTarget = toneParam->load();

    for (int start = 0; start < numSamples;)
    {
        if (samplesToNextStep == 0)
        {
            if (tone.step (toneTarget, toneCoeff))
            {
                // Tone moves the sub-octaves' low-passes from 90 Hz to 1080 Hz.
                const double cutoff = 90.0 * std::pow (12.0, tone.value / 10.0);
                for (auto& ch : channels)
                {
                    // Tone 5 gives 90 × 12^0.5 ≈ 312 Hz, so sub1 uses 312 and 437 Hz and sub2 uses
                    // 218 and 312 Hz, leaving the lower sub darker.
                    makeLowPass (ch.sub1LowPassA, ch.rate, cutoff, 0.7);
                    makeLowPass (ch.sub1LowPassB, ch.rate, 1.4 * cutoff, 0.6);
                    makeLowPass (ch.sub2LowPassA, ch.rate, 0.7 * cutoff, 0.7);
                    makeLowPass (ch.sub2LowPassB, ch.rate, cutoff, 0.6);
                }
            }
            samplesToNextStep = glideControlSamples;
        }

        // A run never crosses the next tone step; if a call ends 5 samples before a step, the next
        // call runs those 5 samples first, so tone timing ignores host block size.
        const int end = std::min (numSamples, start + samplesToNextStep);
        for (int i = start; i < end; ++i)
        {
            sub1.step (sub1Target, gainCoeff);
            sub2.step (sub2Target, gainCoeff);
            up.step (upTarget, gainCoeff);
            dry.step (dryTarget, gainCoeff);
            for (auto& ch : channels)
            {
                ch.sub1Gain = (float) sub1.value;
                ch.sub2Gain = (float) sub2.value;
                ch.upGain = (float) up.value;
                ch.dryGain = (float) dry.value;
            }

            left[i] = channels[0].processSample (left[i]);
            if (stereo)
                right[i] = channels[1].processSample (right[i]);
        }
        samplesToNextStep -= end - start;
        start = end;
    }
}
} // namespace zephrane
