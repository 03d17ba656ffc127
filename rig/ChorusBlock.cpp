/*
 * Runs a chorus, or a feedback flanger for any nonzero mode, on the band above a low cut. update
 * reads the parameters once per block and converts delay, depth and rate into samples and cycles.
 * It switches mode, clearing the line, only when the engine does not hold choices. process writes
 * the high-passed mono band plus saturated feedback into a power-of-two ring and reads two
 * LFO-swept taps into left and right. prepare must run first, since it sizes the ring.
 */
#include "rig/ChorusBlock.h"

#include "core/Parameters.h"
#include "rig/ReadInterpolated.h"

#include <algorithm>
#include <cmath>

namespace zephrane
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

int nextPowerOfTwo (int atLeast)
{
    // Returns the smallest power of two not below atLeast; for example, 2400 samples (50 ms at 48
    // kHz) gives 4096.
    int size = 1;
    while (size < atLeast)
        size <<= 1;
    return size;
}
} // namespace

ChorusBlock::ChorusBlock (juce::AudioProcessorValueTreeState& parameters)
    : modeParam (parameters.getRawParameterValue (ParamIDs::chorusMode)),
      rateParam (parameters.getRawParameterValue (ParamIDs::chorusRate)),
      depthParam (parameters.getRawParameterValue (ParamIDs::chorusDepth)),
      mixParam (parameters.getRawParameterValue (ParamIDs::chorusMix)),
      lowCutParam (parameters.getRawParameterValue (ParamIDs::chorusLowCut))
{
}

void ChorusBlock::prepare (double sampleRate, int)
{
    rate = sampleRate;
    // 50 ms holds the longest chorus sweep (8 ms + 4.3 ms) with room to spare.
    ring.assign ((size_t) nextPowerOfTwo (std::max (1, (int) (0.05 * rate))), 0.0f);
    depthCoeff = glideCoefficient (rate);
    // The low cut glides once per glideControlSamples, so its coefficient uses that slower rate.
    lowCutCoeff = glideCoefficient (rate / glideControlSamples);
    feed.prepare (rate);
    reset();
}

void ChorusBlock::reset()
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    writeIndex = 0;
    phase = 0.0;
    feedbackState = 0.0f;
    leftTapLowPass.reset();
    rightTapLowPass.reset();
    for (auto& section : lowCut)
        section.clear();
    depth.restart();
    lowCutHz.restart();
    // Zero makes the next sample a control step, so the high-pass is built before it filters
    // anything.
    samplesToNextStep = 0;
}

bool ChorusBlock::choicePending() const
{
    return modeSet && (std::int32_t) modeParam->load() != mode;
}

void ChorusBlock::update (const BlockContext& context)
{
    const double amount = (double) depthParam->load() / 10.0;

    // Chorus and flanger differ in delay, feedback and taps: a new mode waits while the
    // engine fades the block out for it, then starts from the new depth.
    if (! modeSet || ! context.holdChoices)
    {
        const auto newMode = (std::int32_t) modeParam->load();
        // What the line holds was made the old way: the new mode starts from an empty line.
        if (modeSet && newMode != mode)
        {
            reset();
            fadeInFeed();
        }
        mode = newMode;
        modeSet = true;
    }
    phaseIncrement = (double) rateParam->load() / rate;

    double tapCutoff;
    if (mode != 0)
    {
        // At 48 kHz the flanger sits 19.2 samples back and sweeps 0.4 to 4.9 ms, with feedback
        // from 0.5 to 0.8 as depth goes 0..10.
        baseDelay = 0.0004 * rate;
        feedback = (float) (0.3 * amount + 0.5);
        modDepth = (0.0045 * amount + 0.0004) * rate;
        tapCutoff = 15000.0;
    }
    else
    {
        baseDelay = 0.008 * rate;
        feedback = 0.0f;
        modDepth = (0.004 * amount + 0.0003) * rate;
        tapCutoff = 7500.0;
    }

    leftTapLowPass.setCutoff (tapCutoff, rate);
    rightTapLowPass.setCutoff (tapCutoff, rate);
}

double ChorusBlock::lfo (double x) const
{
    if (mode != 0)
        return std::sin (twoPi * x);

    // Triangle with rounded corners: less of the "seasick" pitch jump at the turning points.
    const double f = x - std::floor (x);
    const double c = f < 0.5 ? 4.0 * f - 1.0 : 3.0 - 4.0 * f;
    // The cubic keeps ±1 at the peaks but has zero slope there, and slope 1.5 at the centre.
    return (1.5 - 0.5 * c * c) * c;
}

void ChorusBlock::process (float* left, float* right, int numSamples, bool)
{
    const bool flanger = mode == 1;
    const float wetGain = flanger ? 0.75f : 0.95f;
    const float dryCut = flanger ? 0.3f : 0.45f;
    // The second tap trails by a quarter cycle for the flanger and by half a cycle for the chorus.
    const double secondTapOffset = mode != 0 ? 0.25 : 0.5;
    const float mixTarget = mixParam->load() * 0.01f;
    const double lowCutTarget = (double) lowCutParam->load();
    const int size = (int) ring.size();

    for (int n = 0; n < numSamples; ++n)
    {
        const bool controlStep = samplesToNextStep == 0;
        // A control step reloads the counter, so control steps fall every glideControlSamples
        // samples across calls.
        samplesToNextStep = (controlStep ? glideControlSamples : samplesToNextStep) - 1;
        if (controlStep && lowCutHz.step (lowCutTarget, lowCutCoeff))
        {
            makeHighPass (lowCut[0], rate, lowCutHz.value, butterworth4Q1);
            makeHighPass (lowCut[1], rate, lowCutHz.value, butterworth4Q2);
        }
        depth.step (modDepth, depthCoeff);

        mix += (mixTarget - mix) * 0.002f;

        const double mono = ((double) left[n] + (double) right[n]) * 0.5;
        phase += phaseIncrement;
        if (phase >= 1.0)
            phase -= 1.0;

        const float high = (float) lowCut[1].step (lowCut[0].step (mono));
        const double a = lfo (phase);
        const double b = lfo (phase + secondTapOffset);

        // The fade-in scales only the new input, not the feedback.
        ring[(size_t) writeIndex] = feedbackState * feedback + high * feed.next();

        // Each tap moves between baseDelay and baseDelay + depth; a chorus at depth 10 and 48 kHz
        // spans 384 to 590.4 samples.
        const double leftDelay = (a + 1.0) * depth.value * 0.5 + baseDelay;
        const double rightDelay = (b + 1.0) * depth.value * 0.5 + baseDelay;
        const float tapL = (float) leftTapLowPass.process (readInterpolated (ring.data(), size, writeIndex - leftDelay));
        const float tapR = (float) rightTapLowPass.process (readInterpolated (ring.data(), size, writeIndex - rightDelay));

        // tanh bounds the averaged taps to ±1, so the loop stays bounded even at feedback 0.8; the
        // next sample's write uses it.
        feedbackState = std::tanh ((tapL + tapR) * 0.5f);
        writeIndex = writeIndex + 1 < size ? writeIndex + 1 : 0;

        // The dry cut takes out part of the high band so the wet taps replace rather than pile on.
        left[n] += (tapL * wetGain - high * dryCut) * mix;
        right[n] += (tapR * wetGain - high * dryCut) * mix;
    }
}
} // namespace zephrane
