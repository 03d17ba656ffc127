/*
 * Keeps the machine-wide capture settings in one process-wide instance backed by an XML file. Each
 * static accessor takes the instance's critical section and loads the file on first use.
 * readFromDisk fills a map with every key as raw text, and applyValues derives the typed fields
 * from it and publishes two of them to atomics for the audio thread. A change re-reads the file
 * under an inter-process lock, applies the key and writes the whole map back, while
 * reloadIfChanged compares modification times.
 */
#include "capture/SharedSettings.h"

#include "capture/SettingsFolder.h"
#include "capture/SettingsText.h"

#include <cmath>

std::atomic<bool> publishedCalibrateInput { false };
std::atomic<float> publishedInterfaceDbu { 12.0f };

namespace
{
constexpr double kMinInterfaceDbu = -10.0;
constexpr double kMaxInterfaceDbu = 30.0;
constexpr double kDefaultInterfaceDbu = 12.0;
constexpr int kLockTimeoutMs = 500;   // a change never waits longer for another process

const char* const kFileName = "NAM.settings";
const char* const kRootTag = "PROPERTIES";
const char* const kValueTag = "VALUE";

juce::int64 lastWriteTime (const juce::File& f)
{
    return f.existsAsFile() ? f.getLastModificationTime().toMilliseconds() : 0;
}

double clampInterfaceDbu (double dbu)
{
    return juce::jlimit (kMinInterfaceDbu, kMaxInterfaceDbu, dbu);
}

// Accepts 1, 0, true or false in any case, around whitespace; a missing key reads as empty text
// and, like any other word, gives the fallback.
bool readBool (const juce::StringPairArray& values, const char* key, bool fallback)
{
    const auto text = values.getValue (key, {}).trim();
    if (text == "1" || text.equalsIgnoreCase ("true"))
        return true;
    if (text == "0" || text.equalsIgnoreCase ("false"))
        return false;
    return fallback;
}

std::optional<double> readNumber (const juce::StringPairArray& values, const char* key)
{
    const auto text = values.getValue (key, {}).trim();
    // Empty text would read as 0 with nothing left over, so text without a digit is refused first.
    if (! text.containsAnyOf ("0123456789"))
        return std::nullopt;
    auto p = text.getCharPointer();
    const double value = juce::CharacterFunctions::readDoubleValue (p);
    // The whole text must be the number: "12 dB" leaves " dB" unread and is refused, as is a
    // result that is not finite.
    if (! p.isEmpty() || ! std::isfinite (value))
        return std::nullopt;
    return value;
}
} // namespace

SharedSettings& SharedSettings::getInstance()
{
    static SharedSettings instance;
    return instance;
}

SharedSettings::SharedSettings()
{
    // Named after the file, so tests with their own folder never wait for each other.
    const auto path = getSettingsFile().getFullPathName();
    fileLock = std::make_unique<juce::InterProcessLock> ("Ferrovane Audio NAM settings "
                                                         + juce::String::toHexString (path.hashCode64()));
}

SharedSettings::~SharedSettings() = default;

juce::File SharedSettings::getSettingsFile()
{
    return vorn::getSettingsFolder().getChildFile (kFileName);
}

// loaded is set before reading, so a file that fails to read still counts as loaded: the defaults
// stand and later getters do not retry.
void SharedSettings::ensureLoaded()
{
    if (loaded)
        return;
    loaded = true;
    readFromDisk();
    applyValues();
}

