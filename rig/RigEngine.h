#pragma once

#include "core/ChainLayout.h"
#include "rig/AlignmentDelay.h"
#include "rig/BlockProc.h"
#include "rig/DspHelpers.h"
#include "rig/Filters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

// Runs the sixteen blocks in the lanes of the published chain layout: "pre", then "a" and
// "b" side by side (the split, blended, "b" optionally low-passed by Clean Lows), then
// "post". Every dry path and the shorter split lane are delayed to the blocks' latencies,
// so a layout's latency never depends on which blocks are switched on; layout changes
// fade to silence, swap and fade back in.
class RigEngine
{
public:
    explicit RigEngine (juce::AudioProcessorValueTreeState& parameters);

    void prepare (double sampleRate, int maxBlockSize);
    float updateLatency (const zephrane::BlockContext& context);
    void reset();
    void process (float* left, float* right, int numSamples, const zephrane::BlockContext& context);

    // Sum of the latencies of the blocks of one lane of the current layout, on or not.
    float laneLatency (int lane) const;

    template <typename Block>
    Block& block (BlockType type) { return static_cast<Block&> (*blocks[(size_t) type]); }

    struct BlockSlot
    {
        const std::atomic<float>* onParam = nullptr;
        float ramp = 0.0f;      // on/off crossfade position
        bool active = false;    // processed; false once switched off and faded out
        bool dipping = false;   // fading to dry to apply a new mode, then back
        bool processed = false; // processed in the current chunk
        bool stale = false;     // left unprocessed while active: reset and faded in on return
        zephrane::AlignmentDelay dry[2];
    };

    static constexpr int dryLineSize = 512;
    static constexpr int laneDelaySize = 2048;
    static constexpr float blockRampSeconds = 0.01f;
    static constexpr float layoutFadeSeconds = 0.006f;
    static constexpr float blendSmoothing = 0.002f;
    static constexpr float choiceDipSeconds = 0.01f;
    // A block output beyond this (+120 dBFS) is no sound any setting makes: it is a state
    // running away, which passes this on its way to overflowing.
    static constexpr float runawayLevel = 1.0e6f;

    std::array<std::unique_ptr<zephrane::BlockProc>, numBlockTypes> blocks;
    std::array<BlockSlot, numBlockTypes> slots;
    PublishedChain published;
    ChainLayout current;
    ChainLayout pending;
    bool hasPending = false;
    float fadeGain = 1.0f;
    float fadeStep = 0.001f;
    const std::atomic<float>* splitOnParam = nullptr;
    const std::atomic<float>* splitBlendParam = nullptr;
    const std::atomic<float>* splitLowsOnParam = nullptr;
    const std::atomic<float>* splitLowsParam = nullptr;
    float splitRamp = 1.0f;         // weight factor of lane b
    float blendSmoothed = 0.6f;     // weight of lane a
    float lowsRamp = 0.0f;          // amount of Clean Lows on lane b
    zephrane::Biquad lowsFilter[2][2];  // [section][channel]: fourth-order Butterworth low-pass
    float lowsFreq = -1.0f;          // frequency the Clean Lows glide heads for
    zephrane::Glide lowsGlide;        // the designed frequency, one step per glideControlSamples
    int lowsSamplesToNextStep = 0;    // host samples left until the glide's next step, counted across calls
    double lowsGlideCoeff = 0.0;
    zephrane::AlignmentDelay laneDelay[2][2];  // [lane a, lane b][channel]
    std::vector<float> dryLeft, dryRight, laneALeft, laneARight, laneBLeft, laneBRight;
    double sampleRate = 48000.0;
    float rampStep = 0.01f;
    float dipStep = 0.02f;
    float latency = 0.0f;
    int appliedQuality = -1;        // oversampling index the blocks run at; a change fades like a layout
    bool qualityPending = false;
    bool laneBRan = true;           // lane b ran in the last chunk

private:
    void processLane (int lane, float* left, float* right, int numSamples, bool& stereo);
    void updateBlocks (const zephrane::BlockContext& context);
    void restartBlock (BlockSlot& slot, zephrane::BlockProc& block);
    void restartStaleBlock (BlockSlot& slot, zephrane::BlockProc& block);
    // True when a block's output holds a sample that is not a finite number or lies beyond runawayLevel.
    static bool runaway (const float* left, const float* right, int n, bool stereo);
    // True when the layout holds a block that runs oversampled at the "quality" factor.
    static bool layoutFollowsQuality (const ChainLayout& layout);
    void designCleanLows (float frequency);
};
