#include "rig/AmpBlock.h"

#include "core/Parameters.h"

#include <algorithm>
#include <cmath>

namespace zephrane
{
// clang-format off
const AmpModel ampModels[numAmpModels] = {
    { "KORVAL", 14, 520, 0.7, 2.5, 3,
      { 1.3, 5.5, 2.4, 0 }, { 0.1, 0.18, 0.12, 0 }, { 0.7, 0.62, 0.75, 1 },
      { 6, 9, 8, 5 }, { 14000, 9000, 7500, 20000 },
      60, 4000, 1200, 0.8, -1.5, 6500, 3, 0.34, false, 0.55, 0, 0 },
    { "DRASK", 14, 220, 0.8, 2, 2,
      { 1.4, 7.5, 0, 0 }, { 0.16, 0.22, 0, 0 }, { 0.68, 0.6, 1, 1 },
      { 6, 9, 5, 5 }, { 9000, 6000, 20000, 20000 },
      80, 3000, 2500, 0.7, -3, 4200, 5, 0.45, false, 0.6, 0, 0 },
    { "VELTOR", 12, 2600, 0.7, 2, 2,
      { 0.55, 5, 0, 0 }, { 0, 0, 0, 0 }, { 1, 1, 1, 1 },
      { 5, 6, 5, 5 }, { 20000, 16000, 20000, 20000 },
      55, 5000, 500, 0.6, -4, 14000, -3, 0, true, 0.85, 0, 0 },
    { "HESKAR", 18, 900, 0.8, 5, 3,
      { 1.6, 7, 3.4, 0 }, { 0.14, 0.24, 0.2, 0 }, { 0.64, 0.58, 0.6, 1 },
      { 8, 14, 10, 5 }, { 12000, 8000, 6500, 20000 },
      90, 3500, 1000, 0.8, 2, 6000, 4, 0.26, false, 0.35, 0, 0 },
    { "ZELM", 14, 1600, 0.7, 6, 3,
      { 2.2, 10, 5, 0 }, { 0.14, 0.26, 0.24, 0 }, { 0.6, 0.55, 0.58, 1 },
      { 200, 90, 60, 5 }, { 11000, 7500, 6000, 20000 },
      70, 4500, 2200, 0.9, 2.5, 8000, 1, 0.12, false, 0.5, 180, 1 },
};
// clang-format on

namespace
{
// Each model's final level, so that the five voicings sit at a similar loudness.
constexpr float finalLevelDb[numAmpModels] = { -11.0f, -9.8f, 0.3f, -13.5f, -14.9f };
constexpr double midFrequencies[] = { 220.0, 450.0, 800.0, 1600.0, 3000.0 };
constexpr double modelFadeSeconds = 0.008;
constexpr double switchFadeSeconds = 0.005;

int modelIndex (const std::atomic<float>* param) { return std::clamp ((int) param->load(), 0, numAmpModels - 1); }

// Soft saturation that is symmetric and never exceeds 1: u / (1 + u^4)^(1/4).
double solidStateClip (double u)
{
    const double u2 = u * u;
    return u / std::sqrt (std::sqrt (1.0 + u2 * u2));
}
} // namespace

void AmpBlock::Channel::clear()
{
    for (auto* b : { &prePeak, &preEmphasis, &bassShelf, &midPeak, &trebleShelf, &voicingPeak, &brightShelf, &deepShelf,
                     &deepDip, &outputLowPass, &crossoverLowPass1, &crossoverLowPass2, &crossoverHighPass })
        b->clear();
    inputHighPass.reset();
    outputHighPass.reset();
    for (int i = 0; i < 4; ++i)
    {
        coupling[i].reset();
        stageLowPass[i].reset();
    }
    sagEnvelope = 0.0;
    lowBandEnvelope = 0.0;
    designed = false;
}

AmpBlock::Channel::Settings AmpBlock::Channel::settings() const
{
    return { preEmphasis, bassShelf, midPeak, trebleShelf, gainCut, preGain, makeup, masterGain };
}

AmpBlock::AmpBlock (juce::AudioProcessorValueTreeState& parameters)
    : modelParam (parameters.getRawParameterValue (ParamIDs::ampModel)),
      gainParam (parameters.getRawParameterValue (ParamIDs::ampGain)),
      bassParam (parameters.getRawParameterValue (ParamIDs::ampBass)),
      midParam (parameters.getRawParameterValue (ParamIDs::ampMid)),
      midFreqParam (parameters.getRawParameterValue (ParamIDs::ampMidFreq)),
      trebleParam (parameters.getRawParameterValue (ParamIDs::ampTreble)),
      masterParam (parameters.getRawParameterValue (ParamIDs::ampMaster)),
      brightParam (parameters.getRawParameterValue (ParamIDs::ampBright)),
      deepParam (parameters.getRawParameterValue (ParamIDs::ampDeep))
{
    currentModel = modelIndex (modelParam);
}

void AmpBlock::prepareCore (double newOversampledRate)
{
    oversampledRate = newOversampledRate;
    for (auto& voice : voices)
        for (auto& c : voice)
        {
            c.rate = newOversampledRate;
            c.clear();
        }
    controlsMoving = false;
    stepPosition = 0;
    glideCoeff = glideCoefficient (sampleRate / hostSamplesPerSmoothingStep);
    modelFade.setTime (modelFadeSeconds, newOversampledRate);
    bright.setTime (switchFadeSeconds, newOversampledRate);
    deep.setTime (switchFadeSeconds, newOversampledRate);
}

void AmpBlock::resetCore()
{
    for (auto& voice : voices)
        for (auto& c : voice)
            c.clear();
    controlsMoving = false;
    stepPosition = 0;
}

bool AmpBlock::smoothParams()
{
    bool changed = false;
    changed |= gain.step (gainParam->load() / 10.0, glideCoeff);
    changed |= bass.step (bassParam->load() / 10.0, glideCoeff);
    changed |= mid.step (midParam->load() / 10.0, glideCoeff);
    changed |= treble.step (trebleParam->load() / 10.0, glideCoeff);
    changed |= master.step (masterParam->load() / 10.0, glideCoeff);

    changed |= midFrequency.step (midFrequencies[std::clamp ((int) midFreqParam->load(), 0, 4)], glideCoeff);
    bright.set (brightParam->load() > 0.5f);
    deep.set (deepParam->load() > 0.5f);

    // Another model asked for: the old voicing fades toward silence while the new one starts
    // from clean states, unheard; the switch comes when the fade reaches silence (chunkDone).
    // Asking for the current model again turns the fade back up without a switch.
    const int requested = modelIndex (modelParam);
    if (requested != currentModel)
    {
        if (requested != incomingModel)
        {
            incomingModel = requested;
            for (auto& c : voices[1 - heard])
                c.clear();
            changed = true;
        }
        modelFade.target = 0.0;
    }
    else
    {
        incomingModel = -1;
        modelFade.target = 1.0;
    }

    return changed;
}

void AmpBlock::updateCoefficients()
{
    // Called at the start of a smoothing step (or when the block is primed).
    controlsMoving = true;
    stepPosition = 0;
    for (auto& c : voices[heard])
        design (c, ampModels[currentModel]);
    if (incomingModel >= 0)
        for (auto& c : voices[1 - heard])
            design (c, ampModels[incomingModel]);
}

void AmpBlock::design (Channel& c, const AmpModel& model)
{
    // The voicing's own filters, stages and level depend on the model and the rate alone: they
    // are designed when a channel is cleared or takes another model, not at every glide step.
    if (! c.designed || c.model != &model)
        designModel (c, model);

    const double g = gain.value;

    // -50 dB at 0, -13.5 dB at 0.5, +14 dB at 1. Boost is split between the input and the
    // stages; cut acts between the first and second stage and is made up at the end.
    const double gainDb = 82.0 * g - 50.0 - 18.0 * g * g;
    const double boost = std::max (gainDb, 0.0);
    const double cut = std::min (gainDb, 0.0);
    const double r = c.rate;
    c.stepStart = c.settings();

    c.gainCut = gainFromDecibels (cut);
    c.preGain = gainFromDecibels (0.4 * boost);
    c.makeup = gainFromDecibels ((model.solidState ? 0.0 : 0.2 * boost) - cut * model.cutMakeup);

    makeHighShelf (c.preEmphasis, r, 500.0, 0.6, 0.6 * boost);

    makeLowShelf (c.bassShelf, r, model.bassShelfHz, 0.7, (bass.value - 0.5) * 30.0);
    makePeakingBiquad (c.midPeak, r, midFrequency.value, 0.8, (mid.value - 0.5) * 24.0);
    makeHighShelf (c.trebleShelf, r, model.trebleShelfHz, 0.7, (treble.value - 0.5) * 30.0);

    c.masterGain = gainFromDecibels (26.0 * master.value - 16.0 + model.outputTrimDb);

    if (! c.designed)
    {
        c.stepStart = c.settings();
        c.designed = true;
    }
}

void AmpBlock::designModel (Channel& c, const AmpModel& model)
{
    const double r = c.rate;
    c.model = &model;

    makePeakingBiquad (c.prePeak, r, model.prePeakHz, model.prePeakQ, model.prePeakDb);

    c.inputHighPass.setCutoff (model.inputHighPassHz, r);
    for (int i = 0; i < 4; ++i)
    {
        c.stageAtBias[i] = kernel::softSideAt (model.stageBias[i], model.stageSoftness[i]);
        c.coupling[i].setCutoff (model.couplingHighPassHz[i], r);
        c.stageLowPass[i].setCutoff (model.stageLowPassHz[i], r);
    }
    c.outputHighPass.setCutoff (8.0, r);

    makePeakingBiquad (c.voicingPeak, r, model.voicingHz, model.voicingQ, model.voicingDb);

    // Designed for their on settings; the switches crossfade their outputs with their inputs.
    makeHighShelf (c.brightShelf, r, 6000.0, 0.7, 8.0);
    makeLowShelf (c.deepShelf, r, 50.0, 0.8, 4.0);
    makePeakingBiquad (c.deepDip, r, 500.0, 0.7, -8.0);

    makeLowPass (c.outputLowPass, r, model.outputLowPassHz, 0.7);

    c.cleanLowBand = model.crossoverHz > 0.0;
    if (c.cleanLowBand)
    {
        makeLowPass (c.crossoverLowPass1, r, model.crossoverHz, butterworth4Q1);
        makeLowPass (c.crossoverLowPass2, r, model.crossoverHz, butterworth4Q2);
        makeHighPass (c.crossoverHighPass, r, 1.3 * model.crossoverHz, 0.7);
    }

    c.sagDepth = model.solidState ? 0.0 : model.sagDepth;

    c.sagAttack = onePoleCoefficient (0.005, r);
    c.sagRelease = onePoleCoefficient (0.18, r);
    c.lowBandAttack = onePoleCoefficient (0.003, r);
    c.lowBandRelease = onePoleCoefficient (0.12, r);

    // Computed in single precision, as the table is.
    const float level = finalLevelDb[&model - ampModels];
    c.finalLevel = level <= -100.0f ? 0.0 : (double) std::pow (10.0f, level / 20.0f);
}

void AmpBlock::processChunk (int channel, float* samples, int n)
{
    if (incomingModel >= 0)
    {
        std::copy (samples, samples + n, unheard);
        runVoice (voices[1 - heard][channel], unheard, n, kernel::Ramp {});
    }
    runVoice (voices[heard][channel], samples, n, modelFade);
}

void AmpBlock::runVoice (Channel& c, float* samples, int n, const kernel::Ramp& modelFadeNow)
{
    using namespace kernel;
    const AmpModel& model = *c.model;
    double* u = main.get();
    double* lows = low.get();
    const int whole = roundUp (n);

    // Steady, every setting is its design; moving, each glides from the step's start.
    const Channel::Settings from = controlsMoving ? c.stepStart : c.settings();
    const int span = hostSamplesPerSmoothingStep * factor;
    const GainGlide preGain (from.preGain, c.preGain, stepPosition, span), gainCut (from.gainCut, c.gainCut, stepPosition, span),
        makeup (from.makeup, c.makeup, stepPosition, span), masterGain (from.masterGain, c.masterGain, stepPosition, span);

    // Input high-pass, the clean low band's split, the boost and the pre-voicing. The gliding
    // filters run as plain ones while the controls are still.
    const auto preVoicing = [&] (auto preEmphasis)
    {
        OnePoleRun inputHighPass (c.inputHighPass);
        BiquadRun prePeak (c.prePeak);
        if (c.cleanLowBand)
        {
            BiquadRun lowPass1 (c.crossoverLowPass1), lowPass2 (c.crossoverLowPass2), highPass (c.crossoverHighPass);
            for (int i = 0; i < n; ++i)
            {
                const double x = samples[i];
                const double h = x - inputHighPass.process (x);
                lows[i] = lowPass2.step (lowPass1.step (h));
                u[i] = prePeak.step (preEmphasis.step (highPass.step (h) * preGain.at (i)));
            }
            lowPass1.store (c.crossoverLowPass1);
            lowPass2.store (c.crossoverLowPass2);
            highPass.store (c.crossoverHighPass);
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                const double x = samples[i];
                const double h = x - inputHighPass.process (x);
                u[i] = prePeak.step (preEmphasis.step (h * preGain.at (i)));
            }
        }
        inputHighPass.store (c.inputHighPass);
        preEmphasis.store (c.preEmphasis);
        prePeak.store (c.prePeak);
    };
    if (controlsMoving)
        preVoicing (BiquadGlideRun (from.preEmphasis, c.preEmphasis, stepPosition, span));
    else
        preVoicing (BiquadRun (c.preEmphasis));

