/*
 * Turns a block type index into a newly built effect block, bound to the shared parameter tree and
 * owned by the returned pointer. An index that no case matches trips a debug assertion. It still
 * yields a working block that leaves the audio untouched, so callers never receive a null block.
 */
#include "rig/BlockFactory.h"

#include "core/ChainLayout.h"
#include "rig/AmpBlock.h"
#include "rig/CabBlock.h"
#include "rig/ChorusBlock.h"
#include "rig/CompBlock.h"
#include "rig/DelayBlock.h"
#include "rig/EnvBlock.h"
#include "rig/EqBlock.h"
#include "rig/FuzzBlock.h"
#include "rig/GateBlock.h"
#include "rig/GrindBlock.h"
#include "rig/NamBlockProc.h"
#include "rig/OctBlock.h"
#include "rig/PitchBlock.h"
#include "rig/ReverbBlock.h"
#include "rig/SynthBlock.h"
#include "rig/WarmBlock.h"

namespace zephrane
{
namespace
{
// Stands in for a block whose processing is not in yet: passes the signal through.
class PassThroughBlock final : public BlockProc
{
public:
    void prepare (double, int) override {}
    void reset() override {}
    void update (const BlockContext&) override {}
    // Processing works in place on the caller's buffers, so doing nothing here leaves the signal
    // as it came in. With no state or latency, prepare, reset and update have nothing to do.
    void process (float*, float*, int, bool) override {}
};
} // namespace

std::unique_ptr<BlockProc> createBlock (int type, juce::AudioProcessorValueTreeState& parameters)
{
    // Each case constructs a new instance, so two calls with the same type give two independent
    // blocks with their own state, both bound to the same parameter tree.
    switch (type)
    {
        case BlockTypes::gate:   return std::make_unique<GateBlock> (parameters);
        case BlockTypes::comp:   return std::make_unique<CompBlock> (parameters);
        case BlockTypes::oct:    return std::make_unique<OctBlock> (parameters);
        case BlockTypes::synth:  return std::make_unique<SynthBlock> (parameters);
        case BlockTypes::env:    return std::make_unique<EnvBlock> (parameters);
        case BlockTypes::pitch:  return std::make_unique<PitchBlock> (parameters);
        case BlockTypes::grind:  return std::make_unique<GrindBlock> (parameters);
        case BlockTypes::warm:   return std::make_unique<WarmBlock> (parameters);
        case BlockTypes::fuzz:   return std::make_unique<FuzzBlock> (parameters);
        case BlockTypes::amp:    return std::make_unique<AmpBlock> (parameters);
        case BlockTypes::nam:    return std::make_unique<NamBlockProc> (parameters);
        case BlockTypes::cab:    return std::make_unique<CabBlock> (parameters);
        case BlockTypes::eq:     return std::make_unique<EqBlock> (parameters);
        case BlockTypes::chorus: return std::make_unique<ChorusBlock> (parameters);
        case BlockTypes::delay:  return std::make_unique<DelayBlock> (parameters);
        case BlockTypes::reverb: return std::make_unique<ReverbBlock> (parameters);
        default:                 break;
    }

    jassertfalse;
    return std::make_unique<PassThroughBlock>();
}
} // namespace zephrane
