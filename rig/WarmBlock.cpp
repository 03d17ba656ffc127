/*
 * Two-stage asymmetric-clipping overdrive that runs at the oversampled rate through
 * OversampledBlock's hooks. smoothParams steps the smoothed controls and reports whether any
 * moved. updateCoefficients derives every channel's filters and gains from the smoothed values,
 * with era moving several of them together. processChunk copies the input as double into the dry
 * buffer, then passes the wet path through a high-pass and bright crossfade, the first clipper, a
 * low-pass, the second clipper and two low-passes. It blends the result with dry and applies tone
 * shelves and level in place. Filter states are loaded into local runners per chunk and stored
 * back, so they carry across chunks.
 */
#include "rig/WarmBlock.h"

#include "core/Parameters.h"

#include <algorithm>

namespace zephrane
{
namespace
{
// The two clippers' bias and softness, and each one's value at its bias.
constexpr double firstBias = 0.18, firstSoftness = 0.7, secondBias = 0.1, secondSoftness = 0.8;
// Each clipper's soft-side value at its bias, computed once and passed to the clip kernel.
const double firstAtBias = kernel::softSideAt (firstBias, firstSoftness);
const double secondAtBias = kernel::softSideAt (secondBias, secondSoftness);
} // namespace

WarmBlock::WarmBlock (juce::AudioProcessorValueTreeState& parameters)
    : driveParam (parameters.getRawParameterValue (ParamIDs::warmDrive)),
      blendParam (parameters.getRawParameterValue (ParamIDs::warmBlend)),
      levelParam (parameters.getRawParameterValue (ParamIDs::warmLevel)),
      eraParam (parameters.getRawParameterValue (ParamIDs::warmEra)),
      bassParam (parameters.getRawParameterValue (ParamIDs::warmBass)),
      trebleParam (parameters.getRawParameterValue (ParamIDs::warmTreble)),
      brightParam (parameters.getRawParameterValue (ParamIDs::warmBright))
{
}

void WarmBlock::prepareCore (double oversampledRate)
{
    for (auto& c : channels)
    {
        c.rate = oversampledRate;
        // Designed for its on setting; the switch crossfades its output with its input.
        makeHighShelf (c.brightShelf, oversampledRate, 2200.0, 0.7, 7.0);
    }
    // The bright switch fades over 5 ms at the oversampled rate.
    bright.setTime (0.005, oversampledRate);
    resetCore();
}

void WarmBlock::resetCore()
{
    for (auto& c : channels)
    {
        // Clears filter states only, keeping the designed coefficients.
        c.highPass.clear();
        c.brightShelf.clear();
        c.bassShelf.clear();
        c.trebleShelf.clear();
        c.firstStageLowPass.reset();
        c.secondStageLowPass1.reset();
        c.secondStageLowPass2.reset();
    }
}

bool WarmBlock::smoothParams()
{
    bool changed = false;
    // Drive and era are divided by 10, blend goes from percent to a fraction, and level, bass and
    // treble stay in decibels.
    changed |= drive.step (driveParam->load() / 10.0);
    changed |= blend.step (blendParam->load() * 0.01);
    changed |= level.step (levelParam->load());
    changed |= era.step (eraParam->load() / 10.0);
    changed |= bass.step (bassParam->load());
    changed |= treble.step (trebleParam->load());

    // Bright is a switch whose fade SwitchFade runs, not a smoothed value.
    bright.set (brightParam->load() > 0.5f);

    return changed;
}

void WarmBlock::updateCoefficients()
{
    // Era 0 gives a 30 Hz high-pass, low-passes at 4500, 2600 and 4000 Hz and a second-stage gain
    // of 1.4. Era 1 gives 140 Hz; 8500, 7800 and 10000 Hz; and 4.0.
    const double e = era.current;

    for (auto& c : channels)
    {
        const double r = c.rate;
        makeHighPass (c.highPass, r, 110.0 * e + 30.0, 0.65);

        c.firstStageLowPass.setCutoff (4000.0 * e + 4500.0, r);
        c.secondStageLowPass1.setCutoff (5200.0 * e + 2600.0, r);
        c.secondStageLowPass2.setCutoff (6000.0 * e + 4000.0, r);

        // Drive 0 gives 2 dB of pre-gain and drive 1 gives 36 dB.
        c.preGain = gainFromDecibels (34.0 * drive.current + 2.0);
        c.secondStageGain = 2.6 * e + 1.4;
        c.blend = std::clamp (blend.current, 0.0, 1.0);

        makeLowShelf (c.bassShelf, r, 110.0, 0.7, bass.current);
        makeHighShelf (c.trebleShelf, r, 3000.0, 0.7, treble.current);
        c.levelGain = gainFromDecibels (level.current);
    }
}

void WarmBlock::processChunk (int channel, float* samples, int n)
{
    using namespace kernel;
    auto& c = channels[channel];
    // dry keeps the double copy of the input for the final blend, while y carries the processed
    // path.
    double* x = dry.get();
    double* y = wet.get();

    toDouble (samples, x, n);
    {
        BiquadRun highPass (c.highPass), brightShelf (c.brightShelf);
        // The fade is copied, so each channel in this chunk sees the same positions; chunkDone
        // advances it once afterwards.
        const Ramp brightFade = bright;
        for (int i = 0; i < n; ++i)
        {
            const double h = highPass.step (x[i]);
            y[i] = crossfade (brightFade, i, h, brightShelf.step (h));
        }
        highPass.store (c.highPass);
        brightShelf.store (c.brightShelf);
    }

    // The clipper runs over roundUp(n) samples, so the buffers hold room beyond n.
    asymmetricClipChunk (y, roundUp (n), c.preGain, firstBias, firstSoftness, firstAtBias, 1.0);

    OnePoleRun firstStageLowPass (c.firstStageLowPass);
    for (int i = 0; i < n; ++i)
        y[i] = firstStageLowPass.process (y[i]);
    firstStageLowPass.store (c.firstStageLowPass);

    // The second inversion brings the path back in phase with the dry signal.
    asymmetricClipChunk (y, roundUp (n), c.secondStageGain, secondBias, secondSoftness, secondAtBias, 1.0);

    OnePoleRun secondStageLowPass1 (c.secondStageLowPass1), secondStageLowPass2 (c.secondStageLowPass2);
    BiquadRun bassShelf (c.bassShelf), trebleShelf (c.trebleShelf);
    const double blendAmount = c.blend, dryAmount = 1.0 - c.blend, levelGain = c.levelGain;
    for (int i = 0; i < n; ++i)
    {
        const double second = secondStageLowPass2.process (secondStageLowPass1.process (y[i]));
        // The wet path is scaled by 0.177 and weighted by blend, and dry by 1 − blend. At blend 0
        // the input still passes the shelves and level.
        const double mix = second * 0.177 * blendAmount + dryAmount * x[i];
        samples[i] = (float) (trebleShelf.step (bassShelf.step (mix)) * levelGain);
    }
    secondStageLowPass1.store (c.secondStageLowPass1);
    secondStageLowPass2.store (c.secondStageLowPass2);
    bassShelf.store (c.bassShelf);
    trebleShelf.store (c.trebleShelf);
}
} // namespace zephrane