    // The gain stages: each clips (and inverts), then its coupling high-pass and low-pass.
    for (int stage = 0; stage < model.stageCount; ++stage)
    {
        double stageGain = model.stageGain[stage];
        double cut = stage == 1 ? c.gainCut : 1.0;
        if (stage == 1 && controlsMoving)
        {
            // The cut glides: it is applied here, after the stage's own gain, sample by sample.
            for (int i = 0; i < n; ++i)
                u[i] = u[i] * stageGain * gainCut.at (i);
            stageGain = cut = 1.0;
        }

        if (model.solidState)
        {
            const double gain = stageGain;
            for (int i = 0; i < whole; i += lanes)
            {
                Batch v = Batch::load_aligned (u + i) * Batch (gain);
                if (stage == 1)
                    v = v * Batch (cut);
                const Batch v2 = v * v;
                (-(v / xsimd::sqrt (xsimd::sqrt (Batch (1.0) + v2 * v2)))).store_aligned (u + i);
            }
        }
        else if (stage == 1)
        {
            // The gain cut acts after the stage's own gain, as a second factor.
            for (int i = 0; i < whole; i += lanes)
                (Batch::load_aligned (u + i) * Batch (stageGain)).store_aligned (u + i);
            asymmetricClipChunk (u, whole, cut, model.stageBias[stage], model.stageSoftness[stage], c.stageAtBias[stage], 1.0);
        }
        else
        {
            asymmetricClipChunk (u, whole, stageGain, model.stageBias[stage], model.stageSoftness[stage], c.stageAtBias[stage], 1.0);
        }

        OnePoleRun coupling (c.coupling[stage]), stageLowPass (c.stageLowPass[stage]);
        for (int i = 0; i < n; ++i)
        {
            const double y = u[i];
            u[i] = stageLowPass.process (y - coupling.process (y));
        }
        coupling.store (c.coupling[stage]);
        stageLowPass.store (c.stageLowPass[stage]);
    }

