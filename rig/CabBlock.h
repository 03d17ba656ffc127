#pragma once

#include "rig/BlockProc.h"
#include "rig/Filters.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>

namespace zephrane
{
// Speaker cabinet: zero-latency convolution with the selected impulse response, a microphone
// position shelf and peak, a tweeter shelf, the DI blend of the unconvolved input, then low and
// high cuts on the mix.
class CabBlock final : public BlockProc
{
public:
    explicit CabBlock (juce::AudioProcessorValueTreeState& parameters);

    void prepare (double sampleRate, int maxBlockSize) override;
    void reset() override;
    void update (const BlockContext& context) override;
    void process (float* left, float* right, int numSamples, bool stereo) override;

    // Message or set-up thread. The convolution builds the new engine on its own thread and
    // swaps it in on the audio thread, crossfading. The response is used as it stands: its
    // level was set when it was made.
    void loadImpulseResponse (juce::AudioBuffer<float> impulseResponse, double irSampleRate);

private:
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

    void designFilters (float mic, float tweeter, float lowCut, float highCut) noexcept;

    std::atomic<float>* micParam = nullptr;
    std::atomic<float>* tweeterParam = nullptr;
    std::atomic<float>* diParam = nullptr;
    std::atomic<float>* lowCutParam = nullptr;
    std::atomic<float>* highCutParam = nullptr;

    juce::dsp::Convolution convolution;
    Biquad filters[numStages][2];
    juce::AudioBuffer<float> dryBuffer;
    float lastMic = -1.0f, lastTweeter = -100.0f, lastLowCut = -1.0f, lastHighCut = -1.0f;
    double sampleRate = 48000.0;
    float diSmoothed = 0.0f;
};
} // namespace zephrane
