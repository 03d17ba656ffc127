/*
 * Tests that a plug-in state naming a capture file plays that capture, and that the state embeds
 * the capture so that an instance on a computer without the file plays it and saves it back
 * unchanged; a second test runs each model family through such a state. A temporary settings
 * folder is made and exported before any test runs, and a global gtest environment deletes it
 * after all tests. outputLevel measures a steady-state level, so each test compares wet against
 * dry as a ratio or a difference.
 */
#include "HostFixture.h"
#include "nam_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace vorn::host;

namespace
{
// The plug-in writes the shared "NAM" settings when it installs a capture; this test
// program points them at a temporary folder before any instance exists.
const juce::File settingsFolder = []
{
    // Runs during static initialisation, before any test creates an instance; the random 64-bit
    // hex suffix keeps separate runs apart, and setenv with overwrite 1 replaces any value already
    // set.
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("vorn-host-settings-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    folder.createDirectory();
    ::setenv ("VORN_SETTINGS_FOLDER", folder.getFullPathName().toRawUTF8(), 1);
    return folder;
}();

struct SettingsFolderCleanup : ::testing::Environment
{
    // Runs once after every test has finished, so both tests share the one folder.
    void TearDown() override { settingsFolder.deleteRecursively(); }
};
// gtest takes ownership of the environment; the pointer is kept only so the call runs at static
// initialisation.
const auto* const settingsCleanup = ::testing::AddGlobalTestEnvironment (new SettingsFolderCleanup);

// A capture that halves its input.
const char* const halfGainCapture =
    R"({"version":"0.5.4","architecture":"Linear","config":{"receptive_field":1,"bias":false},"weights":[0.5],)"
    R"("metadata":{"name":"Half","gear_type":"amp"}})";

// RMS of the left output for a 110 Hz sine, after the capture's crossfade and the rig's fades.
double outputLevel (juce::AudioPluginInstance& plugin)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    double sum = 0.0;
    int counted = 0, t = 0;
    // 60 blocks of 512 samples are 0.64 s at 48 kHz, and t carries on across blocks so the sine
    // stays continuous; only blocks 30 to 59 are summed, skipping the first 0.32 s.
    for (int b = 0; b < 60; ++b)
    {
        for (int i = 0; i < 512; ++i, ++t)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * t / 48000.0));
        plugin.processBlock (buffer, midi);
        if (b >= 30)
            for (int i = 0; i < 512; ++i, ++counted)
                sum += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
    }
    // counted is always 30 × 512 = 15360, so the division never sees zero.
    return std::sqrt (sum / counted);
}
} // namespace

TEST (HostCapture, StateNamingACaptureFilePlaysItAndTheEmbeddedCaptureSurvivesARoundTrip)
{
    // A sibling of the settings folder, so deleting it leaves the settings alone.
    const auto folder = settingsFolder.getSiblingFile ("vorn-host-capture-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    folder.createDirectory();
    const auto file = folder.getChildFile ("Half Amp.nam");
    ASSERT_TRUE (file.replaceWithText (halfGainCapture));

    auto plugin = instantiate (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);

    auto tree = pluginTree (*plugin);
    ASSERT_TRUE (tree.isValid());
    // The chain holds only the nam block, so the capture alone changes the level.
    tree.setProperty ("chain", "pre=nam;a=;b=;post=", nullptr);
    setParameterInTree (tree, "namOn", 1.0f);
    // With normalisation off, the level ratio shows the capture's single weight of 0.5.
    setParameterInTree (tree, "namNormalise", 0.0f);
    ASSERT_TRUE (restorePluginTree (*plugin, tree));
    const double withoutCapture = outputLevel (*plugin);
    ASSERT_GT (withoutCapture, 0.01);

    tree.setProperty ("namPath", file.getFullPathName(), nullptr);
    ASSERT_TRUE (restorePluginTree (*plugin, tree));
    // The Linear capture with receptive field 1 and weight 0.5 halves every sample, so the ratio
    // to the dry level is 0.5.
    EXPECT_NEAR (outputLevel (*plugin) / withoutCapture, 0.5, 0.01);

    const auto saved = pluginTree (*plugin);
    EXPECT_EQ (saved.getProperty ("namPath").toString(), file.getFullPathName());
    EXPECT_EQ (saved.getProperty ("namName").toString(), "Half Amp");
    EXPECT_TRUE (saved.getProperty ("namData").toString().isNotEmpty());
    EXPECT_TRUE (saved.hasProperty ("namLoudness"));
    // The first instance is destroyed before the file is deleted.
    plugin.reset();

    // Another instance on a computer without the file: the embedded capture plays and
    // saves back unchanged.
    ASSERT_TRUE (folder.deleteRecursively());
    auto other = instantiate (48000.0, 512);
    ASSERT_NE (other, nullptr);
    other->prepareToPlay (48000.0, 512);
    // The file is gone, so the capture can only come from the saved namData.
    ASSERT_TRUE (restorePluginTree (*other, saved));
    EXPECT_NEAR (outputLevel (*other) / withoutCapture, 0.5, 0.01);

    const auto again = pluginTree (*other);
    for (auto* key : { "namPath", "namName", "namData", "namLoudness" })
        EXPECT_EQ (again.getProperty (key).toString(), saved.getProperty (key).toString()) << key;
}

// Every model family reaches the audio through a state that names its file: the capture
// loads, the output is finite, audible and not the dry signal.
TEST (HostCapture, EveryModelFamilyPlaysThroughAState)
{
    namespace fx = vorn::namfix;
    const struct { const char* name; fx::json model; } captures[] = {
        { "LSTM", fx::random_model ("LSTM", fx::lstm_config (1, 16), 3) },
        { "Linear at 44.1 kHz", fx::random_model ("Linear", fx::linear_config (2048, true), 4, 44100.0) },
        { "ConvNet", fx::random_model ("ConvNet", fx::convnet_config (8, { 1, 2, 4 }), 5) },
        { "WaveNet", fx::random_model ("WaveNet", fx::a2_config (3), 6) },
    };

    const auto folder = settingsFolder.getSiblingFile ("vorn-host-families-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    folder.createDirectory();

    auto plugin = instantiate (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);

    auto tree = pluginTree (*plugin);
    ASSERT_TRUE (tree.isValid());
    tree.setProperty ("chain", "pre=nam;a=;b=;post=", nullptr);
    setParameterInTree (tree, "namOn", 1.0f);
    ASSERT_TRUE (restorePluginTree (*plugin, tree));
    // A dry reference: the block is on but no capture is loaded yet.
    const double dry = outputLevel (*plugin);

    for (const auto& c : captures)
    {
        // Dots become underscores, so "Linear at 44.1 kHz" becomes "Linear at 44_1 kHz.nam" with
        // one dot, before the extension.
        const auto file = folder.getChildFile (juce::String (c.name).replaceCharacter ('.', '_') + ".nam");
        ASSERT_TRUE (file.replaceWithText (c.model.dump()));
        tree.setProperty ("namPath", file.getFullPathName(), nullptr);
        ASSERT_TRUE (restorePluginTree (*plugin, tree));
        EXPECT_EQ (pluginTree (*plugin).getProperty ("namPath").toString(), file.getFullPathName()) << c.name;

        EXPECT_TRUE (processIsClean (*plugin, 48000.0, 512, 40)) << c.name;
        const double level = outputLevel (*plugin);
        EXPECT_GT (level, 1e-4) << c.name;
        // Audible is not enough: the level must also differ from the dry signal's.
        EXPECT_GT (std::abs (level - dry), 1e-4) << c.name;
    }

    folder.deleteRecursively();
}
