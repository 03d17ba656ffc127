/*
 * Keeps one capture slot's state behind stateLock: the installed capture's record, its text and
 * saved encoding, a missing file's name and path, and the error shown. Files load in the
 * background, and poll, on the message thread, installs the result. install hands the capture to
 * the engine and bumps `installs`, which lets a rebuild for a new host rate give up when another
 * change got in first. State is saved to and restored from a ValueTree under prefixed property
 * names, and stepCapture walks the .nam files in the current file's folder.
 */
#include "capture/CaptureSlot.h"

#include "capture/CaptureData.h"
#include "capture/OutsideText.h"
#include "capture/SharedSettings.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if ! JUCE_WINDOWS
 #include <dirent.h>
 #include <strings.h>
#endif

namespace
{
bool namesExistingFile (const juce::String& path)
{
    // A relative path never counts, even if a file of that name exists relative to the working
    // directory.
    return juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile();
}
} // namespace

CaptureSlot::CaptureSlot (CaptureEngine& e, const juce::String& prefix) : engine (&e), statePrefix (prefix)
{
    SharedSettings::reloadIfChanged();
}

CaptureSlot::~CaptureSlot()
{
    const juce::ScopedLock sl (stateLock);
    missingPath = missingName = errorText = captureData = captureText = {};
    current.reset();
}

juce::Identifier CaptureSlot::property (const char* word) const
{
    // Property names are the prefix followed by the word, so a prefix "amp" gives "ampPath".
    return statePrefix + word;
}

void CaptureSlot::requestLoad (const juce::File& file)
{
    const juce::ScopedLock sl (stateLock);
    // loading is raised before the request is submitted, so isLoading answers true at once; an
    // earlier error is cleared.
    loading = true;
    errorText = {};
    loader.submit (file.getFullPathName(), sampleRate);
}

void CaptureSlot::poll()
{
    // Freed on each poll, so the engine's retired pointer is emptied for its next hand-back.
    engine->freeRetiredCapture();

    auto result = loader.takeResult();
    if (! result.has_value())
    {
        const juce::ScopedLock sl (stateLock);
        if (loading && ! loader.isBusy())
            loading = false; // its result was discarded for a newer request
        return;
    }

    auto& capture = result->capture;
    {
        const juce::ScopedLock sl (stateLock);
        if (capture != nullptr && std::abs (capture->hostRate - sampleRate) > 1.0)
        {
            // The host changed its rate while this was being built; the engine would
            // never run it, so it is built again for the rate in use now.
            loader.submitRebuild (capture->text, capture->path, sampleRate, capture->loudness, std::move (result->encodedText));
            // The rebuild keeps the text, loudness and encoding, so nothing is measured or
            // compressed again.
            loading = true;
            return;
        }

        loading = false;
        if (capture == nullptr)
        {
            errorText = result->error;
            return;
        }
    }

    // Installed outside the lock, since install takes the lock itself and may compress for
    // seconds.
    install (std::move (capture), std::move (result->encodedText), std::nullopt);
}

void CaptureSlot::installCapture (std::unique_ptr<Capture> capture)
{
    install (std::move (capture), std::nullopt, std::nullopt);
}

// expectedInstalls, when given, is the install count the caller saw when it read its state. If any
// install or clear happened since, nothing changes and false is returned. It is checked again
// after the unlocked work.
bool CaptureSlot::install (std::unique_ptr<Capture> capture, std::optional<juce::String> encodedText,
                           std::optional<int> expectedInstalls)
{
    if (capture == nullptr)
        return false;

    juce::String installedText, installedData;
    {
        const juce::ScopedLock sl (stateLock);
        if (expectedInstalls.has_value() && *expectedInstalls != installs)
            return false;
        installedText = captureText;
        installedData = captureData;
    }

    // Compared and compressed outside the lock: a large capture takes seconds.
    juce::String data;
    if (installedText.isNotEmpty() && capture->text == installedText)
        data = installedData; // the same capture rebuilt or restored: its encoding stands
    else if (encodedText.has_value())
        data = std::move (*encodedText);
    else
        data = encodeCaptureData (capture->text);

    const bool rememberFolder = namesExistingFile (capture->path);
    const auto folder = rememberFolder ? juce::File (capture->path).getParentDirectory().getFullPathName() : juce::String();

    // The slot keeps only a copy of the record; the Capture itself goes to the engine.
    auto info = std::make_unique<CaptureInfo> (static_cast<const CaptureInfo&> (*capture));
    {
        const juce::ScopedLock sl (stateLock);
        if (expectedInstalls.has_value() && *expectedInstalls != installs)
            return false;

        // What is replaced is freed after the lock is left (the locals hold it).
        errorText = missingName = missingPath = {};
        std::swap (captureText, installedText);
        captureText = capture->text;
        std::swap (captureData, data);
        preparedRate = capture->hostRate;
        std::swap (current, info);
        ++installs;
        // Handed over inside the lock, so engine hand-overs follow the order of installs and the
        // newest install is the one left waiting.
        engine->setPendingCapture (std::move (capture));
    }

    if (rememberFolder)
        SharedSettings::setLastFolder (folder);
    return true;
}

