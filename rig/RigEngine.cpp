/*
 * Runs the rig's blocks through a pre lane, two parallel lanes a and b that are blended, and a
 * post lane. Each block type has one slot, and its power switch ramps between the block's output
 * and a latency-matched dry copy. Output that runs away restarts the block. A new published
 * layout, or a new quality for a layout with oversampled blocks, waits while the output fades to
 * silence, then swaps and fades back in. updateLatency applies both at once without a fade and
 * returns the summed latency.
 */
#include "rig/RigEngine.h"

#include "core/FiniteAudio.h"
#include "core/Parameters.h"
#include "rig/BlockFactory.h"

#include <algorithm>
#include <cmath>

namespace
{
float load (const std::atomic<float>* value) noexcept
{
    return value->load (std::memory_order_relaxed);
}

float switchTarget (const std::atomic<float>* value) noexcept
{
    // Switch parameters count as on above 0.5 and as off otherwise.
    return load (value) > 0.5f ? 1.0f : 0.0f;
}

float moveToward (float value, float target, float step) noexcept
{
    // Moves by at most step and never past target.
    return value < target ? std::min (value + step, target) : std::max (value - step, target);
}

void copy (const float* source, float* destination, int n) noexcept
{
    std::copy (source, source + n, destination);
}
} // namespace

RigEngine::RigEngine (juce::AudioProcessorValueTreeState& parameters)
{
    // One block per type, so blocks and slots are both indexed by block type.
    for (int t = 0; t < numBlockTypes; ++t)
        blocks[(size_t) t] = zephrane::createBlock (t, parameters);

    for (int t = 0; t < numBlockTypes; ++t)
    {
        slots[(size_t) t].onParam = parameters.getRawParameterValue (blockPowerParamId (t));
        jassert (slots[(size_t) t].onParam != nullptr);
    }

    splitOnParam = parameters.getRawParameterValue (ParamIDs::splitOn);
    splitBlendParam = parameters.getRawParameterValue (ParamIDs::splitBlend);
    splitLowsOnParam = parameters.getRawParameterValue (ParamIDs::splitLowsOn);
    splitLowsParam = parameters.getRawParameterValue (ParamIDs::splitLows);

    current = parseChainSpec (defaultChainSpec);
    // Stores the default layout in the shared store that prepare, updateLatency and process read
    // back.
    publishChainLayout (published, current);
}

void RigEngine::prepare (double newSampleRate, int maxBlockSize)
{
    // A zero or negative block size still sizes the buffers for one sample.
    const int n = std::max (1, maxBlockSize);
    sampleRate = newSampleRate;
    for (auto& b : blocks)
        b->prepare (sampleRate, n);

    for (auto& slot : slots)
    {
        slot.dry[0].resize (dryLineSize);
        slot.dry[1].resize (dryLineSize);
        // Each slot starts at its switch's state with no ramp, so a block already on is heard at
        // once after prepare.
        slot.ramp = switchTarget (slot.onParam);
        slot.active = slot.ramp > 0.0f;
        slot.dipping = slot.processed = slot.stale = false;
    }

    for (auto* buffer : { &dryLeft, &dryRight, &laneALeft, &laneARight, &laneBLeft, &laneBRight })
        buffer->assign ((size_t) n, 0.0f);
    for (auto& lane : laneDelay)
        for (auto& line : lane)
            line.resize (laneDelaySize);

    // Per-sample steps that cover a full 0-to-1 move in the named number of seconds.
    rampStep = 1.0f / (blockRampSeconds * (float) sampleRate);
    fadeStep = 1.0f / (layoutFadeSeconds * (float) sampleRate);
    dipStep = 1.0f / (choiceDipSeconds * (float) sampleRate);

    splitRamp = switchTarget (splitOnParam);
    blendSmoothed = load (splitBlendParam) * 0.01f;
    lowsRamp = switchTarget (splitLowsOnParam);
    // A negative frequency is more than half a hertz from any frequency setting, so lane b's first
    // run adopts the parameter.
    lowsFreq = -1.0f;
    lowsGlide.restart();
    lowsGlideCoeff = zephrane::glideCoefficient (sampleRate / zephrane::glideControlSamples);

    ChainLayout read;
    // Starts from the published layout at full level, with no layout or quality change waiting.
    if (readChainLayout (published, read))
        current = read;
    hasPending = false;
    qualityPending = false;
    // -1 marks no applied quality: the next process or updateLatency takes the context's quality
    // at once.
    appliedQuality = -1;
    fadeGain = 1.0f;
    // Counts as having run, so lane b's first chunk does not clear what reset has just cleared.
    laneBRan = true;

    reset();
}

