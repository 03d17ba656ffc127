/*
 * Runs a three-mode stereo delay. update turns free or tempo-synced time, feedback, tone, low cut,
 * mix and mode into targets. A new mode or ping-pong setting applies only when the engine does not
 * hold choices, and then starts from empty lines. process glides those targets, reads a modulated,
 * interpolated tap from each line and sends it through a filtered, saturating feedback path. It
 * writes input plus feedback back, either straight or ping-pong. prepare must come first, as it
 * sizes the lines.
 */
#include "rig/DelayBlock.h"

#include "core/Parameters.h"

#include <algorithm>
#include <cmath>

namespace zephrane
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
} // namespace

double DelayBlock::syncBeats (int division)
{
    // Beats per division: index 0 is 2 beats and index 7 a quarter beat; out-of-range indices
    // clamp to the ends.
    static constexpr double beats[] = { 2.0, 1.5, 1.0, 2.0 / 3.0, 0.75, 0.5, 1.0 / 3.0, 0.25 };
    return beats[std::clamp (division, 0, 7)];
}

DelayBlock::DelayBlock (juce::AudioProcessorValueTreeState& parameters)
    : modeParam (parameters.getRawParameterValue (ParamIDs::delayMode)),
      timeParam (parameters.getRawParameterValue (ParamIDs::delayTime)),
      syncParam (parameters.getRawParameterValue (ParamIDs::delaySync)),
      divisionParam (parameters.getRawParameterValue (ParamIDs::delayDivision)),
      feedbackParam (parameters.getRawParameterValue (ParamIDs::delayFeedback)),
      toneParam (parameters.getRawParameterValue (ParamIDs::delayTone)),
      lowCutParam (parameters.getRawParameterValue (ParamIDs::delayLowCut)),
      mixParam (parameters.getRawParameterValue (ParamIDs::delayMix)),
      pingParam (parameters.getRawParameterValue (ParamIDs::delayPing))
{
}

void DelayBlock::prepare (double sampleRate, int)
{
    rate = sampleRate;
    // At 48 kHz each line holds 124864 samples.
    lineLength = (std::int32_t) (2.6 * rate) + 64;
    leftLine.assign ((size_t) lineLength, 0.0f);
    rightLine.assign ((size_t) lineLength, 0.0f);
    // A new time glides in two 40 ms stages: the repeats bend in pitch without a kink.
    delaySmoothing = (float) onePoleCoefficient (0.04, rate);
    gainCoeff = glideCoefficient (rate);
    filterCoeff = glideCoefficient (rate / glideControlSamples);
    feed.prepare (rate);
    reset();
}

void DelayBlock::reset()
{
    std::fill (leftLine.begin(), leftLine.end(), 0.0f);
    std::fill (rightLine.begin(), rightLine.end(), 0.0f);
    writeIndex = 0;
    slowPhase = fastPhase = 0.0;
    for (int c = 0; c < 2; ++c)
    {
        toneLowPass[c].reset();
        secondLowPass[c].reset();
        feedbackLowCut[c].reset();
        inputLowCut[c].reset();
    }
    // A negative value marks the delay as unset; update and process then jump straight to the
    // target.
    currentDelay = -1.0f;
    for (auto* glide : { &mixGlide, &feedbackGlide, &toneHz, &lowCutHz })
        glide->restart();
    samplesToNextStep = 0;
}

bool DelayBlock::choicePending() const
{
    return mode >= 0 && ((int) modeParam->load() != mode || (pingParam->load() > 0.5f) != pingPong);
}

void DelayBlock::update (const BlockContext& context)
{
    // Synced time is 60000 / bpm ms per beat times the division's beats; 120 bpm with division 2
    // gives 500 ms.
    const double timeMs = syncParam->load() > 0.5f
                              ? 60000.0 / context.bpm * syncBeats ((int) divisionParam->load())
                              : (double) timeParam->load();
    const double samples = timeMs * 0.001 * rate;
    // The modulated reads swing a few samples either side, so stay clear of the write head.
    targetDelay = samples < 1.0 ? 1.0f : (float) std::min (samples, (double) lineLength - 40.0);
    if (currentDelay < 0.0f)
        currentDelay = delayStage = targetDelay;

    // The mode (filtering, saturation, modulation) and ping-pong re-route the repeats: a new
    // one waits while the engine fades the block out for it.
    if (mode < 0 || ! context.holdChoices)
    {
        const int newMode = (int) modeParam->load();
        const bool newPingPong = pingParam->load() > 0.5f;
        // Repeats made the old way would come back a delay later, after the fade-in, as a
        // step: the new way starts from empty lines.
        if (mode >= 0 && (newMode != mode || newPingPong != pingPong))
        {
            reset();
            fadeInFeed();
        }
        mode = newMode;
        pingPong = newPingPong;
    }
    analog = mode == 1;

    feedbackGain = feedbackParam->load() * 0.01f * (analog ? 0.97f : 0.92f);

    // A tone of 5 gives 1200 × 10^0.5 ≈ 3795 Hz; analog mode takes 0.45 of that, ≈ 1708 Hz, held
    // within 500..6000 Hz.
    double tone = 1200.0 * std::pow (10.0, (double) toneParam->load() / 10.0);
    if (analog)
        tone = std::clamp (0.45 * tone, 500.0, 6000.0);
    toneTarget = tone;
    lowCutTarget = (double) lowCutParam->load();

    mix = mixParam->load() * 0.01f;

    const double t = mode == 2 ? 0.75 : 0.0;
    // Mode 2 gets 3 × 0.75² = 1.6875 ms of sweep (81 samples at 48 kHz) and analog mode gets 0.25
    // ms; other modes have none.
    modDepth = (float) ((3.0 * t * t + (analog ? 0.25 : 0.0)) * 0.001 * rate);
}

