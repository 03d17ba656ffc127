#include "rig/ReverbBlock.h"

#include "core/Parameters.h"

#include <algorithm>
#include <cmath>

namespace zephrane
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

// Line lengths in ms before the size scaling; SHIMMER shares the hall's.
constexpr double lineTableMs[3][ReverbBlock::numLines] = {
    { 3.1, 4.3, 5.3, 6.7, 7.9, 9.1, 10.3, 11.9 },       // room
    { 4.3, 5.9, 7.3, 8.9, 10.7, 12.1, 13.9, 15.7 },     // plate
    { 23.3, 27.1, 31.7, 35.3, 41.9, 46.7, 53.1, 59.3 }, // hall, shimmer
};

constexpr double allPassMs[ReverbBlock::numAllPasses] = { 0.0017, 0.0029, 0.0043, 0.0061 };

// Injection signs decorrelate the lines for a single diffused input.
constexpr float injectionSigns[ReverbBlock::numLines] = { 1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, -1.0f, 1.0f };

int nextPowerOfTwo (int atLeast)
{
    int size = 1;
    while (size < atLeast)
        size <<= 1;
    return size;
}

// Reads a power-of-two line at a fractional distance behind the write index.
inline float readLine (const std::vector<float>& line, std::uint32_t writeIndex, double delay)
{
    const std::uint32_t mask = (std::uint32_t) line.size() - 1u;
    const double size = (double) line.size();
    double position = (double) (writeIndex & mask) - delay;
    if (position < 0.0)
        position += size;

    std::uint32_t i = (std::uint32_t) position;
    // A position a hair below zero rounds up to exactly the size once wrapped: that is index 0.
    if (i > mask)
    {
        i = 0;
        position = 0.0;
    }

    const float a = line[i];
    const float b = line[(i + 1u) & mask];
    return a + (b - a) * (float) (position - (double) i);
}

// Unnormalised eight-point Walsh-Hadamard transform in natural order.
inline void hadamard8 (double* v)
{
    for (int span = 1; span < 8; span <<= 1)
        for (int start = 0; start < 8; start += span << 1)
            for (int k = start; k < start + span; ++k)
            {
                const double a = v[k];
                const double b = v[k + span];
                v[k] = a + b;
                v[k + span] = a - b;
            }
}
} // namespace

ReverbBlock::ReverbBlock (juce::AudioProcessorValueTreeState& parameters)
    : modeParam (parameters.getRawParameterValue (ParamIDs::reverbMode)),
      sizeParam (parameters.getRawParameterValue (ParamIDs::reverbSize)),
      toneParam (parameters.getRawParameterValue (ParamIDs::reverbTone)),
      preParam (parameters.getRawParameterValue (ParamIDs::reverbPre)),
      lowCutParam (parameters.getRawParameterValue (ParamIDs::reverbLowCut)),
      mixParam (parameters.getRawParameterValue (ParamIDs::reverbMix))
{
}

void ReverbBlock::prepare (double sampleRate, int)
{
    auto& s = state;
    s.rate = sampleRate;

    // 120 ms lines hold the longest hall line (77 ms) plus its modulation; 20 ms all-passes
    // the longest hall diffuser (11 ms); 260 ms the longest pre-delay (200 ms).
    for (auto& line : s.lines)
        line.assign ((size_t) nextPowerOfTwo (64 + (int) (0.12 * sampleRate)), 0.0f);
    for (auto& allPass : s.allPasses)
        allPass.assign ((size_t) nextPowerOfTwo (8 + (int) (0.02 * sampleRate)), 0.0f);
    s.preDelay.assign ((size_t) nextPowerOfTwo (8 + (int) (0.26 * sampleRate)), 0.0f);

    // One octave up: each tap's delay shrinks by one sample per sample.
    s.shimmer.prepare (sampleRate, 120.0);
    s.shimmer.setShift (2.0, std::max (0.1 * sampleRate, 8.0));

    makeHighPass (s.shimmerHighPass, sampleRate, 300.0, 0.7);
    makeLowPass (s.shimmerLowPass, sampleRate, 7000.0, 0.7);

    // A new size sweeps the lines' lengths: slowly enough to be heard as a swell, not a jump.
    sizeCoeff = onePoleCoefficient (0.03, sampleRate / glideControlSamples);
    filterCoeff = glideCoefficient (sampleRate / glideControlSamples);
    preDelayCoeff = onePoleCoefficient (0.03, sampleRate);
    feed.prepare (sampleRate);

    reset();
}

