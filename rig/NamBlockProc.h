#pragma once

#include "capture/CaptureEngine.h"
#include "rig/BlockProc.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace zephrane
{
// The neural-capture block: runs the current capture through its CaptureEngine.
class NamBlockProc final : public BlockProc
{
public:
    explicit NamBlockProc (juce::AudioProcessorValueTreeState& parameters);

    void prepare (double sampleRate, int maxBlockSize) override;
    void reset() override;
    void update (const BlockContext& context) override;
    void process (float* left, float* right, int numSamples, bool stereo) override;
    float getLatency() const override;

    CaptureEngine engine;
};
} // namespace zephrane