void DelayBlock::process (float* left, float* right, int numSamples, bool)
{
    // The engine updates a block before it resets it on switch-on, so the first process
    // after a reset may find the delay unset: start at the target instead of gliding from nothing.
    if (currentDelay < 0.0f)
        currentDelay = delayStage = targetDelay;

    const int length = lineLength;
    const double maxRead = (double) length - 4.0;
    const double slowIncrement = 0.55 / rate;
    const double fastIncrement = 5.7 / rate;

    // Because delay never exceeds maxRead, one wrap by length brings the position into range, and
    // interpolation wraps to sample 0 at the end. Reads come before the write, so a delay of 1
    // returns the last written sample.
    const auto readLine = [length, this] (const std::vector<float>& line, double delay) {
        double t = (double) writeIndex - delay;
        if (t < 0.0)
            t += (double) length;
        const int i = std::clamp ((int) t, 0, length - 1);
        const float f = (float) std::clamp (t - (double) i, 0.0, 1.0);
        const int next = i + 1 < length ? i + 1 : 0;
        return line[(size_t) i] + (line[(size_t) next] - line[(size_t) i]) * f;
    };

    const auto feedbackPath = [this] (int side, float tap) {
        double y = secondLowPass[side].process (toneLowPass[side].process (tap));
        // Subtracting the filter's output from its input keeps the part that filter takes out.
        y -= feedbackLowCut[side].process (y);
        y *= feedbackGlide.value;
        // Analog mode clips softly toward ±0.7 and the others toward ±1; small signals pass at
        // near unity gain in both.
        return (float) (analog ? 0.7 * std::tanh (y / 0.7) : std::tanh (y));
    };

    for (int n = 0; n < numSamples; ++n)
    {
        const bool controlStep = samplesToNextStep == 0;
        samplesToNextStep = (controlStep ? glideControlSamples : samplesToNextStep) - 1;
        if (controlStep)
        {
            const bool toneMoved = toneHz.step (toneTarget, filterCoeff);
            const bool lowCutMoved = lowCutHz.step (lowCutTarget, filterCoeff);
            if (toneMoved || lowCutMoved)
            {
                // In analog mode the second low-pass follows 1.6 × tone, capped at 0.45 × rate;
                // otherwise it is fixed at the lower of 20 kHz and 0.45 × rate.
                const double second = analog ? std::clamp (1.6 * toneHz.value, 1.0, 0.45 * rate) : std::min (20000.0, 0.45 * rate);
                for (int c = 0; c < 2; ++c)
                {
                    toneLowPass[c].setCutoff (toneHz.value, rate);
                    secondLowPass[c].setCutoff (second, rate);
                    feedbackLowCut[c].setCutoff (lowCutHz.value, rate);
                    inputLowCut[c].setCutoff (lowCutHz.value, rate);
                }
            }
        }
        mixGlide.step (mix, gainCoeff);
        feedbackGlide.step (feedbackGain, gainCoeff);
        const float fill = feed.next();

        // Two cascaded one-poles glide a time change smoothly, bending the pitch of the repeats.
        delayStage += (targetDelay - delayStage) * delaySmoothing;
        currentDelay += (delayStage - currentDelay) * delaySmoothing;

        slowPhase += slowIncrement;
        if (slowPhase > 1.0)
            slowPhase -= 1.0;
        fastPhase += fastIncrement;
        if (fastPhase > 1.0)
            fastPhase -= 1.0;

        const double slow = twoPi * slowPhase;
        // Left mixes a 0.55 Hz and a 5.7 Hz sine; right follows the 0.55 Hz cosine, a quarter
        // cycle off.
        const double leftDelay = std::clamp ((double) modDepth * (0.85 * std::sin (slow) + 0.15 * std::sin (twoPi * fastPhase)) + currentDelay,
                                             1.0, maxRead);
        const double rightDelay = std::clamp ((double) modDepth * std::cos (slow) + currentDelay, 1.0, maxRead);

        const float tapL = readLine (leftLine, leftDelay);
        const float tapR = readLine (rightLine, rightDelay);
        const float feedL = feedbackPath (0, tapL);
        const float feedR = feedbackPath (1, tapR);

        // Ping-pong: the mono input and the right feedback enter the left line, and the right line
        // carries only the left feedback, so repeats alternate sides.
        if (pingPong)
        {
            const double mono = ((double) left[n] + (double) right[n]) * 0.5;
            leftLine[(size_t) writeIndex] = (float) (mono - inputLowCut[0].process (mono)) * fill + feedR;
            rightLine[(size_t) writeIndex] = feedL;
        }
        else
        {
            leftLine[(size_t) writeIndex] = (float) (left[n] - inputLowCut[0].process (left[n])) * fill + feedL;
            rightLine[(size_t) writeIndex] = (float) (right[n] - inputLowCut[1].process (right[n])) * fill + feedR;
        }

        writeIndex = writeIndex + 1 < length ? writeIndex + 1 : 0;

        // Only the feedback is filtered: the first echo is a clean copy of the input.
        const auto wet = (float) mixGlide.value;
        // The wet taps are added on top of the unchanged dry signal.
        left[n] += tapL * wet;
        right[n] += tapR * wet;
    }
}
} // namespace zephrane