void RigEngine::reset()
{
    for (auto& b : blocks)
        b->reset();

    for (auto& slot : slots)
    {
        slot.dry[0].clear();
        slot.dry[1].clear();
    }

    for (auto& lane : laneDelay)
        for (auto& line : lane)
            line.clear();

    for (auto& section : lowsFilter)
        for (auto& channel : section)
            channel.clear();
    // The Clean Lows glide takes a step on the first sample after a reset.
    lowsSamplesToNextStep = 0;
}

void RigEngine::updateBlocks (const zephrane::BlockContext& context)
{
    auto blockContext = context;
    // Blocks see the applied quality, not the requested one, so oversampled blocks keep their
    // factor until the fade swaps it.
    blockContext.quality = appliedQuality;

    for (int lane = 0; lane < numLanes; ++lane)
        for (int p = 0; p < current.length[(size_t) lane]; ++p)
        {
            const int type = current.at (lane, p);
            auto& slot = slots[(size_t) type];
            auto& block = *blocks[(size_t) type];

            // A heard block fades to its dry signal before a new mode applies, then back in.
            if (slot.active && ! slot.stale && slot.ramp > 0.0f && block.choicePending())
                slot.dipping = true;

            // processLane clears dipping once the ramp reaches zero. The next update then passes
            // holdChoices as false, and the new mode applies.
            blockContext.holdChoices = slot.dipping;
            block.update (blockContext);
        }
}

bool RigEngine::layoutFollowsQuality (const ChainLayout& layout)
{
    for (int lane = 0; lane < numLanes; ++lane)
        for (int p = 0; p < layout.length[(size_t) lane]; ++p)
        {
            const int type = layout.at (lane, p);
            // Only these four types follow the quality setting. A layout without them takes a new
            // quality with no fade.
            if (type == BlockTypes::grind || type == BlockTypes::warm || type == BlockTypes::fuzz || type == BlockTypes::amp)
                return true;
        }
    return false;
}

void RigEngine::restartBlock (BlockSlot& slot, zephrane::BlockProc& block)
{
    block.reset();
    block.fadeInFeed();
    // A ramp of zero makes the restarted block fade in from its dry signal.
    slot.ramp = 0.0f;
    slot.dipping = false;
}

void RigEngine::restartStaleBlock (BlockSlot& slot, zephrane::BlockProc& block)
{
    // Whatever the block still holds is seconds old: start it empty and fade it in.
    restartBlock (slot, block);
    // The dry delays are cleared too, since they hold audio just as old.
    slot.dry[0].clear();
    slot.dry[1].clear();
    slot.stale = false;
}

bool RigEngine::runaway (const float* left, const float* right, int n, bool stereo)
{
    // Left is always checked, and right only in stereo chunks, since right carries no lane signal
    // otherwise.
    return ! zephrane::allWithin (left, n, runawayLevel) || (stereo && ! zephrane::allWithin (right, n, runawayLevel));
}

float RigEngine::laneLatency (int lane) const
{
    float sum = 0.0f;
    for (int p = 0; p < current.length[(size_t) lane]; ++p)
        sum += blocks[(size_t) current.at (lane, p)]->getLatency();
    return sum;
}

