#pragma once

#include "capture/CaptureEngine.h"
#include "rig/BlockProc.h"
#include "rig/DspHelpers.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace zephrane
{
// The neural-capture block: runs the current capture through its CaptureEngine, with a
// dry path delayed to the engine's latency, an output gain and a dry/wet blend.
class NamBlockProc final : public BlockProc
{
public:
    explicit NamBlockProc (juce::AudioProcessorValueTreeState& parameters);

    void prepare (double sampleRate, int maxBlockSize) override;
    void reset() override;
    void update (const BlockContext& context) override;
    void process (float* left, float* right, int numSamples, bool stereo) override;
    float getLatency() const override;

    static constexpr float kNormaliseTargetDb = -18.0f;

private:
    const std::atomic<float>* inputParam;
    const std::atomic<float>* outputParam;
    const std::atomic<float>* blendParam;
    const std::atomic<float>* normaliseParam;

public:
    // The capture slot hands captures to this engine directly.
    CaptureEngine engine;

private:
    std::vector<float> wetBuffer;
    // Sized in prepare for a block plus the longest latency a capture can bring at that
    // rate, so the dry path always lines up with the capture being heard.
    std::vector<float> dryDelay;
    int dryMask = 0;
    int dryWrite = 0;
    float inputDb = 0.0f;
    float outputGain = 1.0f;
    float blend = 1.0f;
    bool normalise = true;
    Glide outputGlide, blendGlide; // per sample
    Glide inputGlide;              // dB, handed to the capture engine in short pieces while it moves
    double glideCoeff = 0.0;
};
} // namespace zephrane