void ReverbBlock::reset()
{
    auto& s = state;
    for (auto& line : s.lines)
        std::fill (line.begin(), line.end(), 0.0f);
    for (auto& allPass : s.allPasses)
        std::fill (allPass.begin(), allPass.end(), 0.0f);
    std::fill (s.preDelay.begin(), s.preDelay.end(), 0.0f);

    for (auto& filter : s.damping)
        filter.reset();
    s.inputLowCut.clear();
    s.inputTone.clear();
    s.shimmerHighPass.clear();
    s.shimmerLowPass.clear();
    s.shimmer.reset();

    s.lineWrite = s.allPassIndex = s.preDelayWrite = 0;
    s.modPhase = 0.0;
    s.shimmerFeedback = 0.0f;
    s.preDelaySmoothed = -1.0;

    size.restart();
    tone.restart();
    lowCut.restart();
    samplesToNextStep = 0;
}

bool ReverbBlock::choicePending() const
{
    return modeSet && std::clamp ((std::int32_t) modeParam->load(), 0, 3) != state.mode;
}

void ReverbBlock::update (const BlockContext& context)
{
    auto& s = state;
    const double r = s.rate;

    // A new mode changes every line and diffuser: it waits while the engine fades the block
    // out for it, then starts from the new size at once.
    if (! modeSet || ! context.holdChoices)
    {
        const auto newMode = std::clamp ((std::int32_t) modeParam->load(), 0, 3);
        if (modeSet && newMode != s.mode)
        {
            // The old tail would ring on in lines of other lengths: the new mode starts empty.
            reset();
            fadeInFeed();
        }
        s.mode = newMode;
        modeSet = true;
    }

    sizeTarget = (double) sizeParam->load() / 10.0;
    toneTarget = (double) toneParam->load() / 10.0;
    lowCutTarget = (double) lowCutParam->load();

    const bool hall = s.mode >= 2;
    const double stretch = hall ? 1.8 : 1.0;
    for (int k = 0; k < numAllPasses; ++k)
        s.allPassDelays[k] = (std::int32_t) (stretch * allPassMs[k] * r);
    s.allPassCoefficient = hall ? 0.66f : 0.72f;
    s.modDepth = (hall ? 9.0 : 2.5) * r / 48000.0;

    const int preMax = (int) s.preDelay.size() - 2;
    s.preDelayLength = std::clamp ((std::int32_t) ((double) preParam->load() * 0.001 * r), 0, preMax);
}

// Line lengths, their gains and the output gain for a size of 0..1; the lengths move there
// linearly over the next glideControlSamples samples unless snapped.
void ReverbBlock::designSize (double sizeAmount, bool snap)
{
    auto& s = state;
    const double r = s.rate;

    double scale, decay; // decay: seconds to fall 60 dB
    switch (s.mode)
    {
        case 0:  scale = 1.6 + 2.4 * sizeAmount;  decay = 0.25 + 1.2 * sizeAmount; break;
        case 1:  scale = 1.4 + 1.6 * sizeAmount;  decay = 0.5 + 3.5 * std::pow (sizeAmount, 1.3); break;
        case 2:  scale = 0.85 + 0.45 * sizeAmount; decay = 1.2 + 12.0 * sizeAmount * sizeAmount; break;
        default: scale = 0.85 + 0.45 * sizeAmount; decay = 3.2 + 12.0 * sizeAmount * sizeAmount; break;
    }

    const auto& table = lineTableMs[std::min (s.mode, 2)];
    double gainSum = 0.0;
    for (int j = 0; j < numLines; ++j)
    {
        const double lengthMs = table[j] * scale;
        s.lineDelayTargets[j] = lengthMs * 0.001 * r;
        if (snap)
            s.lineDelays[j] = s.lineDelayTargets[j];
        s.lineDelaySteps[j] = (s.lineDelayTargets[j] - s.lineDelays[j]) / glideControlSamples;
        // Each pass through a line loses its share of 60 dB over the decay time.
        s.lineGains[j] = std::pow (10.0f, (float) (-3.0 * lengthMs * 0.001 / decay));
        gainSum += (double) s.lineGains[j];
    }

    const double meanGain = gainSum / numLines;
    s.outputGain = (float) (0.75 * std::sqrt (std::max (0.0, 1.0 - meanGain * meanGain)) / 0.3);
}

void ReverbBlock::designTone (double toneAmount, double lowCutHz)
{
    auto& s = state;
    const double damping = 1500.0 * std::pow (10.0, 0.9 * toneAmount);
    for (auto& filter : s.damping)
        filter.setCutoff (damping, s.rate);
    makeLowPass (s.inputTone, s.rate, std::min (1.6 * damping, 16000.0), 0.7);
    makeHighPass (s.inputLowCut, s.rate, lowCutHz, 0.7);
}