float RigEngine::updateLatency (const zephrane::BlockContext& context)
{
    // The layout and quality apply here directly, with no fade.
    ChainLayout read;
    if (readChainLayout (published, read))
        current = read;

    appliedQuality = context.quality;
    qualityPending = false;
    updateBlocks (context);
    // Lanes a and b are aligned to the slower one, so only the larger of their latencies counts.
    latency = laneLatency (lanePre) + std::max (laneLatency (laneA), laneLatency (laneB)) + laneLatency (lanePost);
    return latency;
}

void RigEngine::processLane (int lane, float* left, float* right, int n, bool& stereo)
{
    for (int p = 0; p < current.length[(size_t) lane]; ++p)
    {
        const int type = current.at (lane, p);
        auto& slot = slots[(size_t) type];
        auto& block = *blocks[(size_t) type];

        const float switchedTo = switchTarget (slot.onParam);
        const float blockLatency = block.getLatency();
        // The dry copies lag by the block's latency, so ramps and the runaway fallback mix aligned
        // signals.
        slot.dry[0].setDelay (blockLatency);
        slot.dry[1].setDelay (blockLatency);

        // A block left on while it was not processed restarts here. If its switch went off
        // meanwhile, it goes inactive and takes the idle path below.
        if (slot.active && slot.stale)
        {
            restartStaleBlock (slot, block);
            if (switchedTo <= 0.0f)
                slot.active = false;
        }

        // A stereo block that is on or still fading out widens the lane: left is copied to right
        // once, and stereo stays set for the rest of the lane.
        if (block.producesStereo() && ! stereo && (switchedTo > 0.0f || slot.ramp > 0.0f))
        {
            copy (left, right, n);
            stereo = true;
        }

        if (! slot.active)
        {
            if (switchedTo <= 0.0f)
            {
                // An idle block still delays its lane, so the lane's latency holds.
                if (blockLatency > 0.0f)
                {
                    for (int i = 0; i < n; ++i)
                        left[i] = slot.dry[0].step (left[i]);
                    if (stereo)
                        for (int i = 0; i < n; ++i)
                            right[i] = slot.dry[1].step (right[i]);
                }
                continue;
            }

            // The block starts empty with its own feed fading in. The slot's ramp is already zero
            // here, so it then ramps in from dry.
            block.reset();
            block.fadeInFeed();
            slot.active = true;
        }

        // process clears this flag after the chunk and marks any unprocessed active slot stale.
        slot.processed = true;

        for (int i = 0; i < n; ++i)
            dryLeft[(size_t) i] = slot.dry[0].step (left[i]);
        if (stereo)
            for (int i = 0; i < n; ++i)
                dryRight[(size_t) i] = slot.dry[1].step (right[i]);

        // The block works in place. dryLeft and dryRight keep its input for the ramp and for the
        // runaway fallback.
        block.process (left, right, n, stereo);

        if (runaway (left, right, n, stereo))
        {
            // A state that ran away (a capture that gives out infinities, a filter driven
            // past its limits) would latch the whole rig. The chunk plays the block's dry
            // signal, and the block restarts empty and fades back in, as when switched on.
            copy (dryLeft.data(), left, n);
            if (stereo)
                copy (dryRight.data(), right, n);
            restartBlock (slot, block);
            if (switchedTo <= 0.0f)
                slot.active = false;
            continue;
        }

        const bool dipping = slot.dipping;
        const float target = dipping ? 0.0f : switchedTo;
        const float step = dipping ? dipStep : rampStep;

        // A block fully on that stays on needs no mixing. Otherwise the ramp moves every sample
        // and crossfades dry and wet.
        if (slot.ramp < 1.0f || target < 1.0f)
        {
            bool dipDone = false;
            for (int i = 0; i < n; ++i)
            {
                // Once a dip reaches dry it stays there for the rest of the chunk: the new mode
                // applies from the next one.
                if (! dipDone)
                {
                    slot.ramp = moveToward (slot.ramp, target, step);
                    dipDone = dipping && slot.ramp <= 0.0f;
                }
                const float dl = dryLeft[(size_t) i];
                left[i] = dl + (left[i] - dl) * slot.ramp;
                if (stereo)
                {
                    const float dr = dryRight[(size_t) i];
                    right[i] = dr + (right[i] - dr) * slot.ramp;
                }
            }

            // With dipping cleared, the next updateBlocks applies the new mode and the ramp climbs
            // back toward the switch.
            if (dipDone)
                slot.dipping = false;
        }

        // Off and fully faded, the slot goes idle, and later chunks only delay the lane.
        if (slot.ramp <= 0.0f && switchedTo <= 0.0f)
        {
            slot.active = false;
            slot.dipping = false;
        }
    }
}

