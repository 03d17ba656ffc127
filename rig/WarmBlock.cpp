#include "rig/WarmBlock.h"

#include "core/Parameters.h"

#include <algorithm>

namespace zephrane
{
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
        c.rate = oversampledRate;
    resetCore();
}

void WarmBlock::resetCore()
{
    for (auto& c : channels)
    {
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
    changed |= drive.step (driveParam->load() / 10.0);
    changed |= blend.step (blendParam->load() * 0.01);
    changed |= level.step (levelParam->load());
    changed |= era.step (eraParam->load() / 10.0);
    changed |= bass.step (bassParam->load());
    changed |= treble.step (trebleParam->load());

    const bool brightNow = brightParam->load() > 0.5f;
    if (brightNow != bright)
    {
        bright = brightNow;
        changed = true;
    }

    return changed;
}

void WarmBlock::updateCoefficients()
{
    const double e = era.current;

    for (auto& c : channels)
    {
        const double r = c.rate;
        makeHighPass (c.highPass, r, 110.0 * e + 30.0, 0.65);
        makeHighShelf (c.brightShelf, r, 2200.0, 0.7, bright ? 7.0 : 0.0);

        c.firstStageLowPass.setCutoff (4000.0 * e + 4500.0, r);
        c.secondStageLowPass1.setCutoff (5200.0 * e + 2600.0, r);
        c.secondStageLowPass2.setCutoff (6000.0 * e + 4000.0, r);

        c.preGain = gainFromDecibels (34.0 * drive.current + 2.0);
        c.secondStageGain = 2.6 * e + 1.4;
        c.blend = std::clamp (blend.current, 0.0, 1.0);

        makeLowShelf (c.bassShelf, r, 110.0, 0.7, bass.current);
        makeHighShelf (c.trebleShelf, r, 3000.0, 0.7, treble.current);
        c.levelGain = gainFromDecibels (level.current);
    }
}

double WarmBlock::processSample (int channel, double x)
{
    auto& c = channels[channel];

    double y = c.brightShelf.step (c.highPass.step (x));

    double first = asymmetricClip (y * c.preGain, 0.18, 0.7);
    first = c.firstStageLowPass.process (first);

    // The second inversion brings the path back in phase with the dry signal.
    double second = asymmetricClip (first * c.secondStageGain, 0.1, 0.8);
    second = c.secondStageLowPass2.process (c.secondStageLowPass1.process (second));

    double mix = second * 0.177 * c.blend + (1.0 - c.blend) * x;
    mix = c.trebleShelf.step (c.bassShelf.step (mix));
    return mix * c.levelGain;
}
} // namespace zephrane
