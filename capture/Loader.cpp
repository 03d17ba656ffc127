#include "capture/Loader.h"

#include "capture/CaptureData.h"

namespace tolnam
{
namespace
{
constexpr int kIdleWaitMs = 200;
} // namespace

Loader::Loader() : juce::Thread ("NAM capture loader")
{
    startThread (juce::Thread::Priority::low);
}

Loader::~Loader()
{
    // A build in progress notices the exit request at its next stage and gives up, so
    // waiting for it is short; the thread is never killed in the middle of a build.
    signalThreadShouldExit();
    wake.signal();
    stopThread (-1);

    const juce::ScopedLock sl (lock);
    result.reset();
    pending.reset();
}

void Loader::post (LoadRequest request)
{
    {
        const juce::ScopedLock sl (lock);
        request.generation = ++generation;
        pending = std::move (request);
        result.reset(); // an older request's result must never be delivered after a newer request
    }
    wake.signal();
}

void Loader::submit (const juce::String& path, double sampleRate)
{
    LoadRequest request;
    request.path = path;
    request.sampleRate = sampleRate;
    post (std::move (request));
}

void Loader::submitRebuild (const juce::String& text, const juce::String& path, double sampleRate, std::optional<double> loudness,
                            std::optional<juce::String> encodedText)
{
    LoadRequest request;
    request.path = path;
    request.sampleRate = sampleRate;
    request.text = text;
    request.loudness = loudness;
    request.encodedText = std::move (encodedText);
    post (std::move (request));
}

std::optional<LoadResult> Loader::takeResult()
{
    const juce::ScopedLock sl (lock);
    std::optional<LoadResult> taken;
    taken.swap (result);
    return taken;
}

bool Loader::isSuperseded (int requestGeneration) const
{
    const juce::ScopedLock sl (lock);
    return requestGeneration != generation.load();
}

bool Loader::isBusy() const
{
    const juce::ScopedLock sl (lock);
    return pending.has_value() || busy.load() == 1;
}

void Loader::run()
{
    const BuildCancelled cancelled = [this] { return threadShouldExit(); };

    while (! threadShouldExit())
    {
        std::optional<LoadRequest> request;
        {
            const juce::ScopedLock sl (lock);
            request.swap (pending);
            if (request.has_value())
                busy = 1;
        }

        if (! request.has_value())
        {
            wake.wait (kIdleWaitMs);
            continue;
        }

        juce::String error;
        auto capture = request->text.has_value()
                           ? parseCapture (*request->text, request->path, request->sampleRate, request->loudness, error, cancelled)
                           : loadCaptureFile (juce::File (request->path), request->sampleRate, error, cancelled);

        // Compressing a large capture takes seconds; it stops as soon as the result would
        // be thrown away.
        auto encoded = std::move (request->encodedText);
        const int requestGeneration = request->generation;
        if (capture != nullptr && ! request->text.has_value())
            encoded = encodeCaptureData (capture->text, [&] { return threadShouldExit() || isSuperseded (requestGeneration); });

        {
            const juce::ScopedLock sl (lock);
            if (request->generation == generation.load() && ! threadShouldExit())
                result = LoadResult { std::move (capture), error, std::move (encoded) };
            busy = 0;
        }

        capture.reset(); // superseded while it was built
    }
}
} // namespace tolnam