void RigEngine::designCleanLows (float frequency)
{
    for (int ch = 0; ch < 2; ++ch)
    {
        // Each channel cascades two low-pass sections, one with butterworth4Q1 and one with
        // butterworth4Q2.
        zephrane::makeLowPass (lowsFilter[0][ch], sampleRate, frequency, zephrane::butterworth4Q1);
        zephrane::makeLowPass (lowsFilter[1][ch], sampleRate, frequency, zephrane::butterworth4Q2);
    }
}

void RigEngine::process (float* left, float* right, int n, const zephrane::BlockContext& context)
{
    // A new layout waits for the fade to silence; one equal to the current layout changes nothing.
    ChainLayout read;
    if (readChainLayout (published, read) && ! compareChainLayouts (read, current)
        && (! hasPending || ! compareChainLayouts (read, pending)))
    {
        pending = read;
        hasPending = true;
    }

    // A new oversampling factor changes the latency and restarts the oversamplers: like a
    // layout, it waits for the fade to silence.
    // A layout without oversampled blocks takes it at once: nothing of it changes.
    if (appliedQuality < 0 || ! layoutFollowsQuality (current))
        appliedQuality = context.quality;
    // Stays true only for a layout with oversampled blocks whose requested quality differs from
    // the applied one.
    qualityPending = context.quality != appliedQuality;

    updateBlocks (context);

    bool stereo = false;
    processLane (lanePre, left, right, n, stereo);

    const float splitTarget = switchTarget (splitOnParam);
    const float lowsTarget = switchTarget (splitLowsOnParam);
    // Lane b keeps running while its ramp fades out after the split is switched off.
    const bool laneBRuns = splitTarget > 0.0f || splitRamp > 0.0f;

    copy (left, laneALeft.data(), n);
    if (stereo)
        copy (right, laneARight.data(), n);
    // Each parallel lane starts from the pre lane's stereo state and can widen on its own.
    bool stereoA = stereo;
    processLane (laneA, laneALeft.data(), laneARight.data(), n, stereoA);

    bool stereoB = stereo;
    if (laneBRuns)
    {
        if (! laneBRan)
        {
            // Lane b's alignment delays and Clean Lows still hold the audio of when it stopped.
            for (auto& line : laneDelay[1])
                line.clear();
            for (auto& section : lowsFilter)
                for (auto& channel : section)
                    channel.clear();
        }
        copy (left, laneBLeft.data(), n);
        if (stereo)
            copy (right, laneBRight.data(), n);
        processLane (laneB, laneBLeft.data(), laneBRight.data(), n, stereoB);

        // A new frequency (more than half a hertz away) glides there, redesigned in steps.
        const float lowsParam = load (splitLowsParam);
        if (std::abs (lowsParam - lowsFreq) > 0.5f)
            lowsFreq = lowsParam;
    }

    // Remembered so that lane b, restarting after a chunk without it, first clears its delays and
    // filters.
    laneBRan = laneBRuns;

    const float latA = laneLatency (laneA);
    const float latB = laneLatency (laneB);
    // The faster lane is delayed by the difference: with lane a at 64 samples and lane b at 0,
    // lane b is delayed by 64 and lane a by 0.
    for (auto& line : laneDelay[0])
        line.setDelay (std::max (0.0f, latB - latA));
    for (auto& line : laneDelay[1])
        line.setDelay (std::max (0.0f, latA - latB));

    const bool outStereo = stereoA || (laneBRuns && stereoB);
    const float blendTarget = load (splitBlendParam) * 0.01f;
    const bool lowsRun = lowsTarget > 0.0f;

    for (int i = 0; i < n; ++i)
    {
        splitRamp = moveToward (splitRamp, splitTarget, rampStep);
        blendSmoothed += (blendTarget - blendSmoothed) * blendSmoothing;
        lowsRamp = moveToward (lowsRamp, lowsTarget, rampStep);
        const bool lowsStep = lowsSamplesToNextStep == 0;
        lowsSamplesToNextStep = (lowsStep ? zephrane::glideControlSamples : lowsSamplesToNextStep) - 1;

        const float aL = laneDelay[0][0].step (laneALeft[(size_t) i]);
        // When only the other lane is stereo, this mono lane feeds its left signal into its right
        // delay too.
        const float aR = outStereo ? laneDelay[0][1].step (stereoA ? laneARight[(size_t) i] : laneALeft[(size_t) i]) : aL;

        float bL = 0.0f, bR = 0.0f;
        if (laneBRuns)
        {
            bL = laneDelay[1][0].step (laneBLeft[(size_t) i]);
            bR = outStereo ? laneDelay[1][1].step (stereoB ? laneBRight[(size_t) i] : laneBLeft[(size_t) i]) : bL;

            // Filtering goes on while lowsRamp fades out after Clean Lows is switched off.
            // lowsRamp blends the unfiltered signal toward the filtered one.
            if (lowsRamp > 0.0f || lowsRun)
            {
                // The filters are redesigned only on control steps where the glide moved.
                if (lowsStep && lowsGlide.step (lowsFreq, lowsGlideCoeff))
                    designCleanLows ((float) lowsGlide.value);
                const auto filteredL = (float) lowsFilter[1][0].step (lowsFilter[0][0].step (bL));
                const auto filteredR = (float) lowsFilter[1][1].step (lowsFilter[0][1].step (bR));
                bL += lowsRamp * (filteredL - bL);
                bR += lowsRamp * (filteredR - bR);
            }
        }

        // w is lane b's weight. A blend of 100 % or a split that is off gives all lane a; a blend
        // of 0 with the split fully on gives all lane b.
        const float w = (1.0f - blendSmoothed) * splitRamp;
        left[i] = w * bL + (1.0f - w) * aL;
        if (outStereo)
            right[i] = w * bR + (1.0f - w) * aR;
    }

    stereo = outStereo;
    processLane (lanePost, left, right, n, stereo);
    // A mono result is copied to right, so both outputs always carry the signal.
    if (! stereo)
        copy (left, right, n);

    if (hasPending || qualityPending || fadeGain < 1.0f)
    {
        bool swapped = false;
        for (int i = 0; i < n; ++i)
        {
            // While a change waits, the gain falls every sample. At zero the layout and quality
            // swap, and the gain stays at zero for the rest of this chunk, rising again from the
            // next.
            if (hasPending || qualityPending)
            {
                fadeGain -= fadeStep;
                if (fadeGain <= 0.0f)
                {
                    if (hasPending)
                        current = pending;
                    appliedQuality = context.quality;
                    fadeGain = 0.0f;
                    hasPending = false;
                    qualityPending = false;
                    swapped = true;
                }
            }
            else if (! swapped)
            {
                fadeGain = std::min (fadeGain + fadeStep, 1.0f);
            }

            left[i] *= fadeGain;
            right[i] *= fadeGain;
        }
    }

    // A block that was not processed in this chunk (out of the layout, or in a lane b that
    // did not run) restarts clean when it is processed again, and its readings rest.
    for (size_t t = 0; t < slots.size(); ++t)
    {
        auto& slot = slots[t];
        if (! slot.processed)
        {
            // Being stale makes processLane restart the block empty the next time it runs.
            if (slot.active)
                slot.stale = true;
            blocks[t]->publishIdleReadings();
        }
        slot.processed = false;
    }

    // Recomputed for the layout in force after any swap made in this chunk.
    latency = laneLatency (lanePre) + std::max (laneLatency (laneA), laneLatency (laneB)) + laneLatency (lanePost);
}
