#pragma once

#include "capture/CaptureEngine.h"
#include "capture/Loader.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

// The processor's capture state on the message side: load requests to the loader
// thread, installation into the neural-capture block's engine, the installed capture's
// description and text, the saved-state properties and folder stepping.
//
// The timer, the editor and the host's set-up and state calls may reach it from
// different threads, so its fields are guarded by `stateLock`; the audio thread never
// touches the slot. The lock is held only to copy or swap fields: reading, building and
// compressing a capture happen outside it, so a getter never waits for a build.
class CaptureSlot
{
public:
    CaptureSlot (CaptureEngine& engine, const juce::String& prefix);
    ~CaptureSlot();

    void requestLoad (const juce::File& file);
    void poll();
    void installCapture (std::unique_ptr<Capture> capture);
    void clear();
    void stepCapture (int direction);
    void setSampleRate (double rate);

    bool isLoading() const;
    bool captureFileExists() const;
    juce::String getCaptureName() const;
    juce::String getCaptureDescription() const;

    // Copies, taken under the lock, of what the editor shows.
    std::optional<CaptureInfo> getCurrentInfo() const;
    // The installed capture's display name alone, without copying the rest of its record.
    std::optional<juce::String> getCurrentName() const;
    juce::String getErrorText() const;
    juce::String getMissingName() const;
    juce::String getMissingPath() const;

    void saveState (juce::ValueTree& tree) const;
    void restoreState (const juce::ValueTree& tree);

    static juce::File findNeighbourCapture (const juce::File& file, int direction);
    static juce::Array<juce::File> listCaptureFiles (const juce::File& file);

    static constexpr const char* missingCaptureText = "Couldn't find this capture on this computer. Load it again.";
    static constexpr const char* unreadableStateText = "The saved capture couldn't be read: ";

private:
    // Installs a built capture. `encodedText` is its text as the saved state holds it, when
    // already known. With `expectedInstalls` the capture is installed only if nothing was
    // installed or cleared since that count was read. Returns whether it was installed.
    bool install (std::unique_ptr<Capture> capture, std::optional<juce::String> encodedText,
                  std::optional<int> expectedInstalls);
    // Under stateLock: the slot lets go of its capture and tells the engine to unload it. What it
    // held is handed back, to be freed once the lock is left.
    struct DroppedCapture
    {
        std::unique_ptr<CaptureInfo> info;
        juce::String text, data;
    };
    DroppedCapture dropCapture();
    void enterMissingState (const juce::String& name, const juce::String& path);
    juce::Identifier property (const char* word) const;

    CaptureEngine* engine;
    juce::String statePrefix;
    tolnam::Loader loader;
    mutable juce::CriticalSection stateLock;
    double sampleRate = 48000.0;
    bool loading = false;
    std::unique_ptr<CaptureInfo> current;
    juce::String captureText;
    juce::String captureData;
    juce::String errorText;
    juce::String missingName;
    juce::String missingPath;
    double preparedRate = 0.0;
    int installs = 0; // counts installs, clears and restores that changed the capture
};
