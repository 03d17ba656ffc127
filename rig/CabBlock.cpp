/*
 * Simulates a speaker cabinet. Each chunk keeps a copy of its input, fades the feed in when asked,
 * and convolves with the loaded impulse response. Each sample then runs through the tweeter and
 * mic tone stages, blends back the unconvolved input by a smoothed share, and ends with
 * four-section low and high cuts. update() only picks a target setting. process() moves a gliding
 * copy toward it every 16 samples, and designFilters() turns each move into coefficient ramps
 * spread over the next 16 samples. prepare() must run first; its reset() makes the next update()
 * design the setting at once.
 */
#include "rig/CabBlock.h"

#include "core/Parameters.h"

#include <algorithm>
#include <cmath>

namespace zephrane
{
namespace
{
constexpr float diSmoothing = 0.002f;          // per sample: about 10 ms at 48 kHz
constexpr int glideStepSamples = 16;           // coefficients follow a glide this often
constexpr double glideTimeConstantSeconds = 0.015;

// Moves smaller than these since the last accepted setting are knob jitter, not a change.
bool movedFrom (const float a[4], const float b[4]) noexcept
{
    // Values are compared in the order mic, tweeter, low cut, high cut. They are checked against
    // the last accepted target, not the gliding value, so a slow drift is ignored until its total
    // passes the threshold. For example, a high cut that creeps by 0.5 twice is accepted on the
    // second move.
    return std::abs (a[0] - b[0]) > 0.05f || std::abs (a[1] - b[1]) > 0.01f || std::abs (a[2] - b[2]) > 0.1f
        || std::abs (a[3] - b[3]) > 1.0f;
}

// One glide step of a value toward its target; lands on it once close enough.
float glideLinear (float value, float target, float coefficient, float closeEnough) noexcept
{
    const float next = value + (target - value) * coefficient;
    // Landing exactly on the target lets glideStep see gliding equal designed and stop
    // redesigning, instead of approaching forever.
    return std::abs (target - next) <= closeEnough ? target : next;
}

void setCoefficients (Biquad& section, const Biquad& design) noexcept
{
    section.b0 = design.b0;
    section.b1 = design.b1;
    section.b2 = design.b2;
    section.a1 = design.a1;
    section.a2 = design.a2;
}

// Frequencies glide evenly in octaves.
float glideFrequency (float value, float target, float coefficient) noexcept
{
    // Value and target must be positive. Example: from 100 toward 200 with coefficient 0.022, next
    // = 100 · 2^0.022 ≈ 101.5, the same fraction of the octave at any pitch.
    const float next = value * std::pow (target / value, coefficient);
    return std::abs (next / target - 1.0f) <= 1e-4f ? target : next;
}
} // namespace

void CabTone::designMic (double sampleRate, double mic) noexcept
{
    // The mic control trades shelf for mid: at mic 0 the shelf gain is 1.5 with a flat peak, and
    // at mic 10 the shelf is 0.6 and the peak 0.2.
    makeHighShelf (stages[micShelf], sampleRate, 2500.0, 0.7, 1.5 - 0.09 * mic);
    makePeakingBiquad (stages[micPeak], sampleRate, 900.0, 0.8, 0.02 * mic);
}

void CabTone::designTweeter (double sampleRate, double gainDb) noexcept
{
    makeHighShelf (stages[tweeterShelf], sampleRate, 4500.0, 0.7, gainDb);
}

void CabTone::designLowCut (double sampleRate, double frequency) noexcept
{
    // Both sections share the corner; their two Q values together make the fourth-order
    // Butterworth slope.
    makeHighPass (stages[lowCut1], sampleRate, frequency, butterworth4Q1);
    makeHighPass (stages[lowCut2], sampleRate, frequency, butterworth4Q2);
}

void CabTone::designHighCut (double sampleRate, double frequency) noexcept
{
    makeLowPass (stages[highCut1], sampleRate, frequency, butterworth4Q1);
    makeLowPass (stages[highCut2], sampleRate, frequency, butterworth4Q2);
}

void CabTone::design (double sampleRate, double mic, double tweeter, double lowCut, double highCut) noexcept
{
    designMic (sampleRate, mic);
    designTweeter (sampleRate, tweeter);
    designLowCut (sampleRate, lowCut);
    designHighCut (sampleRate, highCut);
}

double CabTone::magnitudeAt (double frequencyHz, double sampleRate, double convolved, double diShare) const noexcept
{
    const auto at = [=] (Stage stage) { return stages[stage].magnitudeAt (frequencyHz, sampleRate); };
    const double wet = convolved * at (micShelf) * at (micPeak) * at (tweeterShelf);
    // Mirrors process(): only the convolved path passes the mic and tweeter stages, the dry share
    // joins at unity, and the cuts shape both.
    return at (lowCut1) * ((1.0 - diShare) * wet + diShare) * at (lowCut2) * at (highCut1) * at (highCut2);
}

CabBlock::CabBlock (juce::AudioProcessorValueTreeState& parameters)
    : micParam (parameters.getRawParameterValue (ParamIDs::cabMic)),
      tweeterParam (parameters.getRawParameterValue (ParamIDs::cabTweeter)),
      diParam (parameters.getRawParameterValue (ParamIDs::cabDi)),
      lowCutParam (parameters.getRawParameterValue (ParamIDs::cabLowCut)),
      highCutParam (parameters.getRawParameterValue (ParamIDs::cabHighCut))
{
}

void CabBlock::prepare (double newSampleRate, int maxBlockSize)
{
    sampleRate = newSampleRate;
    const int blockSize = std::max (1, maxBlockSize);
    convolution.prepare (sampleRate);
    dryBuffer.setSize (2, blockSize);
    designed = {}; // the rate changes every coefficient
    // One glide step every 16 samples with a 15 ms time constant. At 48 kHz this gives 1 −
    // e^(−16/720) ≈ 0.022 of the remaining distance per step.
    glideCoefficient = (float) (1.0 - std::exp (-glideStepSamples / (glideTimeConstantSeconds * sampleRate)));
    feed.prepare (sampleRate);
    reset();
}

void CabBlock::reset()
{
    convolution.reset();
    for (auto& stage : filters)
        for (auto& section : stage)
            section.clear();

    // A cleared block starts at its setting: nothing to glide from.
    snapToTarget = true;
    landRamps();
    glideCountdown = 0;
}

void CabBlock::update (const BlockContext&)
{
    const Setting now { micParam->load(), tweeterParam->load(), lowCutParam->load(), highCutParam->load() };

    // After a reset there is no sound to glide from, so the current values are designed directly
    // without ramps.
    if (snapToTarget)
    {
        target = gliding = now;
        designFilters (now, false);
        snapToTarget = false;
        return;
    }

    const float nowValues[4] = { now.mic, now.tweeter, now.lowCut, now.highCut };
    const float targetValues[4] = { target.mic, target.tweeter, target.lowCut, target.highCut };
    if (movedFrom (nowValues, targetValues))
        target = now;
}

void CabBlock::landRamps() noexcept
{
    // A ramp ends exactly on its design, whatever rounding its steps gathered.
    for (int stage = 0; stage < numStages; ++stage)
        if (ramps[stage].active)
        {
            for (auto& section : filters[stage])
                setCoefficients (section, ramps[stage].design);
            ramps[stage].active = false;
        }
    anyRamp = false;
}

void CabBlock::glideStep() noexcept
{
    // Called at the start of each step, so every ramp lasts exactly one glide step before being
    // snapped to its design.
    landRamps();

    gliding.mic = glideLinear (gliding.mic, target.mic, glideCoefficient, 0.01f);
    gliding.tweeter = glideLinear (gliding.tweeter, target.tweeter, glideCoefficient, 0.001f);
    gliding.lowCut = glideFrequency (gliding.lowCut, target.lowCut, glideCoefficient);
    gliding.highCut = glideFrequency (gliding.highCut, target.highCut, glideCoefficient);

    if (gliding.mic != designed.mic || gliding.tweeter != designed.tweeter || gliding.lowCut != designed.lowCut
        || gliding.highCut != designed.highCut)
        designFilters (gliding, true);
}

void CabBlock::designFilters (const Setting& setting, bool ramp) noexcept
{
    // A negative mic value in the last design stands for no design yet, and then every stage is
    // designed.
    const bool all = designed.mic < 0.0f; // nothing designed yet
    bool changed[numStages] = {};
    CabTone designs;

    if (all || setting.mic != designed.mic)
    {
        designs.designMic (sampleRate, setting.mic);
        changed[CabTone::micShelf] = changed[CabTone::micPeak] = true;
    }
    if (all || setting.tweeter != designed.tweeter)
    {
        designs.designTweeter (sampleRate, setting.tweeter);
        changed[CabTone::tweeterShelf] = true;
    }
    if (all || setting.lowCut != designed.lowCut)
    {
        designs.designLowCut (sampleRate, setting.lowCut);
        changed[CabTone::lowCut1] = changed[CabTone::lowCut2] = true;
    }
    if (all || setting.highCut != designed.highCut)
    {
        designs.designHighCut (sampleRate, setting.highCut);
        changed[CabTone::highCut1] = changed[CabTone::highCut2] = true;
    }

    for (int stage = 0; stage < numStages; ++stage)
    {
        if (! changed[stage])
            continue;

        if (! ramp)
        {
            for (auto& section : filters[stage])
                setCoefficients (section, designs.stages[stage]);
            continue;
        }

        // Coefficients move a little every sample of the next glide step, not in one jump.
        auto& r = ramps[stage];
        // The ramp starts from channel 0's coefficients. landRamps and the non-ramp path set both
        // channels alike, so at a step start they hold the same values.
        const auto& from = filters[stage][0];
        const double perSample = 1.0 / glideStepSamples;
        r.design = designs.stages[stage];
        r.delta = { (r.design.b0 - from.b0) * perSample, (r.design.b1 - from.b1) * perSample,
                    (r.design.b2 - from.b2) * perSample, (r.design.a1 - from.a1) * perSample,
                    (r.design.a2 - from.a2) * perSample };
        r.active = true;
        anyRamp = true;
    }
    designed = setting;
}

void CabBlock::process (float* left, float* right, int numSamples, bool stereo)
{
    if (numSamples <= 0)
        return;

    const int numChannels = stereo ? 2 : 1;
    float* channels[2] = { left, right };

    // The dry copy is taken before the feed fade, so the DI blend uses the unfaded input.
    for (int ch = 0; ch < numChannels; ++ch)
        dryBuffer.copyFrom (ch, 0, channels[ch], numSamples);

    if (feed.gain < 1.0f)
        for (int i = 0; i < numSamples; ++i)
        {
            const float g = feed.next();
            for (int ch = 0; ch < numChannels; ++ch)
                channels[ch][i] *= g;
        }

    convolution.process (channels, numChannels, numSamples);

    const float diTarget = diParam->load() * 0.01f;
    float d[2] = { diSmoothed, diSmoothed }; // both channels follow the same trajectory

    // Glide steps fall on 16-sample boundaries that carry across calls. Example: 40 samples with a
    // countdown of 5 run as 5, step, 16, step, 16, step, 3, leaving the countdown at 13.
    for (int start = 0; start < numSamples;)
    {
        if (glideCountdown == 0)
        {
            glideStep();
            glideCountdown = glideStepSamples;
        }
        const int end = std::min (numSamples, start + glideCountdown);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* samples = channels[ch];
            const float* dry = dryBuffer.getReadPointer (ch);
            float di = d[ch];

            for (int i = start; i < end; ++i)
            {
                // Coefficients move before each sample is filtered, so after 16 samples they have
                // reached the design, apart from rounding.
                if (anyRamp)
                    stepRamps (ch);

                double y = filters[CabTone::tweeterShelf][ch].step (samples[i]);
                y = filters[CabTone::micShelf][ch].step (y);
                y = filters[CabTone::micPeak][ch].step (y);

                di += (diTarget - di) * diSmoothing;
                // Equals (1 − di) · wet + di · dry, with the DI control read as a percentage.
                y += ((double) dry[i] - y) * di;

                y = filters[CabTone::lowCut1][ch].step (y);
                y = filters[CabTone::lowCut2][ch].step (y);
                y = filters[CabTone::highCut1][ch].step (y);
                y = filters[CabTone::highCut2][ch].step (y);
                samples[i] = (float) y;
            }
            d[ch] = di;
        }

        glideCountdown -= end - start;
        start = end;
    }

    // Both channels start from the same value and follow the same target, so either final value is
    // the shared one.
    diSmoothed = d[numChannels - 1];
}

void CabBlock::stepRamps (int ch) noexcept
{
    for (int stage = 0; stage < numStages; ++stage)
        if (ramps[stage].active)
        {
            auto& section = filters[stage][ch];
            const auto& delta = ramps[stage].delta;
            // Adds one sixteenth of the step's distance to this channel only; each channel is
            // stepped in its own pass over the samples.
            section.b0 += delta[0];
            section.b1 += delta[1];
            section.b2 += delta[2];
            section.a1 += delta[3];
            section.a2 += delta[4];
        }
}

void CabBlock::loadImpulseResponse (juce::AudioBuffer<float> impulseResponse, double irSampleRate)
{
    // Responses are handed over to the convolution engine, which converts them from their own
    // rate.
    convolution.loadImpulseResponse (std::move (impulseResponse), irSampleRate);
}

void CabBlock::releaseRetiredResponses()
{
    // Frees responses the convolution engine has stopped using.
    convolution.releaseRetired();
}
} // namespace zephrane
