#include "capture/CaptureSlot.h"

#include "capture/CaptureData.h"
#include "capture/SharedSettings.h"

#include <algorithm>
#include <cmath>

namespace
{
bool namesExistingFile (const juce::String& path)
{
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
    return statePrefix + word;
}

void CaptureSlot::requestLoad (const juce::File& file)
{
    const juce::ScopedLock sl (stateLock);
    loading = true;
    errorText = {};
    loader.submit (file.getFullPathName(), sampleRate);
}

void CaptureSlot::poll()
{
    const juce::ScopedLock sl (stateLock);
    engine->freeRetiredCapture();

    if (auto result = loader.takeResult())
    {
        auto& capture = result->capture;
        if (capture != nullptr && std::abs (capture->hostRate - sampleRate) > 1.0)
        {
            // The host changed its rate while this was being built; the engine would
            // never run it, so it is built again for the rate in use now.
            loader.submitRebuild (capture->text, capture->path, sampleRate, capture->loudness);
            loading = true;
            return;
        }

        loading = false;
        if (capture != nullptr)
            installCapture (std::move (capture));
        else
            errorText = result->error;
    }
    else if (loading && ! loader.isBusy())
    {
        loading = false; // its result was discarded for a newer request
    }
}

void CaptureSlot::installCapture (std::unique_ptr<Capture> capture)
{
    if (capture == nullptr)
        return;

    const juce::ScopedLock sl (stateLock);
    errorText = missingName = missingPath = {};

    if (captureText != capture->text)
    {
        captureText = capture->text;
        captureData = encodeCaptureData (captureText);
    }

    preparedRate = capture->hostRate;
    current = std::make_unique<CaptureInfo> (static_cast<const CaptureInfo&> (*capture));

    if (namesExistingFile (capture->path))
        SharedSettings::setLastFolder (juce::File (capture->path).getParentDirectory().getFullPathName());

    engine->setPendingCapture (std::move (capture));
}

void CaptureSlot::clear()
{
    const juce::ScopedLock sl (stateLock);
    current.reset();
    captureText = captureData = errorText = missingName = missingPath = {};
    engine->setPendingCapture (nullptr);
}

bool CaptureSlot::hasUsableFile() const
{
    return current != nullptr && namesExistingFile (current->path);
}

bool CaptureSlot::captureFileExists() const
{
    const juce::ScopedLock sl (stateLock);
    return hasUsableFile();
}

void CaptureSlot::stepCapture (int direction)
{
    const juce::ScopedLock sl (stateLock);
    if (! hasUsableFile())
        return;

    const juce::File file (current->path);
    const auto next = findNeighbourCapture (file, direction);
    if (next.getFullPathName().isNotEmpty() && ! next.getFullPathName().equalsIgnoreCase (file.getFullPathName()))
        requestLoad (next);
}

juce::Array<juce::File> CaptureSlot::listCaptureFiles (const juce::File& file)
{
    const auto folder = file.getParentDirectory();
    if (! folder.isDirectory())
        return {};

    juce::Array<juce::File> files;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.nam", juce::File::findFiles))
        files.add (entry.getFile());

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

    return direction >= 0 ? files.getFirst() : files.getLast();
}

void CaptureSlot::setSampleRate (double rate)
{
    const juce::ScopedLock sl (stateLock);
    sampleRate = rate;

    if (current == nullptr || captureText.isEmpty() || std::abs (preparedRate - rate) <= 1.0)
        return;

    juce::String error;
    if (auto rebuilt = parseCapture (captureText, current->path, rate, current->loudness, error))
        installCapture (std::move (rebuilt));
    else
        errorText = error;
}

bool CaptureSlot::isLoading() const
{
    const juce::ScopedLock sl (stateLock);
    return loader.isBusy() || loading;
}

juce::String CaptureSlot::getCaptureName() const
{
    const juce::ScopedLock sl (stateLock);
    return current != nullptr ? current->displayName : missingName;
}

juce::String CaptureSlot::getCaptureDescription() const
{
    const juce::ScopedLock sl (stateLock);
    return current != nullptr ? current->describe() : juce::String();
}

std::optional<CaptureInfo> CaptureSlot::getCurrentInfo() const
{
    const juce::ScopedLock sl (stateLock);
    if (current == nullptr)
        return std::nullopt;
    return *current;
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
    current.reset();
    captureText = captureData = {};
    engine->setPendingCapture (nullptr);
    missingName = name.isNotEmpty() ? name : juce::File::createFileWithoutCheckingPath (path).getFileNameWithoutExtension();
    missingPath = path;
    errorText = missingCaptureText;
}

void CaptureSlot::restoreState (const juce::ValueTree& tree)
{
    const juce::ScopedLock sl (stateLock);

    const auto data = tree.getProperty (property ("Data")).toString();
    const auto path = tree.getProperty (property ("Path")).toString();
    const auto name = tree.getProperty (property ("Name")).toString();

    if (data.isEmpty())
    {
        if (path.isEmpty())
        {
            if (current != nullptr)
                clear();
            else
                missingName = missingPath = errorText = {}; // another project's missing capture must not be saved into this one
            return;
        }

        if (current != nullptr && current->path == path)
            return;

        if (juce::File::isAbsolutePath (path))
        {
            juce::String error;
            if (auto capture = loadCaptureFile (juce::File (path), sampleRate, error))
            {
                installCapture (std::move (capture));
                return;
            }
        }

        enterMissingState (name, path);
        return;
    }

    if (current != nullptr && data == captureData)
        return;

    juce::String text, error;
    if (! decodeCaptureData (data, text, error))
    {
        errorText = unreadableStateText + error;
        return;
    }

    std::optional<double> loudness;
    if (tree.hasProperty (property ("Loudness")))
    {
        // A value that is not a finite number is measured again instead.
        const auto stored = tree.getProperty (property ("Loudness"));
        const double value = stored.isString() ? stored.toString().getDoubleValue() : (double) stored;
        if (std::isfinite (value))
            loudness = value;
    }

    if (auto capture = parseCapture (text, path, sampleRate, loudness, error))
        installCapture (std::move (capture));
    else
        errorText = unreadableStateText + error;
}
