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
}

void ReverbBlock::update (const BlockContext&)
{
    auto& s = state;
    const double size = (double) sizeParam->load() / 10.0;
    const double tone = (double) toneParam->load() / 10.0;
    const double r = s.rate;

    s.mode = std::clamp ((std::int32_t) modeParam->load(), 0, 3);

    double scale, decay; // decay: seconds to fall 60 dB
    switch (s.mode)
    {
        case 0:  scale = 1.6 + 2.4 * size;  decay = 0.25 + 1.2 * size; break;
        case 1:  scale = 1.4 + 1.6 * size;  decay = 0.5 + 3.5 * std::pow (size, 1.3); break;
        case 2:  scale = 0.85 + 0.45 * size; decay = 1.2 + 12.0 * size * size; break;
        default: scale = 0.85 + 0.45 * size; decay = 3.2 + 12.0 * size * size; break;
    }

    const auto& table = lineTableMs[std::min (s.mode, 2)];
    double gainSum = 0.0;
    for (int j = 0; j < numLines; ++j)
    {
        const double lengthMs = table[j] * scale;
        s.lineDelays[j] = lengthMs * 0.001 * r;
        // Each pass through a line loses its share of 60 dB over the decay time.
        s.lineGains[j] = std::pow (10.0f, (float) (-3.0 * lengthMs * 0.001 / decay));
        gainSum += (double) s.lineGains[j];
    }

    const double meanGain = gainSum / numLines;
    s.outputGain = (float) (0.75 * std::sqrt (std::max (0.0, 1.0 - meanGain * meanGain)) / 0.3);

    const double damping = 1500.0 * std::pow (10.0, 0.9 * tone);
    for (auto& filter : s.damping)
        filter.setCutoff (damping, r);
    makeLowPass (s.inputTone, r, std::min (1.6 * damping, 16000.0), 0.7);
    makeHighPass (s.inputLowCut, r, (double) lowCutParam->load(), 0.7);

    const bool hall = s.mode >= 2;
    const double stretch = hall ? 1.8 : 1.0;
    for (int k = 0; k < numAllPasses; ++k)
        s.allPassDelays[k] = (std::int32_t) (stretch * allPassMs[k] * r);
    s.allPassCoefficient = hall ? 0.66f : 0.72f;
    s.modDepth = (hall ? 9.0 : 2.5) * r / 48000.0;

    const int preMax = (int) s.preDelay.size() - 2;
    s.preDelayLength = std::clamp ((std::int32_t) ((double) preParam->load() * 0.001 * r), 0, preMax);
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
    const double g = (double) s.outputGain;

    for (int n = 0; n < numSamples; ++n)
    {
        mix += (mixTarget - mix) * 0.002f;

        float x = (left[n] + right[n]) * 0.5f;
        if (shimmerOn)
            x += s.shimmerFeedback;

        s.preDelay[s.preDelayWrite & preMask] = x;
        const float delayed = s.preDelay[(s.preDelayWrite - (std::uint32_t) s.preDelayLength) & preMask];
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
