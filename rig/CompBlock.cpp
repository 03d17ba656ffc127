#include "rig/CompBlock.h"

#include "core/Parameters.h"
#include "rig/DspHelpers.h"

#include <algorithm>
#include <cmath>

namespace zephrane
{
namespace
{
enum Mode
{
    vca = 0,
    opto = 1,
    fet = 2
};

constexpr double kMeanSquareSeconds = 0.004;
constexpr std::uint32_t kOptoRefreshSamples = 32;
constexpr float kOptoReleasePerDb = 0.12f;   // release lengthens 12 % per dB of reduction
constexpr float kRmsToPeak = 1.41f;         // the OPTO detector reads a sine's RMS as its peak
constexpr float kFetDrive = 1.6f;

float gainFromDb (float db)
{
    return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f);
}

struct Character
{
    float kneeDb, thresholdDb, ratio, attackFactor;
};

Character characterFor (int mode, float s)
{
    switch (mode)
    {
        case opto: return { 14.0f, -10.0f - 28.0f * s, 5.0f * s + 2.5f, 3.0f };
        case fet:  return { 3.0f, -8.0f - 30.0f * s, 16.0f * s * s + 4.0f, 0.3f };
        default:   return { 6.0f, -10.0f - 30.0f * s, 10.0f * s * s + 2.0f, 1.0f };
    }
}
} // namespace

CompBlock::CompBlock (juce::AudioProcessorValueTreeState& parameters)
    : modeParam (parameters.getRawParameterValue (ParamIDs::compMode)),
      sustainParam (parameters.getRawParameterValue (ParamIDs::compSustain)),
      attackMsParam (parameters.getRawParameterValue (ParamIDs::compAttack)),
      releaseMsParam (parameters.getRawParameterValue (ParamIDs::compRelease)),
      blendParam (parameters.getRawParameterValue (ParamIDs::compBlend)),
      levelDbParam (parameters.getRawParameterValue (ParamIDs::compLevel))
{
}

void CompBlock::Channel::resetState()
{
    envelope = 0.0f;
    gainReductionDb = 0.0f;
    meanSquare = 0.0f;
    programReleaseCoeff = releaseCoeff;
    sampleCounter = 0;
}

// Starts the detector where a steady input of this peak would have brought it, so that a
// compressor switched on mid-note does not pump from no reduction down to its working level.
void CompBlock::Channel::settleOn (float peak)
{
    envelope = peak;
    meanSquare = peak * peak * 0.5f;
}

void CompBlock::prepare (double sampleRate, int)
{
    for (auto& ch : channels)
    {
        ch.rate = sampleRate;
        ch.meanSquareCoeff = (float) onePoleCoefficient (kMeanSquareSeconds, sampleRate);
        ch.resetState();
    }
    glideCoeff = glideCoefficient (sampleRate);
    reset();
}

void CompBlock::reset()
{
    for (auto& ch : channels)
        ch.resetState();
    sustain.restart();
    blend.restart();
    level.restart();
    settlePending = true;
}

bool CompBlock::choicePending() const
{
    return mode >= 0 && std::clamp ((int) modeParam->load(), 0, 2) != mode;
}

void CompBlock::update (const BlockContext& context)
{
    // A new character waits while the engine fades the block out for it.
    if (mode < 0 || ! context.holdChoices)
    {
        const int newMode = std::clamp ((int) modeParam->load(), 0, 2);
        // Each character reads the level its own way: the new one starts settled on the input.
        if (mode >= 0 && newMode != mode)
            settlePending = true;
        mode = newMode;
    }

    const auto character = characterFor (mode, sustainParam->load() / 10.0f);
    const float attackMs = attackMsParam->load();
    const float releaseMs = releaseMsParam->load();

    for (auto& ch : channels)
    {
        ch.mode = mode;
        ch.attackCoeff = (float) onePoleCoefficient (std::max ((double) character.attackFactor * attackMs, 0.02) * 0.001, ch.rate);
        ch.releaseMs = releaseMs;
        ch.releaseCoeff = (float) onePoleCoefficient (std::max (0.001 * releaseMs, 0.00001), ch.rate);
    }
}

float CompBlock::Channel::processSample (float x)
{
    float detector, fallingCoeff;

    if (mode == opto)
    {
        // The optical cell recovers more slowly the harder it has been driven.
        if (sampleCounter == 0)
            programReleaseCoeff = (float) onePoleCoefficient (std::max ((1.0 + kOptoReleasePerDb * gainReductionDb)
                                                                            * 0.001 * releaseMs, 0.00001),
                                                              rate);
        sampleCounter = (sampleCounter + 1) % kOptoRefreshSamples;

        meanSquare += (x * x - meanSquare) * meanSquareCoeff;
        detector = kRmsToPeak * std::sqrt (std::max (meanSquare, 0.0f));
        fallingCoeff = programReleaseCoeff;
    }
    else
    {
        detector = std::abs (x);
        fallingCoeff = releaseCoeff;
    }

    envelope += (detector - envelope) * (detector > envelope ? attackCoeff : fallingCoeff);

    const float levelDb = envelope > 0.0f ? std::max (20.0f * std::log10 (envelope), -100.0f) : -100.0f;
    const float over = levelDb - thresholdDb;
    const float slope = 1.0f - 1.0f / ratio;

    if (over > kneeDb / 2.0f)
        gainReductionDb = slope * over;
    else if (over > -kneeDb / 2.0f)
        gainReductionDb = slope * (over + kneeDb / 2.0f) * (over + kneeDb / 2.0f) / (2.0f * kneeDb);
    else
        gainReductionDb = 0.0f;

    float y = x * gainFromDb (makeupDb - gainReductionDb);

    if (mode == fet)
        y = std::tanh (kFetDrive * y) / kFetDrive;

    return ((1.0f - blend) * x + blend * y) * levelGain;
}

void CompBlock::process (float* left, float* right, int numSamples, bool stereo)
{
    if (settlePending)
    {
        const auto peaks = blockPeaks (left, right, numSamples, stereo);
        channels[0].settleOn (peaks.left);
        channels[1].settleOn (peaks.right);
        settlePending = false;
    }

    // Sustain moves threshold, ratio, knee and make-up together; it, the blend and the level
    // glide per sample, so a turned knob never steps the gain.
    const double sustainTarget = sustainParam->load() / 10.0;
    const double blendTarget = blendParam->load() * 0.01;
    const double levelTarget = gainFromDb (levelDbParam->load());

    // The channels take the values again only when one moved (or the mode may have changed).
    bool refresh = true;
    for (int i = 0; i < numSamples; ++i)
    {
        refresh |= sustain.step (sustainTarget, glideCoeff);
        refresh |= blend.step (blendTarget, glideCoeff);
        refresh |= level.step (levelTarget, glideCoeff);

        if (refresh)
        {
            const auto character = characterFor (mode, (float) sustain.value);
            for (auto& ch : channels)
            {
                ch.kneeDb = character.kneeDb;
                ch.thresholdDb = character.thresholdDb;
                ch.ratio = character.ratio;
                ch.makeupDb = (1.0f - 1.0f / ch.ratio) * (-ch.thresholdDb / 2.0f - 2.0f);
                ch.blend = (float) blend.value;
                ch.levelGain = (float) level.value;
            }
            refresh = false;
        }

        left[i] = channels[0].processSample (left[i]);
        if (stereo)
            right[i] = channels[1].processSample (right[i]);
    }

    gainReduction.exchange (channels[0].blend * channels[0].gainReductionDb);
}

void CompBlock::publishIdleReadings()
{
    gainReduction.store (0.0f);
}
} // namespace zephrane
