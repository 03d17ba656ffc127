#pragma once

#include "rig/DspHelpers.h"
#include "rig/Filters.h"
#include "rig/KernelMath.h"
#include "rig/OversampledBlock.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace zephrane
{
// One voicing of the amp: its pre-voicing, gain stages, tone-stack corners, power stage and,
// for one of them, a clean low band that bypasses the stages.
struct AmpModel
{
    const char* name;
    double inputHighPassHz;
    double prePeakHz, prePeakQ, prePeakDb;
    int stageCount; // 2 or 3; at most 4
    double stageGain[4], stageBias[4], stageSoftness[4];
    double couplingHighPassHz[4], stageLowPassHz[4];
    double bassShelfHz, trebleShelfHz;
    double voicingHz, voicingQ, voicingDb;
    double outputLowPassHz;
    double outputTrimDb;
    double sagDepth;
    bool solidState;
    double cutMakeup;     // dB of makeup per dB of gain below unity
    double crossoverHz;   // 0: no clean low band
    double cleanLowBlend;
};

constexpr int numAmpModels = 5;
extern const AmpModel ampModels[numAmpModels];

// Bass amplifier with five voicings. A model change fades the block out over 8 ms and the new
// voicing in over 8 ms; the fades move every sample. While the old voicing fades out the new one
// already runs, unheard, from clean states, so it comes in warm rather than from a cold start.
// Bright and deep crossfade between their settings. The continuous controls glide: their
// smoothed values are designed once per smoothing step, and the gains and tone-stack
// coefficients move from one design to the next sample by sample, so no setting steps.
class AmpBlock final : public OversampledBlock
{
public:
    explicit AmpBlock (juce::AudioProcessorValueTreeState& parameters);

    // For inspection only; the audio thread owns both. The fade is the ramp's position; the
    // gain heard follows an S-curve of it.
    int getCurrentModel() const noexcept { return currentModel; }
    float getModelFade() const noexcept { return (float) modelFade.value; }

protected:
    void prepareCore (double oversampledRate) override;
    void resetCore() override;
    void updateCoefficients() override;
    bool smoothParams() override;
    void processChunk (int channel, float* samples, int numSamples) override;
    void chunkDone (int numSamples) override;

private:
    struct Channel
    {
        double rate = 192000.0;
        const AmpModel* model = &ampModels[0];
        Biquad prePeak, preEmphasis, bassShelf, midPeak, trebleShelf, voicingPeak, brightShelf, deepShelf, deepDip,
            outputLowPass;
        OnePole inputHighPass, outputHighPass;
        Biquad crossoverLowPass1, crossoverLowPass2, crossoverHighPass;
        OnePole coupling[4], stageLowPass[4];
        double gainCut = 1.0, preGain = 1.0, masterGain = 1.0, makeup = 1.0;
        double sagDepth = 0.0, sagEnvelope = 0.0, sagAttack = 0.0, sagRelease = 0.0;
        double lowBandEnvelope = 0.0, lowBandAttack = 0.0, lowBandRelease = 0.0;
        double finalLevel = 1.0;
        double stageAtBias[4] {}; // each stage clipper's value at its bias
        bool cleanLowBand = false;

        // The gliding settings as the smoothing step found them: while the controls move, each
        // chunk runs from these to the step's design sample by sample (the biquads lend only
        // their coefficients here).
        struct Settings
        {
            Biquad preEmphasis, bassShelf, midPeak, trebleShelf;
            double gainCut = 1.0, preGain = 1.0, makeup = 1.0, masterGain = 1.0;
        } stepStart;
        bool designed = false; // false after a clear: the next design is taken at once, not glided to

        void clear();
        Settings settings() const;
    };

    std::atomic<float>* modelParam;
    std::atomic<float>* gainParam;
    std::atomic<float>* bassParam;
    std::atomic<float>* midParam;
    std::atomic<float>* midFreqParam;
    std::atomic<float>* trebleParam;
    std::atomic<float>* masterParam;
    std::atomic<float>* brightParam;
    std::atomic<float>* deepParam;

    // The continuous controls (0..1, the mid frequency in Hz), one step per smoothing step.
    Glide gain, bass, mid, treble, master, midFrequency;
    double glideCoeff = 0.1; // per smoothing step
    kernel::SwitchFade bright, deep;
    // Two sets of both channels: the heard voicing's and, during a model change, the incoming one's.
    Channel voices[2][2];
    int heard = 0;
    int currentModel = 0;
    int incomingModel = -1; // -1: no change under way
    kernel::Ramp modelFade; // 1 steady; toward 0 while a model change waits for silence (gain: its S-curve)
    double oversampledRate = 192000.0;
    // The controls glide within each smoothing step, not only from one step to the next.
    bool controlsMoving = false;
    int stepPosition = 0; // oversampled samples of the current smoothing step already run
    kernel::Buffer main, low;
    float unheard[kernel::maxChunk] {};

    void design (Channel& c, const AmpModel& model);
    void designModel (Channel& c, const AmpModel& model);
    void runVoice (Channel& c, float* samples, int numSamples, const kernel::Ramp& fade);
};
} // namespace zephrane
