#include "rig/EnvBlock.h"

#include "core/Parameters.h"
#include "rig/DspHelpers.h"

#include <algorithm>
#include <cmath>

namespace zephrane
{
namespace
{
constexpr std::uint32_t kCutoffRefreshSamples = 4;
constexpr double kSaturatorDrive = 0.8;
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

void EnvBlock::Channel::reset()
{
    envelope = 0.0f;
    filter.ic1eq = filter.ic2eq = 0.0;
    sampleCounter = 0;
}

void EnvBlock::prepare (double sampleRate, int)
{
    for (auto& ch : channels)
    {
        ch.rate = sampleRate;
        ch.attackCoeff = (float) onePoleCoefficient (0.003, sampleRate);
        ch.filter.clear();
        ch.reset();
    }
}

void EnvBlock::reset()
{
    for (auto& ch : channels)
        ch.reset();
}

void EnvBlock::update (const BlockContext&)
{
    const int mode = std::clamp ((int) modeParam->load(), (int) lowPass, (int) highPass);
    const float sensitivityGain = gainFromDb (3.4f * sensParam->load() + 4.0f); // 4 dB .. 38 dB
    const double reso = resoParam->load() / 10.0;
    const double q = 11.0 * reso * reso + 0.7;
    const double decaySeconds = std::max ((double) decayMsParam->load(), 10.0) * 0.001;

    for (auto& ch : channels)
    {
        ch.mode = mode;
        ch.sensitivityGain = sensitivityGain;
        ch.startHz = freqParam->load();
        ch.rangeOctaves = rangeParam->load() / 10.0 * 5.0;
        ch.q = q;
        // A sharper peak drives the saturator harder; back the drive off to match.
        ch.saturationCompensation = std::pow (q / 0.7, -0.3);
        ch.releaseCoeff = (float) onePoleCoefficient (decaySeconds, ch.rate);
        ch.down = downParam->load() > 0.5f;
        ch.mix = mixParam->load() * 0.01f;
    }
}

float EnvBlock::Channel::processSample (float x)
{
    const float level = std::abs (x) * sensitivityGain;
    envelope += (level - envelope) * (envelope < level ? attackCoeff : releaseCoeff);

    if (sampleCounter == 0)
    {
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

    const double y = std::tanh (kSaturatorDrive * o * saturationCompensation) / kSaturatorDrive;
    return (float) (mix * y + (1.0f - mix) * x);
}

void EnvBlock::process (float* left, float* right, int numSamples, bool stereo)
{
    for (int i = 0; i < numSamples; ++i)
        left[i] = channels[0].processSample (left[i]);

    if (stereo)
        for (int i = 0; i < numSamples; ++i)
            right[i] = channels[1].processSample (right[i]);
}
} // namespace zephrane
