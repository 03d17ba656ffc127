#pragma once

// JUCE's Linux message queue, run by hand where a test needs the messages posted to it
// delivered: the processor's timer, notifications posted to the message thread, a host
// hearing of a latency change.

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace vorn::test
{
// Delivers every message waiting on the queue, and returns once it is empty.
inline void dispatchPendingMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true)) {}
}
} // namespace vorn::test
