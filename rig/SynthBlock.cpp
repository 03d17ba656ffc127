/*
 * Turns each channel's input into a bass synth voice: a pitch tracker sets the oscillator
 * frequency, envelope followers set amplitude, gate and pluck detection, and a pluck-triggered
 * envelope sweeps the cutoff of two cascaded state-variable low-passes. process reads the
 * parameter targets once per call, glides them per sample into both Channel objects, then runs
 * Channel::processSample, which adds the dry input to the filtered voice. update sets waveform,
 * octave and decay per host block. prepare sets every rate-dependent coefficient, and after a
 * reset the first processed chunk seeds the followers from that chunk's peaks.
 */
#include "rig/SynthBlock.h"

#include "core/Parameters.h"
#include "rig/DspHelpers.h"

#include <algorithm>
#include <cmath>

namespace zephrane
{
namespace
{
constexpr double kResetHz = 55.0;
constexpr double kJumpOctaves = 0.08;       // larger pitch changes jump, smaller ones glide
constexpr float kOnsetFloor = 0.004f;
constexpr float kOnsetRatio = 1.6f;         // fast envelope over slow envelope that counts as a pluck
constexpr double kOnsetHoldOffSeconds = 0.06;
constexpr float kFilterEnvelopePeak = 0.97f;
constexpr float kGateOpenLevel = 0.003f;
constexpr float kGateCoeff = 0.002f;
// Filter coefficients are recomputed once every this many samples, not per sample.
constexpr std::uint32_t kFilterRefreshSamples = 8;

// One-pole follower: each sample closes this fraction of the gap, using attack while rising and
// release while falling.
void follow (float& envelope, float level, float attack, float release)
{
    envelope += (level - envelope) * (level > envelope ? attack : release);
}

// Polynomial band-limited step correction around the discontinuity at phase 0.
double polyBlep (double t, double dt)
{
    // t is the phase in cycles and dt the phase step per sample. Only the sample on each side of
    // the wrap is corrected. For example, t = 0.5·dt gives u = 0.5 and returns 1 − 0.25 − 1 =
    // −0.25.
    if (t < dt)
    {
        const double u = t / dt;
        return 2.0 * u - u * u - 1.0;
    }
    if (t > 1.0 - dt)
    {
        const double u = (t - 1.0) / dt;
        return u * u + 2.0 * u + 1.0;
    }
    return 0.0;
}
} // namespace

SynthBlock::SynthBlock (juce::AudioProcessorValueTreeState& parameters)
    : waveParam (parameters.getRawParameterValue (ParamIDs::synthWave)),
      octaveParam (parameters.getRawParameterValue (ParamIDs::synthOctave)),
      cutoffParam (parameters.getRawParameterValue (ParamIDs::synthCutoff)),
      resoParam (parameters.getRawParameterValue (ParamIDs::synthReso)),
      envParam (parameters.getRawParameterValue (ParamIDs::synthEnv)),
      decayMsParam (parameters.getRawParameterValue (ParamIDs::synthDecay)),
      levelParam (parameters.getRawParameterValue (ParamIDs::synthLevel)),
      dryParam (parameters.getRawParameterValue (ParamIDs::synthDry))
{
}

void SynthBlock::Channel::prepare (double sampleRate)
{
    rate = sampleRate;
    tracker.prepare (rate);
    amplitudeAttack = (float) onePoleCoefficient (0.003, rate);
    amplitudeRelease = (float) onePoleCoefficient (0.08, rate);
    fastAttack = (float) onePoleCoefficient (0.0008, rate);
    fastRelease = (float) onePoleCoefficient (0.015, rate);
    slowAttack = (float) onePoleCoefficient (0.03, rate);
    slowRelease = (float) onePoleCoefficient (0.15, rate);
    filterAttackCoeff = (float) onePoleCoefficient (0.003, rate);
    glideCoeff = (float) onePoleCoefficient (0.006, rate);
    reset();
}

// Clears state only: coefficients, wave, octave and decay keep the values prepare and update gave
// them.
void SynthBlock::Channel::reset()
{
    tracker.reset();
    amplitude = fastOnset = slowOnset = 0.0f;
    resonantFilter.clear();
    smoothFilter.clear();
    phase = 0.0;
    currentHz = detectedHz = kResetHz;
    filterEnvelope = 0.0f;
    attackFlag = 0.0f;
    gate = 0.0f;
    onsetHoldOff = 0;
    sampleCounter = 0;
}

// A synth switched on mid-note takes the note as already playing: its followers start at
// the input's level, so the switch is not mistaken for a pluck that sweeps the filter open.
void SynthBlock::Channel::settleOn (float peak)
{
    amplitude = fastOnset = slowOnset = peak;
    // The gate opens at once here instead of through its slow per-sample slew.
    gate = peak > kGateOpenLevel ? 1.0f : 0.0f;
}

void SynthBlock::prepare (double sampleRate, int)
{
    for (auto& ch : channels)
        ch.prepare (sampleRate);
    glideCoeff = glideCoefficient (sampleRate);
    reset();
}

void SynthBlock::reset()
{
    for (auto& ch : channels)
        ch.reset();
    for (auto* glide : { &cutoff, &resonance, &envelope, &level, &dry })
        glide->restart();
    // Consumed by the next process call, which seeds the followers from that chunk's peaks.
    settlePending = true;
}

void SynthBlock::update (const BlockContext&)
{
    // Out-of-range choices fall to the nearest waveform.
    const int wave = std::clamp ((int) waveParam->load(), (int) saw, (int) pulse);
    // Above 0.5 the octave switch halves the oscillator frequency.
    const double octaveFactor = octaveParam->load() > 0.5f ? 0.5 : 1.0;
    // The decay has a floor of 10 ms and is converted from milliseconds, so 250 gives 0.25 s.
    const double decaySeconds = std::max ((double) decayMsParam->load(), 10.0) * 0.001;

    for (auto& ch : channels)
    {
        ch.wave = wave;
        ch.octaveFactor = octaveFactor;
        ch.filterDecayCoeff = (float) onePoleCoefficient (decaySeconds, ch.rate);
    }
}

float SynthBlock::Channel::oscillator()
{
    // Cycles per sample. For example, 110 Hz one octave down at 48 kHz gives 0.5·110/48000 ≈
    // 0.00115.
    const double dt = octaveFactor * currentHz / rate;
    phase += dt;
    // A single subtraction keeps the phase in [0, 1) because dt stays below one cycle.
    if (phase >= 1.0)
        phase -= 1.0;

    double s;
    if (wave == saw)
    {
        s = 2.0 * phase - 1.0 - polyBlep (phase, dt);
    }
    else
    {
        // The pulse rises at phase 0 and falls at width. The falling edge is corrected by shifting
        // the phase so that width maps to 0, and fmod keeps the shifted phase in [0, 1).
        const double width = wave == square ? 0.5 : 0.25;
        s = (phase < width ? 1.0 : -1.0) + polyBlep (phase, dt) - polyBlep (std::fmod (phase - width + 1.0, 1.0), dt);
    }

    // tanh(1.2·s) rounds the corners, and its peak is tanh(1.2) ≈ 0.83.
    return (float) std::tanh (1.2 * s);
}

float SynthBlock::Channel::processSample (float x)
{
    const float level = std::abs (x);

    tracker.processSample (x);
    if (tracker.newPeriod)
    {
        // For example, a period of 436.36 samples at 48 kHz gives 110 Hz.
        const double f = rate / tracker.period;
        // The 1 Hz floor keeps the ratio finite. From 110 Hz, 120 Hz is 0.126 octaves away and
        // jumps, while 112 Hz is 0.026 octaves away and glides.
        if (std::abs (std::log2 (f / std::max (detectedHz, 1.0))) > kJumpOctaves)
            currentHz = f; // a new note: no glide from the old one
        detectedHz = f;
    }
    currentHz += (detectedHz - currentHz) * glideCoeff;

    follow (fastOnset, level, fastAttack, fastRelease);
    follow (slowOnset, level, slowAttack, slowRelease);

    // A pluck restarts the filter envelope, then onsets are ignored for the hold-off.
    if (onsetHoldOff < 1)
    {
        // A pluck needs the fast follower above the floor and at least 1.6 times the slow one.
        if (fastOnset > kOnsetFloor && fastOnset > kOnsetRatio * slowOnset)
        {
            attackFlag = 1.0f;
            // At 48 kHz this gives 2880 samples before another onset counts.
            onsetHoldOff = (std::int32_t) (kOnsetHoldOffSeconds * rate);
        }
    }
    else
    {
        --onsetHoldOff;
    }

    // The envelope rises toward 1 until it passes 0.97, then falls exponentially at the decay
    // coefficient until the next pluck.
    if (attackFlag > 0.5f)
    {
        filterEnvelope += (1.0f - filterEnvelope) * filterAttackCoeff;
        if (filterEnvelope > kFilterEnvelopePeak)
            attackFlag = 0.0f;
    }
    else
    {
        filterEnvelope -= filterEnvelope * filterDecayCoeff;
    }

    const float s = oscillator();

    follow (amplitude, level, amplitudeAttack, amplitudeRelease);
    // The gate slews by a fixed fraction per sample, so its timing follows the sample rate.
    gate += ((amplitude > kGateOpenLevel ? 1.0f : 0.0f) - gate) * kGateCoeff;

    if (sampleCounter == 0)
    {
        // For example, a base of 240 Hz with the envelope at 1 and 5.5 octaves gives 240·2^5.5 ≈
        // 10.9 kHz. The 0.4·rate cap keeps the cutoff below Nyquist.
        const double cutoff = std::min (cutoffBaseHz * std::pow (2.0, filterEnvelope * envelopeOctaves), 0.4 * rate);
        makeSvfCoefficients (resonantFilter, rate, cutoff, resonance);
        makeSvfCoefficients (smoothFilter, rate, cutoff, 0.707);
    }
    sampleCounter = (sampleCounter + 1) % kFilterRefreshSamples;

    // The voice follows the input's level and falls silent once the gate closes.
    const double v = s * amplitude * gate * 1.1;
    resonantFilter.step (v);
    // The second stage has a fixed Q of 0.707 and smooths the first stage's low-pass output.
    smoothFilter.step (resonantFilter.low);
    const double y = smoothFilter.low;

    // Loudness compensation for the resonance peak.
    const double output = 1.6 * levelGain * y * 0.8 / std::sqrt (0.5 * resonance + 0.5);
    return (float) (output + dryGain * x);
}

void SynthBlock::process (float* left, float* right, int numSamples, bool stereo)
{
    if (settlePending)
    {
        // Both channels are seeded even when only the left one is processed.
        const auto peaks = blockPeaks (left, right, numSamples, stereo);
        channels[0].settleOn (peaks.left);
        channels[1].settleOn (peaks.right);
        settlePending = false;
    }

    // Cutoff, resonance and envelope amount reach the filter at its own refresh; they and the
    // two levels glide per sample.
    const double cutoffTarget = cutoffParam->load() / 10.0;
    const double reso = resoParam->load() / 10.0;
    // The resonance knob maps quadratically to Q, so reso 0.5 gives 9·0.25 + 0.6 = 2.85.
    const double resonanceTarget = 9.0 * reso * reso + 0.6;
    const double envelopeTarget = 5.5 * envParam->load() / 10.0;
    const double levelTarget = levelParam->load() * 0.01;
    const double dryTarget = dryParam->load() * 0.01;

    // A glide value of 0 gives 60 Hz and a value of 1 gives 7680 Hz. The value is recomputed only
    // when the glide reports a move, which avoids an exp2 on every sample.
    double cutoffBase = 60.0 * std::exp2 (7.0 * cutoff.value);
    for (int i = 0; i < numSamples; ++i)
    {
        if (cutoff.step (cutoffTarget, glideCoeff))
            cutoffBase = 60.0 * std::exp2 (7.0 * cutoff.value);
        resonance.step (resonanceTarget, glideCoeff);
        envelope.step (envelopeTarget, glideCoeff);
        level.step (levelTarget, glideCoeff);
        dry.step (dryTarget, glideCoeff);
        for (auto& ch : channels)
        {
            ch.cutoffBaseHz = cutoffBase;
            ch.resonance = resonance.value;
            ch.envelopeOctaves = envelope.value;
            ch.levelGain = (float) level.value;
            ch.dryGain = (float) dry.value;
        }

        left[i] = channels[0].processSample (left[i]);
        // In mono, channels[1] is left untouched.
        if (stereo)
            right[i] = channels[1].processSample (right[i]);
    }
}
} // namespace zephrane
