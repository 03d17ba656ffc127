#pragma once

#include "capture/Capture.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <memory>

// Copies of two shared settings for the audio thread, which never takes the lock.
extern std::atomic<bool> publishedCalibrateInput;
extern std::atomic<float> publishedInterfaceDbu;

// The capture settings that belong to the computer rather than to a project, shared by
// every instance in the process and, through the "NAM" settings file, by other processes.
//
// The file lives in the user's application-data folder "Ferrovane Audio"; the
// environment variable VORN_SETTINGS_FOLDER names another folder (tests use it so that
// they never touch the user's own settings).
class SharedSettings
{
public:
    static SharedSettings& getInstance();

    static bool getCalibrateInput();
    static void setCalibrateInput (bool on);
    static double getInterfaceDbu();
    static void setInterfaceDbu (double dbu);
    static void setLastFolder (const juce::String& folderPath);
    static juce::String getLastFolder();
    static juce::File getBrowseFolder();

    // Re-reads the file when another process has written it since it was last read or
    // written here.
    static void reloadIfChanged();

    // The settings file this process uses.
    static juce::File getSettingsFile();

    ~SharedSettings();

private:
    SharedSettings() = default;

    juce::PropertiesFile& getFile();
    void load();
    void save();

    juce::CriticalSection lock;
    std::unique_ptr<juce::PropertiesFile> file;
    juce::int64 fileTime = 0;
    bool calibrateInput = false;
    double interfaceDbu = 12.0;
    juce::String lastFolder;
};

// The input calibration offset of a capture in dB, as the engine applies it.
float getCalibrationOffsetDb (const CaptureInfo& info);

// Calibration shifts a capture's input by at most this much either way, in dB: the
// interface level is kept within -10..30 dBu, and a recorded level beyond that range is
// not one the offset can meaningfully follow.
constexpr float kMaxCalibrationOffsetDb = 40.0f;
float calibrationOffsetDb (bool calibrate, float interfaceDbu, const std::optional<double>& inputLevelDbu);
