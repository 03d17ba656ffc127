#include "capture/SharedSettings.h"

std::atomic<bool> publishedCalibrateInput { false };
std::atomic<float> publishedInterfaceDbu { 12.0f };

namespace
{
constexpr double kMinInterfaceDbu = -10.0;
constexpr double kMaxInterfaceDbu = 30.0;

juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "NAM";
    options.filenameSuffix = ".settings";
    options.folderName = "Ferrovane Audio";
    options.osxLibrarySubFolder = "Application Support";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = 0;
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    return options;
}

juce::int64 lastWriteTime (const juce::File& f)
{
    return f.existsAsFile() ? f.getLastModificationTime().toMilliseconds() : 0;
}

double clampInterfaceDbu (double dbu)
{
    return juce::jlimit (kMinInterfaceDbu, kMaxInterfaceDbu, dbu);
}
} // namespace

SharedSettings& SharedSettings::getInstance()
{
    static SharedSettings instance;
    return instance;
}

SharedSettings::~SharedSettings() = default;

juce::File SharedSettings::getSettingsFile()
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("VORN_SETTINGS_FOLDER", {});
    if (folder.isNotEmpty() && juce::File::isAbsolutePath (folder))
        return juce::File (folder).getChildFile ("NAM.settings");
    return settingsOptions().getDefaultFile();
}

juce::PropertiesFile& SharedSettings::getFile()
{
    if (file == nullptr)
    {
        file = std::make_unique<juce::PropertiesFile> (getSettingsFile(), settingsOptions());
        load();
    }
    return *file;
}

void SharedSettings::load()
{
    calibrateInput = file->getBoolValue ("calibrateInput", false);
    interfaceDbu = clampInterfaceDbu (file->getDoubleValue ("interfaceDbu", 12.0));
    if (! std::isfinite (interfaceDbu))
        interfaceDbu = 12.0;
    lastFolder = file->getValue ("lastFolder", {});
    fileTime = lastWriteTime (file->getFile());

    publishedCalibrateInput.exchange (calibrateInput);
    publishedInterfaceDbu.exchange ((float) interfaceDbu);
}

void SharedSettings::save()
{
    // Published first: the audio thread follows the change even if the file can't be written.
    publishedCalibrateInput.exchange (calibrateInput);
    publishedInterfaceDbu.exchange ((float) interfaceDbu);

    file->setValue ("calibrateInput", calibrateInput);
    file->setValue ("interfaceDbu", interfaceDbu);
    file->setValue ("lastFolder", lastFolder);
    if (file->needsToBeSaved())
        file->save();

    fileTime = lastWriteTime (file->getFile());
}

bool SharedSettings::getCalibrateInput()
{
    auto& s = getInstance();
    const juce::ScopedLock sl (s.lock);
    s.getFile();
    return s.calibrateInput;
}

void SharedSettings::setCalibrateInput (bool on)
{
    auto& s = getInstance();
    const juce::ScopedLock sl (s.lock);
    s.getFile();
    s.calibrateInput = on;
    s.save();
}

double SharedSettings::getInterfaceDbu()
{
    auto& s = getInstance();
    const juce::ScopedLock sl (s.lock);
    s.getFile();
    return s.interfaceDbu;
}

void SharedSettings::setInterfaceDbu (double dbu)
{
    auto& s = getInstance();
    const juce::ScopedLock sl (s.lock);
    s.getFile();
    if (std::isnan (dbu))
        return;
    s.interfaceDbu = clampInterfaceDbu (dbu);
    s.save();
}

void SharedSettings::setLastFolder (const juce::String& folderPath)
{
    auto& s = getInstance();
    const juce::ScopedLock sl (s.lock);
    s.getFile();
    s.lastFolder = folderPath;
    s.save();
}

juce::String SharedSettings::getLastFolder()
{
    auto& s = getInstance();
    const juce::ScopedLock sl (s.lock);
    s.getFile();
    return s.lastFolder;
}

juce::File SharedSettings::getBrowseFolder()
{
    auto& s = getInstance();
    const juce::ScopedLock sl (s.lock);
    s.getFile();

    if (s.lastFolder.isNotEmpty() && juce::File::isAbsolutePath (s.lastFolder) && juce::File (s.lastFolder).isDirectory())
        return juce::File (s.lastFolder);
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
}

void SharedSettings::reloadIfChanged()
{
    auto& s = getInstance();
    const juce::ScopedLock sl (s.lock);
    auto& f = s.getFile();

    if (lastWriteTime (f.getFile()) != s.fileTime)
    {
        f.reload();
        s.load();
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
