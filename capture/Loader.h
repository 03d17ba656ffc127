#pragma once

#include "capture/Capture.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <optional>

namespace tolnam
{
// A capture to build: from a file, or (for a rebuild at another rate) from text the
// slot already holds, with its known loudness.
struct LoadRequest
{
    juce::String path;
    double sampleRate = 48000.0;
    int generation = 0;
    std::optional<juce::String> text;
    std::optional<double> loudness;
    std::optional<juce::String> encodedText; // a rebuild's text as already encoded, passed on
};

struct LoadResult
{
    std::unique_ptr<Capture> capture;
    juce::String error;
    // The capture's text as the saved state holds it, compressed here rather than on the
    // message thread; for a rebuild, what the request brought (if anything).
    std::optional<juce::String> encodedText;
};

// The background thread that reads and builds captures, so that neither the message
// thread nor the audio thread waits for one. The newest request always wins.
class Loader final : public juce::Thread
{
public:
    Loader();
    ~Loader() override;

    // Replaces any waiting request and discards a result not yet taken.
    void submit (const juce::String& path, double sampleRate);
    void submitRebuild (const juce::String& text, const juce::String& path, double sampleRate, std::optional<double> loudness,
                        std::optional<juce::String> encodedText = std::nullopt);

    std::optional<LoadResult> takeResult();
    bool isBusy() const;

    void run() override;

private:
    void post (LoadRequest request);
    bool isSuperseded (int requestGeneration) const;

    mutable juce::CriticalSection lock;
    std::optional<LoadRequest> pending;
    std::optional<LoadResult> result;
    std::atomic<int> generation { 0 };
    std::atomic<int> busy { 0 };
    juce::WaitableEvent wake;
};
} // namespace tolnam