    // Makeup (every stage inverts; an odd count is turned back here), the tone stack and the
    // supply sag: the envelope before each sample sets its gain.
    const auto toneStack = [&] (auto bassShelf, auto midPeak, auto trebleShelf)
    {
        const double makeupSign = (model.stageCount % 2) != 0 ? -1.0 : 1.0;
        BiquadRun voicingPeak (c.voicingPeak), deepShelf (c.deepShelf), deepDip (c.deepDip), brightShelf (c.brightShelf);
        const double sagDepth = c.sagDepth, sagAttack = c.sagAttack, sagRelease = c.sagRelease;
        double sagEnvelope = c.sagEnvelope;
        const Ramp deepFade = deep, brightFade = bright;
        for (int i = 0; i < n; ++i)
        {
            double v = u[i] * (makeupSign * makeup.at (i));
            v = bassShelf.step (v);
            v = midPeak.step (v);
            v = trebleShelf.step (v);
            v = voicingPeak.step (v);
            v = crossfade (deepFade, i, v, deepDip.step (deepShelf.step (v)));
            v = crossfade (brightFade, i, v, brightShelf.step (v));

            v = v * masterGain.at (i) / (1.0 + sagDepth * sagEnvelope);
            const double level = std::abs (v);
            sagEnvelope += (level - sagEnvelope) * (level > sagEnvelope ? sagAttack : sagRelease);
            u[i] = v;
        }
        c.sagEnvelope = sagEnvelope;
        bassShelf.store (c.bassShelf);
        midPeak.store (c.midPeak);
        trebleShelf.store (c.trebleShelf);
        voicingPeak.store (c.voicingPeak);
        deepShelf.store (c.deepShelf);
        deepDip.store (c.deepDip);
        brightShelf.store (c.brightShelf);
    };
    if (controlsMoving)
        toneStack (BiquadGlideRun (from.bassShelf, c.bassShelf, stepPosition, span), BiquadGlideRun (from.midPeak, c.midPeak, stepPosition, span),
                   BiquadGlideRun (from.trebleShelf, c.trebleShelf, stepPosition, span));
    else
        toneStack (BiquadRun (c.bassShelf), BiquadRun (c.midPeak), BiquadRun (c.trebleShelf));