void SharedSettings::readFromDisk()
{
    const auto f = getSettingsFile();
    fileTime = lastWriteTime (f);
    values.clear();

    const auto text = vorn::readSettingsText (f, kMaxFileBytes);
    if (! text.has_value() || ! vorn::isPlainShallowXml (*text))
        return;

    const auto xml = juce::parseXML (*text);
    if (xml == nullptr || ! xml->hasTagName (kRootTag))
        return;

    // A VALUE with a child element is kept as that element's single-line XML text, otherwise as
    // its val attribute; a repeated name keeps the last one.
    for (auto* e : xml->getChildWithTagNameIterator (kValueTag))
    {
        const auto name = e->getStringAttribute ("name");
        if (name.isEmpty())
            continue;
        if (auto* child = e->getFirstChildElement())
            values.set (name, child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
        else
            values.set (name, e->getStringAttribute ("val"));
    }
}

void SharedSettings::applyValues()
{
    calibrateInput = readBool (values, "calibrateInput", false);
    // An unreadable number gives 12, and a readable one is clamped: "100" becomes 30.
    interfaceDbu = clampInterfaceDbu (readNumber (values, "interfaceDbu").value_or (kDefaultInterfaceDbu));
    lastFolder = values.getValue ("lastFolder", {});

    publishedCalibrateInput.exchange (calibrateInput);
    publishedInterfaceDbu.exchange ((float) interfaceDbu);
}

// Runs under the instance's lock. When the inter-process lock is not had within the timeout, the
// change is kept in memory and published, but the file is neither re-read nor written.
void SharedSettings::change (const juce::String& key, const juce::String& value)
{
    ensureLoaded();

    // Another process may have changed other keys since this one last looked.
    const bool locked = fileLock->enter (kLockTimeoutMs);
    if (locked)
        readFromDisk();

    // Published first: the audio thread follows the change even if the file can't be written.
    const bool fileHoldsIt = values.containsKey (key) && values[key] == value;
    values.set (key, value);
    applyValues();

    if (! locked)
        return;

    // A value the file already holds is not written again: the new write time would send
    // every other instance and process back to the disk for nothing.
    if (fileHoldsIt)
    {
        fileLock->exit();
        return;
    }

    const auto f = getSettingsFile();
    juce::XmlElement doc (kRootTag);
    // Every key is written, unknown ones included; text that parses as XML goes back as a child
    // element, as readFromDisk reads it, and other text such as "12" goes back as a val attribute.
    for (int i = 0; i < values.size(); ++i)
    {
        auto* e = doc.createNewChildElement (kValueTag);
        const auto name = values.getAllKeys()[i];
        const auto text = values.getAllValues()[i];
        e->setAttribute ("name", name);
        if (auto child = juce::parseXML (text))
            e->addChildElement (child.release());
        else
            e->setAttribute ("val", text);
    }

    f.getParentDirectory().createDirectory();
    doc.writeTo (f, {});
    // Recorded after this process's own write, so reloadIfChanged does not read it straight back.
    fileTime = lastWriteTime (f);
    fileLock->exit();
}

bool SharedSettings::getCalibrateInput()
{
    auto& s = getInstance();
    const juce::ScopedLock sl (s.lock);
    s.ensureLoaded();
    return s.calibrateInput;
}

void SharedSettings::setCalibrateInput (bool on)
{
    auto& s = getInstance();
    const juce::ScopedLock sl (s.lock);
    s.change ("calibrateInput", juce::var (on).toString());
}

double SharedSettings::getInterfaceDbu()
{
    auto& s = getInstance();
    const juce::ScopedLock sl (s.lock);
    s.ensureLoaded();
    return s.interfaceDbu;
}

void SharedSettings::setInterfaceDbu (double dbu)
{
    // NaN would pass through jlimit's comparisons unchanged, so it is dropped; infinities clamp to
    // -10 or 30.
    if (std::isnan (dbu))
        return;
    auto& s = getInstance();
    const juce::ScopedLock sl (s.lock);
    s.change ("interfaceDbu", juce::var (clampInterfaceDbu (dbu)).toString());
}

void SharedSettings::setLastFolder (const juce::String& folderPath)
{
    auto& s = getInstance();
    const juce::ScopedLock sl (s.lock);
    s.change ("lastFolder", folderPath);
}

juce::String SharedSettings::getLastFolder()
{
    auto& s = getInstance();
    const juce::ScopedLock sl (s.lock);
    s.ensureLoaded();
    return s.lastFolder;
}

juce::File SharedSettings::getBrowseFolder()
{
    auto& s = getInstance();
    const juce::ScopedLock sl (s.lock);
    s.ensureLoaded();

    // The stored folder comes from the file: it is used only as an absolute path to an existing
    // directory, otherwise the user's documents folder.
    if (s.lastFolder.isNotEmpty() && juce::File::isAbsolutePath (s.lastFolder) && juce::File (s.lastFolder).isDirectory())
        return juce::File (s.lastFolder);
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
}

// The first call only loads. A deleted file reads as time 0, differs from the recorded time and
// reloads as the defaults.
void SharedSettings::reloadIfChanged()
{
    auto& s = getInstance();
    const juce::ScopedLock sl (s.lock);
    if (! s.loaded)
    {
        s.ensureLoaded();
        return;
    }

    if (lastWriteTime (getSettingsFile()) != s.fileTime)
    {
        s.readFromDisk();
        s.applyValues();
    }
}

// Example: interface at 12 dBu and a capture recorded at 4 dBu give +8 dB; a capture recorded at
// -40 dBu would give 52, which is clamped to 40. Calibration off or no recorded level gives 0.
float calibrationOffsetDb (bool calibrate, float interfaceDbu, const std::optional<double>& inputLevelDbu)
{
    if (! calibrate || ! inputLevelDbu.has_value())
        return 0.0f;
    const float offset = interfaceDbu - (float) *inputLevelDbu;
    if (std::isnan (offset))
        return 0.0f;
    return juce::jlimit (-kMaxCalibrationOffsetDb, kMaxCalibrationOffsetDb, offset);
}

float getCalibrationOffsetDb (const CaptureInfo& info)
{
    return calibrationOffsetDb (publishedCalibrateInput.load(), publishedInterfaceDbu.load(), info.inputLevelDbu);
}
