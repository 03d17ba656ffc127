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
        makeLowPass (c.toneLowPassB, r, 5000.0 * tone.current + 1800.0, 0.7);
        makeLowPass (c.outputLowPass, r, 9000.0, 0.6);

        c.smoothingA.setCutoff (5000.0, r);
        c.dcBlockerA.setCutoff (12.0, r);
        c.dcBlockerB.setCutoff (12.0, r);

        c.gainA = gainFromDecibels (36.0 * drive.current + 18.0);
        c.gainB = gainFromDecibels (34.0 * drive.current + 14.0);
        c.tone = tone.current;
        c.shape = shape.current;
        c.gateThreshold = 0.5 * gate.current + 0.05;
        c.blend = std::clamp (blend.current, 0.0, 1.0);
        c.levelGain = gainFromDecibels (level.current);
    }
}

double FuzzBlock::processSample (int channel, double x)
{
    auto& c = channels[channel];

    // A silent voice keeps its states frozen, so it resumes where it left off.
    double voiceA = 0.0;
    if (c.shape < 0.999)
    {
        double u = std::tanh (c.inputHighPassA.step (x) * c.gainA);
        u = std::tanh (6.0 * c.smoothingA.process (u));
        const double lo = c.toneLowPassA.step (u);
        const double hi = c.toneHighPassA.step (u);
        const double m = 1.6 * ((1.0 - c.tone) * lo + c.tone * hi);
        voiceA = m - c.dcBlockerA.process (m);
    }

    double voiceB = 0.0;
    if (c.shape > 0.001)
    {
        const double v = c.inputHighPassB.step (x) * c.gainB;
        const double threshold = 0.6 * c.gateThreshold;
        double clipped = 0.0;
        if (std::abs (v) > threshold)
        {
            const double over = std::copysign (std::abs (v) - threshold, v);
            clipped = over > 0.0 ? std::tanh (1.4 * over) : 0.7 * std::tanh (3.0 * over / 0.7);
        }
        const double w = 0.9 * c.toneLowPassB.step (clipped);
        voiceB = w - c.dcBlockerB.process (w);
    }

    const double z = c.outputLowPass.step (0.272 * ((1.0 - c.shape) * voiceA + c.shape * voiceB));
    return ((1.0 - c.blend) * x + c.blend * z) * c.levelGain;
}
} // namespace zephrane
