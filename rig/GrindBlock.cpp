/*
 * Runs a bass drive inside an oversampled block as a fixed chain. Four biquads come first: a 38 Hz
 * high-pass, the grunt low shelf, the attack high shelf and a 900 Hz peak. Then come an inverted
 * asymmetric clipper with a 6.5 kHz one-pole, a hard-knee limiter, two one-poles and an 11 kHz
 * low-pass, a dry/wet blend, four voicing biquads and the level gain. smoothParams glides knobs
 * and three-way choices alike, the choices through tables of decibels or hertz, and
 * updateCoefficients rebuilds each channel's designs from the smoothed values. Filter states
 * persist per channel across chunks.
 */
#include "rig/GrindBlock.h"

#include "core/Parameters.h"

#include <algorithm>
#include <cmath>

namespace zephrane
{
namespace
{
constexpr double clipBias = 0.12, clipSoftness = 0.62;
// Subtracting this value makes the clipper's output exactly zero for zero input: atBias -
// softSide(0 + bias) = 0.
const double clipAtBias = kernel::softSideAt (clipBias, clipSoftness); // the clipper's value at its bias
constexpr double gruntChoicesDb[] = { -9.0, 0.0, 6.0 };      // CUT, FLAT, FAT
constexpr double attackChoicesDb[] = { -9.0, 0.0, 8.0 };     // CUT, FLAT, BOOST
constexpr double loMidChoicesHz[] = { 250.0, 500.0, 1000.0 };
constexpr double hiMidChoicesHz[] = { 750.0, 1500.0, 3000.0 };

// Reads a choice as an index 0..2; the clamp keeps any out-of-range value inside the three-entry
// tables.
int choiceIndex (const std::atomic<float>* param) { return std::clamp ((int) param->load(), 0, 2); }
} // namespace

GrindBlock::GrindBlock (juce::AudioProcessorValueTreeState& parameters)
    : driveParam (parameters.getRawParameterValue (ParamIDs::grindDrive)),
      blendParam (parameters.getRawParameterValue (ParamIDs::grindBlend)),
      levelParam (parameters.getRawParameterValue (ParamIDs::grindLevel)),
      gruntParam (parameters.getRawParameterValue (ParamIDs::grindGrunt)),
      attackParam (parameters.getRawParameterValue (ParamIDs::grindAttack)),
      bassParam (parameters.getRawParameterValue (ParamIDs::grindBass)),
      loMidParam (parameters.getRawParameterValue (ParamIDs::grindLoMid)),
      loMidFreqParam (parameters.getRawParameterValue (ParamIDs::grindLoMidFreq)),
      hiMidParam (parameters.getRawParameterValue (ParamIDs::grindHiMid)),
      hiMidFreqParam (parameters.getRawParameterValue (ParamIDs::grindHiMidFreq)),
      trebleParam (parameters.getRawParameterValue (ParamIDs::grindTreble))
{
}

void GrindBlock::prepareCore (double oversampledRate)
{
    for (auto& c : channels)
        c.rate = oversampledRate;
    resetCore();
}

void GrindBlock::resetCore()
{
    for (auto& c : channels)
    {
        for (auto& b : c.biquads)
            b.clear();
        c.shaperLowPass1.reset();
        c.shaperLowPass2.reset();
        c.clipperLowPass.reset();
    }
}

bool GrindBlock::smoothParams()
{
    bool changed = false;
    changed |= drive.step (driveParam->load() / 10.0);
    changed |= blend.step (blendParam->load() * 0.01);
    changed |= level.step (levelParam->load());
    changed |= bass.step (bassParam->load());
    changed |= loMid.step (loMidParam->load());
    changed |= hiMid.step (hiMidParam->load());
    changed |= treble.step (trebleParam->load());

    // The looked-up decibel or hertz value is smoothed rather than the index, so FLAT to FAT
    // glides from 0 to 6 dB instead of jumping.
    changed |= gruntDb.step (gruntChoicesDb[choiceIndex (gruntParam)]);
    changed |= attackDb.step (attackChoicesDb[choiceIndex (attackParam)]);
    changed |= loMidHz.step (loMidChoicesHz[choiceIndex (loMidFreqParam)]);
    changed |= hiMidHz.step (hiMidChoicesHz[choiceIndex (hiMidFreqParam)]);

    return changed;
}

void GrindBlock::updateCoefficients()
{
    const double grunt = gruntDb.current;
    const double attack = attackDb.current;
    const double loMidFreq = loMidHz.current;
    const double hiMidFreq = hiMidHz.current;

    for (auto& c : channels)
    {
        const double r = c.rate;
        makeHighPass (c.biquads[0], r, 38.0, 0.6);
        makeLowShelf (c.biquads[1], r, 160.0, 0.6, grunt);
        makeHighShelf (c.biquads[2], r, 1600.0, 0.6, attack);
        makePeakingBiquad (c.biquads[3], r, 900.0, 0.8, 4.0);

        c.clipperLowPass.setCutoff (6500.0, r);
        c.shaperLowPass1.setCutoff (7000.0, r);
        c.shaperLowPass2.setCutoff (9000.0, r);
        makeLowPass (c.biquads[8], r, 11000.0, 0.6);

        // 4 dB at no drive up to 50 dB.
        c.preGain = gainFromDecibels (46.0 * std::pow (drive.current, 1.15) + 4.0);
        // Drive 0.5 gives a pre-gain of 46 · 0.5^1.15 + 4, about 24.7 dB. The fixed wetGain sets
        // the shaped signal's level before the blend.
        c.wetGain = 0.144;
        c.blend = std::clamp (blend.current, 0.0, 1.0);

        makeLowShelf (c.biquads[4], r, 100.0, 0.7, bass.current);
        makePeakingBiquad (c.biquads[5], r, loMidFreq, 0.9, loMid.current);
        makePeakingBiquad (c.biquads[6], r, hiMidFreq, 0.9, hiMid.current);
        makeHighShelf (c.biquads[7], r, 5000.0, 0.7, treble.current);

        c.levelGain = gainFromDecibels (level.current);
    }
}

void GrindBlock::processChunk (int channel, float* samples, int n)
{
    using namespace kernel;
    auto& c = channels[channel];
    double* x = dry.get();
    double* y = wet.get();

    toDouble (samples, x, n);
    std::copy (x, x + n, y);
    // Only biquads 0..3 run here; x stays the unfiltered dry copy for the blend.
    biquadSeries<4> (c.biquads, y, n);

    // Sign -1 undoes the clipper's inversion. The length is rounded to whole batches, and results
    // beyond n are not used.
    asymmetricClipChunk (y, roundUp (n), c.preGain, clipBias, clipSoftness, clipAtBias, -1.0);

    OnePoleRun clipperLowPass (c.clipperLowPass);
    for (int i = 0; i < n; ++i)
        y[i] = clipperLowPass.process (y[i]);
    clipperLowPass.store (c.clipperLowPass);

    // A hard-knee limiter at about 1 / 2.2: w / (1 + w^8)^(1/8).
    for (int i = 0; i < roundUp (n); i += lanes)
    {
        // The eighth power keeps the sign and the triple square root is the eighth root. Small w
        // passes at a gain of 2.2, while large w approaches ±1; an input of 1 gives w = 2.2 and an
        // output of about 0.9998.
        const Batch w = Batch (2.2) * Batch::load_aligned (y + i);
        const Batch w2 = w * w, w4 = w2 * w2;
        (w / xsimd::sqrt (xsimd::sqrt (xsimd::sqrt (Batch (1.0) + w4 * w4)))).store_aligned (y + i);
    }

    OnePoleRun shaperLowPass1 (c.shaperLowPass1), shaperLowPass2 (c.shaperLowPass2);
    BiquadRun shaperLowPass3 (c.biquads[8]);
    const double wetGain = c.wetGain, blendAmount = c.blend, dryAmount = 1.0 - c.blend;
    for (int i = 0; i < n; ++i)
    {
        const double shaped = shaperLowPass3.step (shaperLowPass2.process (shaperLowPass1.process (y[i])));
        // Blend 0 yields the dry copy alone; wetGain and the shaper's filters touch only the wet
        // part.
        y[i] = shaped * wetGain * blendAmount + dryAmount * x[i];
    }
    shaperLowPass1.store (c.shaperLowPass1);
    shaperLowPass2.store (c.shaperLowPass2);
    shaperLowPass3.store (c.biquads[8]);

    // Biquads 4..7 act on the blended sum, so the voicing shapes dry and wet alike.
    biquadSeries<4> (c.biquads + 4, y, n);

    const double levelGain = c.levelGain;
    // Level is the last step, converting back to float in place.
    for (int i = 0; i < n; ++i)
        samples[i] = (float) (y[i] * levelGain);
}
} // namespace zephrane