// The caller holds stateLock. The returned values carry the old record, text and data out, so the
// caller can free them after unlocking. The engine is asked to unload.
CaptureSlot::DroppedCapture CaptureSlot::dropCapture()
{
    DroppedCapture dropped;
    dropped.info = std::move (current);
    std::swap (dropped.text, captureText);
    std::swap (dropped.data, captureData);
    ++installs;
    engine->setPendingCapture (nullptr);
    return dropped;
}

void CaptureSlot::clear()
{
    // Declared before the lock, so it is destroyed after the lock is released.
    DroppedCapture dropped; // freed after the lock is left
    const juce::ScopedLock sl (stateLock);
    dropped = dropCapture();
    errorText = missingName = missingPath = {};
}

bool CaptureSlot::captureFileExists() const
{
    juce::String path;
    {
        const juce::ScopedLock sl (stateLock);
        if (current == nullptr)
            return false;
        path = current->path;
    }
    return namesExistingFile (path);
}

void CaptureSlot::stepCapture (int direction)
{
    juce::String path;
    {
        const juce::ScopedLock sl (stateLock);
        if (current == nullptr)
            return;
        path = current->path;
    }
    if (! namesExistingFile (path))
        return;

    const juce::File file (path);
    const auto next = findNeighbourCapture (file, direction);
    // Nothing is loaded when no neighbour is found or when the folder holds only this file.
    if (next.getFullPathName().isNotEmpty() && ! next.getFullPathName().equalsIgnoreCase (file.getFullPathName()))
        requestLoad (next);
}

juce::Array<juce::File> CaptureSlot::listCaptureFiles (const juce::File& file)
{
    const auto folder = file.getParentDirectory();
    if (! folder.isDirectory())
        return {};

    juce::Array<juce::File> files;
   #if JUCE_WINDOWS
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.nam", juce::File::findFiles))
        files.add (entry.getFile());
   #else
    // Names are read here rather than by JUCE's directory iterator, which turns the file
    // system's raw bytes into strings unchecked. A name that is not UTF-8 is left out: no
    // juce::File could name that file anyway.
    if (auto* dir = ::opendir (folder.getFullPathName().toRawUTF8()))
    {
        while (const auto* entry = ::readdir (dir))
        {
            const char* name = entry->d_name;
            const auto length = std::strlen (name);
            // The suffix is compared case-insensitively, so "Amp.NAM" is kept; names under four
            // bytes cannot carry it.
            if (length < 4 || ::strcasecmp (name + length - 4, ".nam") != 0)
                continue;
            const auto text = vorn::textFromOutside (name, length);
            if (! text.has_value())
                continue;
            const auto child = folder.getChildFile (*text);
            // Skips directories whose names end in .nam.
            if (child.existsAsFile())
                files.add (child);
        }
        ::closedir (dir);
    }
   #endif

    // Natural order, so "amp2" comes before "amp10".
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFileName().compareNatural (b.getFileName()) < 0; });
    return files;
}

juce::File CaptureSlot::findNeighbourCapture (const juce::File& file, int direction)
{
    const auto files = listCaptureFiles (file);
    const int n = files.size();
    if (n == 0)
        return {};

    for (int i = 0; i < n; ++i)
        if (files[i].getFullPathName().equalsIgnoreCase (file.getFullPathName()))
            return files[direction >= 0 ? (i + 1) % n : (i - 1 + n) % n];

    // When the current file is no longer listed, stepping starts at the first or last file.
    return direction >= 0 ? files.getFirst() : files.getLast();
}

// The rate is always recorded. A rebuild happens only when a capture is installed from text and
// was built for a rate more than 1 Hz away. The rebuild runs outside the lock with the known
// loudness, and is installed only if no other install came in between.
void CaptureSlot::setSampleRate (double rate)
{
    juce::String text, path;
    double loudness = 0.0;
    int installsSeen = 0;
    {
        const juce::ScopedLock sl (stateLock);
        sampleRate = rate;
        if (current == nullptr || captureText.isEmpty() || std::abs (preparedRate - rate) <= 1.0)
            return;
        text = captureText;
        path = current->path;
        loudness = current->loudness;
        installsSeen = installs;
    }

    juce::String error;
    if (auto rebuilt = parseCapture (text, path, rate, loudness, error))
    {
        install (std::move (rebuilt), std::nullopt, installsSeen);
    }
    else
    {
        const juce::ScopedLock sl (stateLock);
        // The error is shown only if the slot has not changed since.
        if (installsSeen == installs)
            errorText = error;
    }
}

bool CaptureSlot::isLoading() const
{
    const juce::ScopedLock sl (stateLock);
    // True while the loader works, or while its result waits for poll.
    return loader.isBusy() || loading;
}

juce::String CaptureSlot::getCaptureName() const
{
    const juce::ScopedLock sl (stateLock);
    // With nothing installed, the name of a missing file is shown, or an empty name.
    return current != nullptr ? current->displayName : missingName;
}

