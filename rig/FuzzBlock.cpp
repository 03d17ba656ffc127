/*
 * Runs a two-voice fuzz inside an oversampled block. smoothParams glides the six controls toward
 * their host values, updateCoefficients turns the smoothed values into each channel's filter
 * designs and gains, and processChunk renders one channel's chunk from them. Voice A high-passes,
 * saturates twice with tanh, then mixes a 520 Hz low-pass and an 1100 Hz high-pass by tone. Voice
 * B high-passes, gates around a threshold, then low-passes. Shape crossfades the voices, blend
 * mixes the result with the dry input, and level scales it, while filter states persist per
 * channel across chunks.
 */
#include "rig/FuzzBlock.h"

#include "core/Parameters.h"

#include <algorithm>
#include <cmath>

namespace zephrane
{
FuzzBlock::FuzzBlock (juce::AudioProcessorValueTreeState& parameters)
    : driveParam (parameters.getRawParameterValue (ParamIDs::fuzzDrive)),
      shapeParam (parameters.getRawParameterValue (ParamIDs::fuzzShape)),
      toneParam (parameters.getRawParameterValue (ParamIDs::fuzzTone)),
      gateParam (parameters.getRawParameterValue (ParamIDs::fuzzGate)),
      blendParam (parameters.getRawParameterValue (ParamIDs::fuzzBlend)),
      levelParam (parameters.getRawParameterValue (ParamIDs::fuzzLevel))
{
}

void FuzzBlock::prepareCore (double oversampledRate)
{
    for (auto& c : channels)
        c.rate = oversampledRate;
    // Every channel starts from cleared filter states at the new rate.
    resetCore();
}

void FuzzBlock::resetCore()
{
    for (auto& c : channels)
    {
        for (auto* b : { &c.inputHighPassA, &c.inputHighPassB, &c.toneLowPassA, &c.toneHighPassA, &c.toneLowPassB, &c.outputLowPass })
            b->clear();
        c.smoothingA.reset();
        c.dcBlockerA.reset();
        c.dcBlockerB.reset();
    }
}

bool FuzzBlock::smoothParams()
{
    bool changed = false;
    // Uses |= rather than || so every parameter advances on every call, even after an earlier one
    // has reported a change. Drive, shape, tone and gate are scaled from 0..10 to 0..1, blend from
    // percent to 0..1, and level stays in decibels.
    changed |= drive.step (driveParam->load() / 10.0);
    changed |= shape.step (shapeParam->load() / 10.0);
    changed |= tone.step (toneParam->load() / 10.0);
    changed |= gate.step (gateParam->load() / 10.0);
    changed |= blend.step (blendParam->load() * 0.01);
    changed |= level.step (levelParam->load());
    return changed;
}

void FuzzBlock::updateCoefficients()
{
    for (auto& c : channels)
    {
        const double r = c.rate;
        makeHighPass (c.inputHighPassA, r, 45.0, 0.6);
        makeHighPass (c.inputHighPassB, r, 70.0, 0.6);
        makeLowPass (c.toneLowPassA, r, 520.0, 0.6);
        makeHighPass (c.toneHighPassA, r, 1100.0, 0.6);
        // Tone sweeps voice B's low-pass from 1800 Hz at tone 0 to 6800 Hz at tone 1.
        makeLowPass (c.toneLowPassB, r, 5000.0 * tone.current + 1800.0, 0.7);
        makeLowPass (c.outputLowPass, r, 9000.0, 0.6);

        c.smoothingA.setCutoff (5000.0, r);
        c.dcBlockerA.setCutoff (12.0, r);
        c.dcBlockerB.setCutoff (12.0, r);

        // Drive 0..1 gives voice A 18..54 dB of pre-gain and voice B 14..48 dB; drive 0.5 gives A
        // 36 dB, about 63 times.
        c.gainA = gainFromDecibels (36.0 * drive.current + 18.0);
        c.gainB = gainFromDecibels (34.0 * drive.current + 14.0);
        c.tone = tone.current;
        c.shape = shape.current;
        // Gate 0..1 maps to 0.05..0.55; processChunk compares against 0.6 of it, so 0.03..0.33 of
        // the gained signal.
        c.gateThreshold = 0.5 * gate.current + 0.05;
        c.blend = std::clamp (blend.current, 0.0, 1.0);
        c.levelGain = gainFromDecibels (level.current);
    }
}

void FuzzBlock::processChunk (int channel, float* samples, int n)
{
    using namespace kernel;
    auto& c = channels[channel];
    double* x = dry.get();
    double* a = voiceA.get();
    double* b = voiceB.get();
    // The vector loops work in whole SIMD batches; Buffer's spare tail absorbs the extra entries,
    // which are processed but never copied to the output.
    const int whole = roundUp (n);

    toDouble (samples, x, n);

    // A silent voice keeps its states frozen, so it resumes where it left off.
    if (c.shape < 0.999)
    {
        // Voice A runs only while shape is below 0.999. Each filter's state is copied into a local
        // runner and written back with store after the loop.
        BiquadRun inputHighPass (c.inputHighPassA);
        for (int i = 0; i < n; ++i)
            a[i] = inputHighPass.step (x[i]);
        inputHighPass.store (c.inputHighPassA);

        // The first tanh takes the high-passed input times gainA; a 5 kHz one-pole follows, then a
        // second tanh with fixed gain 6.
        tanhChunk (a, whole, c.gainA);

        OnePoleRun smoothing (c.smoothingA);
        for (int i = 0; i < n; ++i)
            a[i] = smoothing.process (a[i]);
        smoothing.store (c.smoothingA);

        tanhChunk (a, whole, 6.0);

        BiquadRun toneLowPass (c.toneLowPassA), toneHighPass (c.toneHighPassA);
        OnePoleRun dcBlocker (c.dcBlockerA);
        const double tone = c.tone;
        for (int i = 0; i < n; ++i)
        {
            const double lo = toneLowPass.step (a[i]);
            const double hi = toneHighPass.step (a[i]);
            // Tone 0 takes only the 520 Hz low-pass and tone 1 only the 1100 Hz high-pass; 0.5
            // takes half of each. The mix is scaled by 1.6.
            const double m = 1.6 * ((1.0 - tone) * lo + tone * hi);
            // Subtracting the 12 Hz one-pole low-pass of m leaves a high-pass that removes DC.
            a[i] = m - dcBlocker.process (m);
        }
        toneLowPass.store (c.toneLowPassA);
        toneHighPass.store (c.toneHighPassA);
        dcBlocker.store (c.dcBlockerA);
    }
    else
    {
        // A silent voice contributes zeros, so the final mix needs no branch.
        std::fill (a, a + n, 0.0);
    }

    if (c.shape > 0.001)
    {
        BiquadRun inputHighPass (c.inputHighPassB);
        // The gain is applied before the gate, so the threshold compares against the driven level.
        for (int i = 0; i < n; ++i)
            b[i] = inputHighPass.step (x[i]) * c.gainB;
        inputHighPass.store (c.inputHighPassB);

        // The gate: nothing below the threshold, the excess clipped above it, harder when positive.
        const Batch threshold (0.6 * c.gateThreshold);
        for (int i = 0; i < whole; i += lanes)
        {
            const Batch v = Batch::load_aligned (b + i);
            const Batch magnitude = xsimd::abs (v);
            const Batch over = xsimd::copysign (magnitude - threshold, v);
            const auto positive = over > Batch (0.0);
            // Positive excess goes through tanh(1.4 · over); negative excess goes through
            // tanh(over · 3 / 0.7) and is then scaled by 0.7. With threshold 0.1, v = 0.3 gives
            // about 0.273, and v = -0.3 gives about -0.49.
            const Batch shaped = xsimd::tanh (xsimd::select (positive, Batch (1.4) * over, Batch (3.0) * over / Batch (0.7)));
            const Batch clipped = xsimd::select (positive, shaped, Batch (0.7) * shaped);
            // Samples whose magnitude is at or below the threshold become exactly zero.
            xsimd::select (magnitude > threshold, clipped, Batch (0.0)).store_aligned (b + i);
        }

        BiquadRun toneLowPass (c.toneLowPassB);
        OnePoleRun dcBlocker (c.dcBlockerB);
        for (int i = 0; i < n; ++i)
        {
            // Voice B is scaled by 0.9 through its tone low-pass, then DC-blocked as voice A is.
            const double w = 0.9 * toneLowPass.step (b[i]);
            b[i] = w - dcBlocker.process (w);
        }
        toneLowPass.store (c.toneLowPassB);
        dcBlocker.store (c.dcBlockerB);
    }
    else
    {
        std::fill (b, b + n, 0.0);
    }

    BiquadRun outputLowPass (c.outputLowPass);
    const double shapeAmount = c.shape, blendAmount = c.blend, levelGain = c.levelGain;
    for (int i = 0; i < n; ++i)
    {
        // Shape 0 is all A and 1 is all B; the sum is scaled by 0.272 before the 9 kHz output
        // low-pass.
        const double z = outputLowPass.step (0.272 * ((1.0 - shapeAmount) * a[i] + shapeAmount * b[i]));
        // Level gain applies after the dry/wet mix, so at blend 0 and 0 dB the input passes
        // unchanged.
        samples[i] = (float) (((1.0 - blendAmount) * x[i] + blendAmount * z) * levelGain);
    }
    outputLowPass.store (c.outputLowPass);
}
} // namespace zephrane
