#include "core/FactoryPresets.h"
#include "core/ZephraneProcessor.h"

// The message-thread half of a preset step; the audio thread's half is the preset ramp in
// the audio path. The message thread never waits for the audio thread: it asks for silence
// and comes back on a timer.

namespace
{
// The audio counts as stopped once no block has come for a few blocks' time, and never
// sooner than this: hosts with small blocks deliver them with some jitter.
constexpr double shortestAudioGapMs = 50.0;
constexpr double audioGapBlocks = 3.0;

// How often the timer looks while a preset waits. The audio thread ramps out within its
// next block, so the step takes about a block.
constexpr int presetStepIntervalMs = 5;

// A preset is applied after this long whatever the audio thread did.
constexpr double longestWaitMs = 400.0;

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}
} // namespace

void ZephraneProcessor::loadPreset (int index)
{
    if (index < 0 || index >= (int) factoryPresets().size())
        return;

    {
        const juce::ScopedLock lock (stateLock);
        // Quick steps collapse: a preset still waiting is replaced by the newer one.
        if (pendingPreset.exchange (index) < 0)
        {
            presetSilent.store (false);
            presetFadeOut.store (true);
            presetAskedAtMs = nowMs();
        }
    }

    if (isAudioRunning())
        presetStepTimer.startTimer (presetStepIntervalMs);
    else
        applyPendingPreset(); // nothing to ramp
}

int ZephraneProcessor::getChosenPreset() const noexcept
{
    const int pending = pendingPreset.load();
    return pending >= 0 ? pending : currentPreset.load();
}

bool ZephraneProcessor::isAudioRunning() const
{
    const double last = lastAudioMs.load (std::memory_order_acquire);
    if (last <= 0.0)
        return false;

    const double gap = juce::jmax (shortestAudioGapMs, audioGapBlocks * preparedBlockMs.load());
    return nowMs() - last < gap;
}

void ZephraneProcessor::stepPendingPreset()
{
    if (hasPendingPreset()
        && ! presetSilent.load (std::memory_order_acquire)
        && isAudioRunning()
        && nowMs() - presetAskedAtMs < longestWaitMs)
        return;

    applyPendingPreset();
    presetStepTimer.stopTimer();
}

void ZephraneProcessor::applyPendingPreset()
{
    bool chainChanged = false;
    {
        // A save or a restore on another thread sees the preset whole or not at all.
        const juce::ScopedLock lock (stateLock);
        const int index = pendingPreset.load();
        if (index < 0)
            return; // applied already, or a restore came first

        chainChanged = applyPreset (factoryPresets()[(size_t) index]);
        currentPreset.exchange (index);
        setStateProperty ("preset", index);

        pendingPreset.store (-1);
        presetFadeOut.store (false); // the output ramps back in once the new settings have settled
    }

    if (chainChanged)
        notifyChainChanged();
}
