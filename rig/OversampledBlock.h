#pragma once

#include "rig/BlockProc.h"
#include "rig/HalfBandOversampler.h"

#include <array>
#include <memory>

namespace zephrane
{
// Base of the blocks whose nonlinear kernel runs at 2, 4 or 8 times the host rate.
// The "quality" index in the block context picks the oversampler; the kernel's parameters
// are smoothed once per 16 host-rate samples, counted across process calls, so a glide takes
// as long at any host block size; the reported latency is the oversampler's, a whole number
// of host-rate samples.
class OversampledBlock : public BlockProc
{
public:
    OversampledBlock() = default;

    void prepare (double newSampleRate, int maxBlockSize) override;
    void reset() override;
    void update (const BlockContext& context) override;
    void process (float* left, float* right, int numSamples, bool stereo) override;
    float getLatency() const override;

    int getFactor() const noexcept { return factor; }

protected:
    // Sets up the kernel's per-channel state for the oversampled rate; may run on the audio thread.
    virtual void prepareCore (double oversampledRate) = 0;
    // Clears the kernel's per-channel state.
    virtual void resetCore() = 0;
    // Recomputes the kernel's filters and gains from its smoothed parameters.
    virtual void updateCoefficients() = 0;
    // Moves the smoothed parameters toward the raw values; true when any of them changed.
    virtual bool smoothParams() = 0;
    // Runs the kernel in place over a chunk of channel 0 or 1 at the oversampled rate. A chunk
    // never crosses a smoothing step and holds at most 16 host samples' worth (128 samples).
    virtual void processChunk (int channel, float* samples, int numSamples) = 0;
    // Called once every channel has run a chunk: per-sample ramps shared by both channels move on.
    virtual void chunkDone (int /*numSamples*/) {}

    static constexpr int numOversamplers = 3;
    static constexpr int hostSamplesPerSmoothingStep = 16;

    double sampleRate = 48000.0;
    int factor = 4;
    std::array<std::unique_ptr<HalfBandOversampler>, numOversamplers> oversamplers;
    int qualityIndex = -1;
    bool primed = false;
    int samplesToNextStep = 0; // host samples left until the next smoothing step
};
} // namespace zephrane
