#pragma once

#include "capture/Capture.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

// Copies of two shared settings for the audio thread, which never takes the lock.
extern std::atomic<bool> publishedCalibrateInput;
extern std::atomic<float> publishedInterfaceDbu;

// The capture settings that belong to the computer rather than to a project, shared by
// every instance in the process and, through the "NAM.settings" file in the settings
// folder (vorn::getSettingsFolder), by other processes.
//
// The file is XML in JUCE's properties-file form. It comes from outside: a file that is
// not well-formed UTF-8 or XML reads as the defaults, and a value that is not of its
// type reads as that value's default. Every change re-reads the file and writes it back
// under an inter-process lock, so two processes never undo each other's changes.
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

    // Settings files larger than this are not read (the real one is a few hundred bytes).
    static constexpr juce::int64 kMaxFileBytes = 64 * 1024;

    ~SharedSettings();

private:
    SharedSettings();

    void ensureLoaded();
    void readFromDisk();
    void applyValues();
    void change (const juce::String& key, const juce::String& value);

    juce::CriticalSection lock;
    bool loaded = false;
    juce::StringPairArray values { false }; // every key of the file, unknown ones kept
    juce::int64 fileTime = 0;
    bool calibrateInput = false;
    double interfaceDbu = 12.0;
    juce::String lastFolder;
    std::unique_ptr<juce::InterProcessLock> fileLock;
};

// The input calibration offset of a capture in dB, as the engine applies it.
float getCalibrationOffsetDb (const CaptureInfo& info);

// Calibration shifts a capture's input by at most this much either way, in dB: the
// interface level is kept within -10..30 dBu, and a recorded level beyond that range is
// not one the offset can meaningfully follow.
constexpr float kMaxCalibrationOffsetDb = 40.0f;
float calibrationOffsetDb (bool calibrate, float interfaceDbu, const std::optional<double>& inputLevelDbu);
