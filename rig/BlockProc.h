#pragma once

#include <cstdint>

namespace zephrane
{
// Per-chunk values every block may need.
struct BlockContext
{
    double bpm = 120.0;     // host tempo, kept within 20..400
    int quality = 1;        // oversampling index: 0 = 2x, 1 = 4x, 2 = 8x
    // Set while the engine fades the block to its dry signal to change a mode or another
    // control that re-routes its signal: the block keeps the old setting until the fade is done.
    bool holdChoices = false;
};

// The interface through which the rig engine drives every effect block.
class BlockProc
{
public:
    virtual ~BlockProc() = default;
    virtual void prepare (double sampleRate, int maxBlockSize) = 0;
    virtual void reset() = 0;
    virtual void update (const BlockContext& context) = 0;
    virtual void process (float* left, float* right, int numSamples, bool stereo) = 0;
    virtual float getLatency() const { return 0.0f; }
    virtual bool producesStereo() const { return false; }
    // True when such a re-routing control has a value the block has not applied yet.
    virtual bool choicePending() const { return false; }
    // Called by the engine right after a reset when the block is switched on or returns to
    // the chain mid-stream: a block with delay lines or a long response fades its feed in, so
    // that their delayed part arrives faded in rather than as a step out of emptied state.
    virtual void fadeInFeed() {}
    // Called by the engine after every chunk in which the block did not run (switched off
    // and faded out, out of the layout, or in a lane b that is not running): a block that
    // publishes readings for the editor puts them at rest, so no display keeps showing the
    // last thing it did.
    virtual void publishIdleReadings() {}
};
} // namespace zephrane
