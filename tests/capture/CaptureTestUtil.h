#pragma once

#include "capture/Capture.h"
#include "capture/CaptureSlot.h"
#include "nam_fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>

// Helpers shared by the capture host tests.
namespace vorn::capturetest
{
using json = nlohmann::json;

// Keeps the shared "NAM" settings file out of the user's folder: every capture test
// program points it at a fresh temporary folder before anything opens it.
inline juce::File settingsFolder()
{
    static const juce::File folder = []
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("vorn-capture-settings-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        f.createDirectory();
        ::setenv ("VORN_SETTINGS_FOLDER", f.getFullPathName().toRawUTF8(), 1);
        return f;
    }();
    return folder;
}

// Set before any test runs, and so before the shared settings are first opened.
inline const juce::File testSettingsFolder = settingsFolder();

// Every change is saved at once, so nothing is written after the tests; the folder goes.
struct SettingsFolderCleanup : ::testing::Environment
{
    void TearDown() override { testSettingsFolder.deleteRecursively(); }
};
inline const auto* const settingsCleanup = ::testing::AddGlobalTestEnvironment (new SettingsFolderCleanup);

// A temporary folder removed when the test ends.
struct TempFolder
{
    TempFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("vorn-capture-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())))
    {
        folder.createDirectory();
    }
    ~TempFolder() { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    juce::File folder;
};

// A Linear capture that multiplies its input by `gain`; no "sample_rate" key when
// `sampleRate` is not positive (the model then neither knows nor adapts its rate).
inline json gainCaptureJson (float gain, double sampleRate = -1.0, const json& metadata = json())
{
    auto doc = vorn::namfix::model_file ("Linear", vorn::namfix::linear_config (1, false), { gain }, sampleRate > 0.0 ? sampleRate : 48000.0, metadata);
    if (sampleRate <= 0.0)
        doc.erase ("sample_rate");
    return doc;
}

inline juce::String toText (const json& doc)
{
    return juce::String::fromUTF8 (doc.dump().c_str());
}

inline juce::File writeCapture (const juce::File& file, const json& doc)
{
    file.replaceWithText (toText (doc));
    return file;
}

// An identity model that counts its destructions, for following captures through the engine.
struct CountingModel final : nam::DSP
{
    explicit CountingModel (std::atomic<int>& deaths, double gain = 1.0) : nam::DSP (1, 1, -1.0), deaths (deaths), gain (gain) {}
    ~CountingModel() override { ++deaths; }

    void Process (double** input, double** output, int frames) override
    {
        for (int i = 0; i < frames; ++i)
            output[0][i] = input[0][i] * gain;
    }

    std::atomic<int>& deaths;
    double gain;
};

inline std::unique_ptr<Capture> countedCapture (std::atomic<int>& deaths, double gain = 1.0, double hostRate = 48000.0,
                                                double processingRate = 48000.0, double loudness = -18.0)
{
    auto capture = std::make_unique<Capture>();
    capture->model = std::make_unique<CountingModel> (deaths, gain);
    capture->hostRate = hostRate;
    capture->processingRate = processingRate;
    capture->sampleRate = processingRate;
    capture->resample = std::abs (processingRate - hostRate) >= 1.0;
    capture->loudness = loudness;
    capture->model->Reset (processingRate, 512);
    return capture;
}
// Polls the slot the way the processor's timer does until the load has ended.
inline void waitForLoad (CaptureSlot& slot)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    do
    {
        slot.poll();
        if (! slot.isLoading())
            return;
        juce::Thread::sleep (5);
    } while (juce::Time::getMillisecondCounter() < deadline);
    FAIL() << "the load never finished";
}
} // namespace vorn::capturetest
