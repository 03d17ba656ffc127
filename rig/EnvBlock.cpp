/*
 * Runs the auto-wah per channel: update fixes the filter output and sweep direction and sets the
 * envelope release, and process glides the knob values every sample and pushes them into both
 * channel states. Each Channel then follows the rectified input level, redesigns its
 * state-variable filter from that level every few samples, and saturates and mixes the chosen
 * output. The mode and direction change only when the engine is not holding choices, and
 * choicePending reports when a change is waiting.
 */
#include "rig/EnvBlock.h"

#include "core/Parameters.h"
#include "rig/DspHelpers.h"

#include <algorithm>
#include <cmath>

namespace zephrane
{
namespace
{
// The filter is redesigned on one sample in four per channel, so makeSvfCoefficients (a tan and a
// division) runs at a quarter of the rate; the envelope still moves every sample.
constexpr std::uint32_t kCutoffRefreshSamples = 4;
// tanh (0.8 x) / 0.8 has unit slope at zero, so quiet output passes nearly unchanged and only loud
// peaks are rounded.
constexpr double kSaturatorDrive = 0.8;
// k times band is the band-pass output with unity gain at its peak; this lifts it by 1.4.
constexpr double kBandBoost = 1.4;

float gainFromDb (float db)
{
    return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f);
}
} // namespace

EnvBlock::EnvBlock (juce::AudioProcessorValueTreeState& parameters)
    : modeParam (parameters.getRawParameterValue (ParamIDs::envMode)),
      sensParam (parameters.getRawParameterValue (ParamIDs::envSens)),
      freqParam (parameters.getRawParameterValue (ParamIDs::envFreq)),
      rangeParam (parameters.getRawParameterValue (ParamIDs::envRange)),
      resoParam (parameters.getRawParameterValue (ParamIDs::envReso)),
      decayMsParam (parameters.getRawParameterValue (ParamIDs::envDecay)),
      downParam (parameters.getRawParameterValue (ParamIDs::envDown)),
      mixParam (parameters.getRawParameterValue (ParamIDs::envMix))
{
}

// A zero counter makes the next sample redesign the filter before it runs; the coefficients
// themselves are kept.
void EnvBlock::Channel::reset()
{
    envelope = 0.0f;
    filter.ic1eq = filter.ic2eq = 0.0;
    sampleCounter = 0;
}

// The attack is fixed at 3 ms, but the release comes from the decay knob in update, so update must
// run before process for the envelope to fall.
void EnvBlock::prepare (double sampleRate, int)
{
    for (auto& ch : channels)
    {
        ch.rate = sampleRate;
        ch.attackCoeff = (float) onePoleCoefficient (0.003, sampleRate);
        ch.filter.clear();
        ch.reset();
    }
    glideCoeff = glideCoefficient (sampleRate);
    // Restarting the glides makes the first process snap every control to its knob instead of
    // gliding up from zero.
    reset();
}

void EnvBlock::reset()
{
    for (auto& ch : channels)
        ch.reset();
    for (auto* glide : { &sensitivityDb, &startOctaves, &range, &resonance, &mix })
        glide->restart();
}

bool EnvBlock::choicePending() const
{
    // Compares against the mode clamped as update would take it, so an out-of-range value does not
    // count as a pending change.
    return mode >= 0
           && (std::clamp ((int) modeParam->load(), (int) lowPass, (int) highPass) != mode
               || (downParam->load() > 0.5f) != down);
}

void EnvBlock::update (const BlockContext& context)
{
    // The filter output and the sweep direction wait while the engine fades the block out for them.
    if (mode < 0 || ! context.holdChoices)
    {
        mode = std::clamp ((int) modeParam->load(), (int) lowPass, (int) highPass);
        down = downParam->load() > 0.5f;
    }

    // A decay below 10 ms is raised to 10 ms; 200 ms gives a 0.2 s release one-pole.
    const double decaySeconds = std::max ((double) decayMsParam->load(), 10.0) * 0.001;
    for (auto& ch : channels)
    {
        ch.mode = mode;
        ch.down = down;
        ch.releaseCoeff = (float) onePoleCoefficient (decaySeconds, ch.rate);
    }
}

