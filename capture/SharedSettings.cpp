#include "capture/SharedSettings.h"

#include "capture/OutsideText.h"
#include "capture/SettingsFolder.h"

#include <cmath>
#include <cstring>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

std::atomic<bool> publishedCalibrateInput { false };
std::atomic<float> publishedInterfaceDbu { 12.0f };

namespace
{
constexpr double kMinInterfaceDbu = -10.0;
constexpr double kMaxInterfaceDbu = 30.0;
constexpr double kDefaultInterfaceDbu = 12.0;
constexpr int kLockTimeoutMs = 500;   // a change never waits longer for another process
constexpr int kMaxXmlDepth = 16;      // the file is flat; JUCE's parser recurses per level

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

bool isRegularFile (const juce::File& f)
{
   #if JUCE_WINDOWS
    return f.existsAsFile();
   #else
    struct stat info {};
    return ::stat (f.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
   #endif
}

// The settings file holds a few elements one level deep. Text with a document type
// declaration, or nested deeper than any settings file is, is not handed to the parser.
bool isPlainShallowXml (const juce::String& text)
{
    const char* p = text.toRawUTF8();
    int depth = 0;
    while (*p != 0)
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }
        if (std::strncmp (p, "<!--", 4) == 0 || std::strncmp (p, "<![CDATA[", 9) == 0)
        {
            const bool comment = p[2] == '-';
            p = std::strstr (p + 4, comment ? "-->" : "]]>");
            if (p == nullptr)
                return true; // unterminated: the parser refuses it
            p += 3;
            continue;
        }
        if (p[1] == '!')
            return false;
        if (p[1] == '?' || p[1] == '/')
        {
            depth -= p[1] == '/' ? 1 : 0;
            p = std::strchr (p, '>');
            if (p == nullptr)
                return true;
            ++p;
            continue;
        }

        // An opening tag; '>' inside a quoted attribute value does not end it.
        char quote = 0, previous = 0;
        for (++p; *p != 0 && (quote != 0 || *p != '>'); ++p)
        {
            if (quote != 0)
                quote = *p == quote ? 0 : quote;
            else if (*p == '"' || *p == '\'')
                quote = *p;
            previous = *p;
        }
        if (*p == 0)
            return true;
        if (previous != '/' && ++depth > kMaxXmlDepth)
            return false;
        ++p;
    }
    return true;
}

// The file's text, or nothing when it is absent, too big, unreadable or not UTF-8.
std::optional<juce::String> readSettingsText (const juce::File& f)
{
    if (! isRegularFile (f) || f.getSize() > SharedSettings::kMaxFileBytes)
        return std::nullopt;

    juce::FileInputStream in (f);
    if (! in.openedOk())
        return std::nullopt;
    juce::MemoryBlock bytes;
    if (in.readIntoMemoryBlock (bytes, SharedSettings::kMaxFileBytes + 1) > (size_t) SharedSettings::kMaxFileBytes)
        return std::nullopt;

    const auto* data = static_cast<const char*> (bytes.getData());
    size_t size = bytes.getSize();
    if (size >= 3 && std::memcmp (data, "\xef\xbb\xbf", 3) == 0)
    {
        data += 3;
        size -= 3;
    }
    return vorn::textFromOutside (data, size);
}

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
    if (! text.containsAnyOf ("0123456789"))
        return std::nullopt;
    auto p = text.getCharPointer();
    const double value = juce::CharacterFunctions::readDoubleValue (p);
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

    const auto text = readSettingsText (f);
    if (! text.has_value() || ! isPlainShallowXml (*text))
        return;

    const auto xml = juce::parseXML (*text);
    if (xml == nullptr || ! xml->hasTagName (kRootTag))
        return;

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
    interfaceDbu = clampInterfaceDbu (readNumber (values, "interfaceDbu").value_or (kDefaultInterfaceDbu));
    lastFolder = values.getValue ("lastFolder", {});

    publishedCalibrateInput.exchange (calibrateInput);
    publishedInterfaceDbu.exchange ((float) interfaceDbu);
}

void SharedSettings::change (const juce::String& key, const juce::String& value)
{
    ensureLoaded();

    // Another process may have changed other keys since this one last looked.
    const bool locked = fileLock->enter (kLockTimeoutMs);
    if (locked)
        readFromDisk();

    // Published first: the audio thread follows the change even if the file can't be written.
    values.set (key, value);
    applyValues();

    if (! locked)
        return;

    const auto f = getSettingsFile();
    juce::XmlElement doc (kRootTag);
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

    if (s.lastFolder.isNotEmpty() && juce::File::isAbsolutePath (s.lastFolder) && juce::File (s.lastFolder).isDirectory())
        return juce::File (s.lastFolder);
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
}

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
