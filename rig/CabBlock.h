#pragma once

#include "rig/BlockProc.h"
#include "rig/CabConvolver.h"
#include "rig/DspHelpers.h"
#include "rig/Filters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

namespace zephrane
{
// The cabinet's tone filters for one setting: the mic position's shelf and peak, the tweeter
// shelf and the two-section Butterworth low and high cuts. The block designs its filters here
// and the editor draws the cabinet's curve from the same designs.
struct CabTone
{
    enum Stage
    {
        micShelf,
        micPeak,
        tweeterShelf,
        lowCut1,
        lowCut2,
        highCut1,
        highCut2,
        numStages
    };

    // Each designs only its own stages, so a changed control leaves the others alone.
    void designMic (double sampleRate, double mic) noexcept;       // 0 centre of the cone .. 100 edge
    void designTweeter (double sampleRate, double gainDb) noexcept;
    void designLowCut (double sampleRate, double frequency) noexcept;
    void designHighCut (double sampleRate, double frequency) noexcept;
    void design (double sampleRate, double mic, double tweeter, double lowCut, double highCut) noexcept;

    // |H| of the block's path at a frequency for the convolution's own magnitude there and a
    // DI share 0..1: mic and tweeter shape the convolved signal, the cuts act on the blend.
    // The blend adds magnitudes: the wet and dry phases are not modelled.
    double magnitudeAt (double frequencyHz, double sampleRate, double convolved, double diShare) const noexcept;

    Biquad stages[numStages];
};

// Speaker cabinet: zero-latency convolution with the selected impulse response, a microphone
// position shelf and peak, a tweeter shelf, the DI blend of the unconvolved input, then low and
// high cuts on the mix. Mic, tweeter and cuts glide to a new setting; a new response crossfades.
class CabBlock final : public BlockProc
{
public:
    explicit CabBlock (juce::AudioProcessorValueTreeState& parameters);

    void prepare (double sampleRate, int maxBlockSize) override;
    void reset() override;
    void update (const BlockContext& context) override;
    void process (float* left, float* right, int numSamples, bool stereo) override;
    void fadeInFeed() override { feed.restart(); }

    // Message or set-up thread, never the audio thread. The response is made ready on the
    // calling thread and taken by the next `process`, which crossfades to it. It is used as it
    // stands: its level was set when it was made.
    void loadImpulseResponse (juce::AudioBuffer<float> impulseResponse, double irSampleRate);

    // Message thread: frees responses the audio thread has finished with.
    void releaseRetiredResponses();

private:
    static constexpr int numStages = CabTone::numStages;

    struct Setting
    {
        float mic = -1.0f, tweeter = -100.0f, lowCut = -1.0f, highCut = -1.0f;
    };

    // Coefficients of one stage moving toward a new design over one glide step.
    struct CoefficientRamp
    {
        Biquad design;
        std::array<double, 5> delta {}; // per sample: b0, b1, b2, a1, a2
        bool active = false;
    };

    // Snaps the changed stages to `setting`, or ramps them there over the next glide step.
    void designFilters (const Setting& setting, bool ramp) noexcept;
    void glideStep() noexcept;
    void stepRamps (int channel) noexcept;
    void landRamps() noexcept;

    std::atomic<float>* micParam = nullptr;
    std::atomic<float>* tweeterParam = nullptr;
    std::atomic<float>* diParam = nullptr;
    std::atomic<float>* lowCutParam = nullptr;
    std::atomic<float>* highCutParam = nullptr;

    CabConvolver convolution;
    Biquad filters[numStages][2];
    juce::AudioBuffer<float> dryBuffer;
    Setting target;          // the setting the filters glide to
    Setting gliding;         // where the glide is now
    Setting designed;        // the setting of the current coefficients (or of their ramps' ends)
    CoefficientRamp ramps[numStages];
    bool anyRamp = false;
    bool snapToTarget = true;
    FeedFadeIn feed; // a cleared convolution switched on mid-note is fed with a fade
    int glideCountdown = 0;  // samples until the next glide step
    float glideCoefficient = 0.0f;
    double sampleRate = 48000.0;
    float diSmoothed = 0.0f;
};
} // namespace zephrane