    // Power stage.
    for (int i = 0; i < whole; i += lanes)
    {
        const Batch v = Batch::load_aligned (u + i);
        if (model.solidState)
        {
            const Batch w = Batch (0.9) * v;
            const Batch w2 = w * w;
            (w / xsimd::sqrt (xsimd::sqrt (Batch (1.0) + w2 * w2)) / Batch (0.9)).store_aligned (u + i);
        }
        else
        {
            (Batch (0.8) * xsimd::tanh (v) + Batch (0.2) * v / (xsimd::abs (v) + Batch (1.0))).store_aligned (u + i);
        }
    }

    // Output high-pass and low-pass, the clean low band, the model's level and its fade.
    {
        OnePoleRun outputHighPass (c.outputHighPass);
        BiquadRun outputLowPass (c.outputLowPass);
        const double level = c.finalLevel;
        const Ramp fade = modelFadeNow;
        if (c.cleanLowBand)
        {
            const double lowBlend = 2.6 * model.cleanLowBlend;
            const double attack = c.lowBandAttack, release = c.lowBandRelease;
            double envelope = c.lowBandEnvelope;
            for (int i = 0; i < n; ++i)
            {
                double p = u[i];
                p -= outputHighPass.process (p);
                // The model's level trims the processed path only; the clean lows keep their own.
                double out = outputLowPass.step (p) * level;
                const double lowLevel = std::abs (lows[i]);
                envelope += (lowLevel - envelope) * (lowLevel > envelope ? attack : release);
                out += lows[i] * (lowBlend * (0.25 * masterGain.at (i) + 0.5)) / (1.0 + 2.5 * envelope);
                samples[i] = (float) (out * gainAt (fade, i));
            }
            c.lowBandEnvelope = envelope;
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                double p = u[i];
                p -= outputHighPass.process (p);
                samples[i] = (float) (outputLowPass.step (p) * level * gainAt (fade, i));
            }
        }
        outputHighPass.store (c.outputHighPass);
        outputLowPass.store (c.outputLowPass);
    }
}

void AmpBlock::chunkDone (int numSamples)
{
    stepPosition += numSamples;
    if (stepPosition >= hostSamplesPerSmoothingStep * factor)
    {
        // The step's glide has arrived at its design.
        stepPosition = 0;
        controlsMoving = false;
    }

    modelFade.advance (numSamples);
    if (incomingModel >= 0 && modelFade.value <= 0.0)
    {
        // Silent now: the incoming voicing, warmed since the change began, is heard from here.
        heard = 1 - heard;
        currentModel = incomingModel;
        incomingModel = -1;
        modelFade.target = 1.0;
    }
    bright.advance (numSamples);
    deep.advance (numSamples);
}
} // namespace zephrane
