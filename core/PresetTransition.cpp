#include "core/ZephraneProcessor.h"

// The message-thread half of a preset change while audio runs; the audio thread's half is
// the preset ramp in the audio path.

namespace
{
// No audio block for this long: the audio has stopped. Longer than the gap between the
// callbacks of a host with large buffers (4096 samples at 44.1 kHz: 93 ms).
constexpr double noAudioMs = 150.0;
constexpr double longestWaitMs = 400.0;
} // namespace

void ZephraneProcessor::beginPresetTransition()
{
    presetTransitions.fetch_add (1, std::memory_order_acq_rel);

    // Without audio since the last preparation there is nothing to ramp: apply at once.
    auto seen = audioCallbacks.load (std::memory_order_acquire);
    if (seen == 0)
        return;

    const double start = juce::Time::getMillisecondCounterHiRes();
    double lastProgress = start;

    while (! presetSilent.load (std::memory_order_acquire))
    {
        juce::Thread::sleep (1);

        const double now = juce::Time::getMillisecondCounterHiRes();
        const auto count = audioCallbacks.load (std::memory_order_acquire);
        if (count != seen)
        {
            seen = count;
            lastProgress = now;
        }

        if (now - lastProgress > noAudioMs || now - start > longestWaitMs)
            return;
    }
}

void ZephraneProcessor::endPresetTransition()
{
    presetTransitions.fetch_sub (1, std::memory_order_acq_rel);
}