juce::String CaptureSlot::getCaptureDescription() const
{
    const auto info = getCurrentInfo();
    return info.has_value() ? info->describe() : juce::String();
}

std::optional<CaptureInfo> CaptureSlot::getCurrentInfo() const
{
    const juce::ScopedLock sl (stateLock);
    if (current == nullptr)
        return std::nullopt;
    return *current;
}

std::optional<juce::String> CaptureSlot::getCurrentName() const
{
    const juce::ScopedLock sl (stateLock);
    if (current == nullptr)
        return std::nullopt;
    return current->displayName;
}

juce::String CaptureSlot::getErrorText() const
{
    const juce::ScopedLock sl (stateLock);
    return errorText;
}

juce::String CaptureSlot::getMissingName() const
{
    const juce::ScopedLock sl (stateLock);
    return missingName;
}

juce::String CaptureSlot::getMissingPath() const
{
    const juce::ScopedLock sl (stateLock);
    return missingPath;
}

void CaptureSlot::saveState (juce::ValueTree& tree) const
{
    const juce::ScopedLock sl (stateLock);

    if (current != nullptr)
    {
        tree.setProperty (property ("Path"), current->path, nullptr);
        tree.setProperty (property ("Name"), current->displayName, nullptr);
        tree.setProperty (property ("Data"), captureData, nullptr);
        // Loudness is saved so that a restore need not measure it again.
        tree.setProperty (property ("Loudness"), current->loudness, nullptr);
    }
    else if (missingPath.isNotEmpty())
    {
        // Kept so that a later restore on a computer that has the file finds it.
        tree.setProperty (property ("Path"), missingPath, nullptr);
        tree.setProperty (property ("Name"), missingName, nullptr);
        tree.removeProperty (property ("Data"), nullptr);
        tree.removeProperty (property ("Loudness"), nullptr);
    }
    else
    {
        for (auto* word : { "Path", "Name", "Data", "Loudness" })
            tree.removeProperty (property (word), nullptr);
    }
}

void CaptureSlot::enterMissingState (const juce::String& name, const juce::String& path)
{
    DroppedCapture dropped; // freed after the lock is left
    const juce::ScopedLock sl (stateLock);
    dropped = dropCapture();
    // Without a saved name, the file name is taken from the path.
    missingName = name.isNotEmpty() ? name : vorn::displayFileName (path);
    missingPath = path;
    errorText = missingCaptureText;
}

// Nothing saved clears the slot. A path alone reloads that file now, at the current rate, unless
// it is already installed, and falls back to the missing state. Embedded data is decoded and
// built, unless it matches what is installed.
void CaptureSlot::restoreState (const juce::ValueTree& tree)
{
    const auto data = tree.getProperty (property ("Data")).toString();
    const auto path = tree.getProperty (property ("Path")).toString();
    const auto name = tree.getProperty (property ("Name")).toString();

    bool installed = false;
    juce::String installedPath, installedData;
    double rate = 48000.0;
    {
        const juce::ScopedLock sl (stateLock);
        installed = current != nullptr;
        if (installed)
        {
            installedPath = current->path;
            installedData = captureData;
        }
        rate = sampleRate;
    }

    if (data.isEmpty())
    {
        if (path.isEmpty())
        {
            if (installed)
            {
                // An installed capture is unloaded, since the project saved none.
                clear();
            }
            else
            {
                // Another project's missing capture must not be saved into this one.
                const juce::ScopedLock sl (stateLock);
                missingName = missingPath = errorText = {};
            }
            return;
        }

        if (installed && installedPath == path)
            return;

        // A relative path cannot be opened, so it goes straight to the missing state.
        if (juce::File::isAbsolutePath (path))
        {
            juce::String error;
            // Loaded on the calling thread, unlike requestLoad.
            if (auto capture = loadCaptureFile (juce::File (path), rate, error))
            {
                install (std::move (capture), std::nullopt, std::nullopt);
                return;
            }
        }

        enterMissingState (name, path);
        return;
    }

    // Identical data means the same capture is already installed.
    if (installed && data == installedData)
        return;

    juce::String text, error;
    if (! decodeCaptureData (data, text, error))
    {
        const juce::ScopedLock sl (stateLock);
        // The failure is shown, but the installed capture, if any, stays.
        errorText = unreadableStateText + error;
        return;
    }

    std::optional<double> loudness;
    if (tree.hasProperty (property ("Loudness")))
    {
        // A value that is not a finite number is measured again instead.
        const auto stored = tree.getProperty (property ("Loudness"));
        // Accepted whether the tree holds the number or its text; "-18.5" gives -18.5.
        const double value = stored.isString() ? stored.toString().getDoubleValue() : (double) stored;
        if (std::isfinite (value))
            loudness = value;
    }

    if (auto capture = parseCapture (text, path, rate, loudness, error))
    {
        // The saved data is passed on as the encoding, so install does not compress the text
        // again.
        install (std::move (capture), data, std::nullopt);
    }
    else
    {
        const juce::ScopedLock sl (stateLock);
        errorText = unreadableStateText + error;
    }
}