float EnvBlock::Channel::processSample (float x)
{
    const float level = std::abs (x) * sensitivityGain;
    // A rising level follows the 3 ms attack and a falling level follows the decay.
    envelope += (level - envelope) * (envelope < level ? attackCoeff : releaseCoeff);

    if (sampleCounter == 0)
    {
        // At envelope 0.5, d = exp (-0.8) ≈ 0.449, so an upward sweep travels 0.551 of the range;
        // with 5 octaves from 220 Hz that is 220 × 2^2.75 ≈ 1480 Hz. Downward, silence sits at the
        // top of the range and loud playing approaches the start. The cutoff is capped at 0.4 ×
        // rate.
        const double d = std::exp (-1.6 * envelope);
        const double travel = down ? d : 1.0 - d;
        const double cutoff = std::min (startHz * std::pow (2.0, travel * rangeOctaves), 0.4 * rate);
        makeSvfCoefficients (filter, rate, cutoff, q);
    }
    sampleCounter = (sampleCounter + 1) % kCutoffRefreshSamples;

    filter.step (x);
    double o;
    switch (mode)
    {
        case bandPass: o = kBandBoost * filter.k * filter.band; break;
        case highPass: o = filter.high; break;
        default:       o = filter.low; break;
    }

    // The compensation scales the saturator's input, and the division restores unit small-signal
    // gain before the wet/dry blend.
    const double y = std::tanh (kSaturatorDrive * o * saturationCompensation) / kSaturatorDrive;
    return (float) (mix * y + (1.0f - mix) * x);
}

void EnvBlock::process (float* left, float* right, int numSamples, bool stereo)
{
    // Sensitivity, start, range, resonance and mix glide per sample; the filter takes them
    // at its cutoff refresh.
    const double sensitivityTarget = 3.4 * sensParam->load() + 4.0; // 4 dB .. 38 dB
    // The start glides in log2 Hz so that a knob change sweeps evenly in octaves; values under 1
    // Hz count as 1 Hz.
    const double startTarget = std::log2 (std::max ((double) freqParam->load(), 1.0));
    // A setting of 10 gives five octaves of sweep.
    const double rangeTarget = rangeParam->load() / 10.0 * 5.0;
    const double reso = resoParam->load() / 10.0;
    // Squared for finer control at low settings: 0 gives Q 0.7 and 10 gives 11.7.
    const double resonanceTarget = 11.0 * reso * reso + 0.7;
    const double mixTarget = mixParam->load() * 0.01;

    for (int i = 0; i < numSamples; ++i)
    {
        // Every glide steps each sample; the moved flags limit the costlier conversions below to
        // samples where a value is still changing.
        const bool sensitivityMoved = sensitivityDb.step (sensitivityTarget, glideCoeff);
        const bool startMoved = startOctaves.step (startTarget, glideCoeff);
        const bool resonanceMoved = resonance.step (resonanceTarget, glideCoeff);
        range.step (rangeTarget, glideCoeff);
        mix.step (mixTarget, glideCoeff);

        for (auto& ch : channels)
        {
            if (sensitivityMoved)
                ch.sensitivityGain = gainFromDb ((float) sensitivityDb.value);
            if (startMoved)
                ch.startHz = std::exp2 (startOctaves.value);
            if (resonanceMoved)
            {
                // Q 11.7 gives (11.7 / 0.7)^-0.3 ≈ 0.43, and Q 0.7 gives 1.
                ch.q = resonance.value;
                // A sharper peak drives the saturator harder; back the drive off to match.
                ch.saturationCompensation = std::pow (ch.q / 0.7, -0.3);
            }
            ch.rangeOctaves = range.value;
            ch.mix = (float) mix.value;
        }

        left[i] = channels[0].processSample (left[i]);
        // In mono the second channel does not run, so its envelope and filter stay as they were.
        if (stereo)
            right[i] = channels[1].processSample (right[i]);
    }
}
} // namespace zephrane