void ReverbBlock::process (float* left, float* right, int numSamples, bool)
{
    auto& s = state;
    const bool shimmerOn = s.mode == 3;
    const float mixTarget = mixParam->load() * 0.01f;
    const std::uint32_t preMask = (std::uint32_t) s.preDelay.size() - 1u;
    const std::uint32_t allPassMask = (std::uint32_t) s.allPasses[0].size() - 1u;
    const std::uint32_t lineMask = (std::uint32_t) s.lines[0].size() - 1u;
    const double modIncrement = 0.37 / s.rate;
    const float c = s.allPassCoefficient;
    if (s.preDelaySmoothed < 0.0)
        s.preDelaySmoothed = (double) s.preDelayLength;

    for (int n = 0; n < numSamples; ++n)
    {
        const bool controlStep = samplesToNextStep == 0;
        samplesToNextStep = (controlStep ? glideControlSamples : samplesToNextStep) - 1;
        if (controlStep)
        {
            const bool first = ! size.seen;
            if (size.step (sizeTarget, sizeCoeff))
                designSize (size.value, first);
            const bool toneMoved = tone.step (toneTarget, filterCoeff);
            if (lowCut.step (lowCutTarget, filterCoeff) || toneMoved)
                designTone (tone.value, lowCut.value);
        }
        const double g = (double) s.outputGain;

        mix += (mixTarget - mix) * 0.002f;

        float x = (left[n] + right[n]) * 0.5f * feed.next();
        if (shimmerOn)
            x += s.shimmerFeedback;

        // The pre-delay glides and is read between samples.
        s.preDelaySmoothed += ((double) s.preDelayLength - s.preDelaySmoothed) * preDelayCoeff;
        s.preDelay[s.preDelayWrite & preMask] = x;
        const double preRead = (double) s.preDelayWrite - s.preDelaySmoothed;
        const auto preIndex = (std::uint32_t) (std::int64_t) std::floor (preRead);
        const auto preFraction = (float) (preRead - std::floor (preRead));
        const float preA = s.preDelay[preIndex & preMask];
        const float preB = s.preDelay[(preIndex + 1u) & preMask];
        const float delayed = preA + (preB - preA) * preFraction;
        ++s.preDelayWrite;

        double u = s.inputTone.step (s.inputLowCut.step ((double) delayed));

        for (int k = 0; k < numAllPasses; ++k)
        {
            auto& buffer = s.allPasses[k];
            const float stored = buffer[(s.allPassIndex - (std::uint32_t) s.allPassDelays[k]) & allPassMask];
            const float v = (float) u + c * stored;
            buffer[s.allPassIndex & allPassMask] = v;
            u = (double) (stored - c * v);
        }
        ++s.allPassIndex;
        const double diffused = u;

        s.modPhase += modIncrement;
        if (s.modPhase > 1.0)
            s.modPhase -= 1.0;

        double o[numLines];
        for (int j = 0; j < numLines; ++j)
        {
            if (s.lineDelays[j] != s.lineDelayTargets[j])
            {
                s.lineDelays[j] += s.lineDelaySteps[j];
                if (s.lineDelaySteps[j] == 0.0 || (s.lineDelaySteps[j] > 0.0) == (s.lineDelays[j] > s.lineDelayTargets[j]))
                    s.lineDelays[j] = s.lineDelayTargets[j];
            }
            double delay = s.lineDelays[j];
            if ((j & 1) == 0)
                delay += s.modDepth * std::sin (twoPi * ((1.0 + 0.31 * j) * s.modPhase + 0.17 * j));
            o[j] = s.damping[j].process ((double) readLine (s.lines[j], s.lineWrite, delay));
        }

        // Two different sign patterns give a decorrelated stereo pair from a mono input.
        const double wetL = g * (o[0] + o[1] - o[2] + o[3] - o[4] - o[5] + o[6] - o[7]);
        const double wetR = g * (o[0] - o[1] + o[2] + o[3] - o[4] + o[5] - o[6] - o[7]);

        hadamard8 (o);
        for (int j = 0; j < numLines; ++j)
            s.lines[j][s.lineWrite & lineMask] = (float) (o[j] * 0.35355338 * (double) s.lineGains[j] + injectionSigns[j] * diffused);
        ++s.lineWrite;

        if (shimmerOn)
        {
            double q = (double) s.shimmer.processSample ((float) ((wetL + wetR) * 0.5));
            q = s.shimmerLowPass.step (s.shimmerHighPass.step (q));
            s.shimmerFeedback = (float) (0.42 * std::tanh (q));
        }

        const float dry = 1.0f - 0.25f * mix;
        left[n] = dry * left[n] + 0.45f * mix * (float) wetL;
        right[n] = dry * right[n] + 0.45f * mix * (float) wetR;
    }
}
} // namespace zephrane
