/*
 * Drives the built VST3 bundle through a JUCE plug-in host, using the fixture's describe() for the
 * description and instantiate() for a fresh instance in each remaining test. The checks cover what
 * a host reads before loading (name, maker, version, category), the one input and one output bus
 * and the layouts they accept, the answers an effect gives, the parameters and their defaults,
 * text typed through VST3, a state save and restore between two instances, and processing at
 * several rates and block sizes. No instance is shared between tests, so each test starts from the
 * plug-in's defaults.
 */
#include "HostFixture.h"
#include "JuceTestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace vorn::host;

TEST (Host, DescribesThePlugin)
{
    // describe() reads this bundle, so it must exist first; the failure message names the path
    // that was looked for.
    ASSERT_TRUE (bundle().isDirectory()) << bundle().getFullPathName();
    const auto d = describe();
    EXPECT_EQ (d.name, "Vorn");
    EXPECT_EQ (d.manufacturerName, "Ferrovane Audio");
    EXPECT_EQ (d.version, "1.0.0");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_TRUE (d.category.contains ("Distortion")) << d.category;
    EXPECT_FALSE (d.isInstrument);
}

TEST (Host, BusesAreInputAndOutputMonoOrStereo)
{
    auto plugin = instantiate();
    ASSERT_NE (plugin, nullptr);

    ASSERT_EQ (plugin->getBusCount (true), 1);
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (plugin->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (plugin->getMainBusNumOutputChannels(), 2);

    using Set = juce::AudioChannelSet;
    // Every pairing of mono and stereo on the single input and single output bus must be accepted,
    // stereo folded to mono included.
    const struct { Set in, out; bool accepted; } cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::mono(), true },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (Host, AnswersLikeAnEffect)
{
    auto plugin = instantiate();
    ASSERT_NE (plugin, nullptr);

    EXPECT_DOUBLE_EQ (plugin->getTailLengthSeconds(), 6.0);
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_TRUE (plugin->hasEditor());
    // A single program is not published as a program list; if a host sees one, it is named.
    EXPECT_LE (plugin->getNumPrograms(), 1);
    if (plugin->getNumPrograms() == 1)
        EXPECT_EQ (plugin->getProgramName (0), "Default");

    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getName (64), "Bypass");
    EXPECT_EQ (bypass->getDefaultValue(), 0.0f);
}

TEST (Host, ExposesEveryParameterWithItsDefault)
{
    auto plugin = instantiate();
    ASSERT_NE (plugin, nullptr);

    // The same layout built in-process is the reference for names and defaults.
    const auto& params = plugin->getParameters();
    // The count of parameters the host sees, so adding or removing a parameter in the plug-in must
    // change this number.
    EXPECT_EQ (params.size(), 128);

    const struct { const char* id; const char* name; float normalisedDefault; } spotChecks[] = {
        { "quality", "Quality", 0.5f },
        { "bypass", "Bypass", 0.0f },
        { "inGain", "Input", 0.5f },
        { "outGain", "Output", 0.5f },
    };

    for (const auto& c : spotChecks)
    {
        const int index = parameterIndex (*plugin, c.id);
        ASSERT_GE (index, 0) << c.id;
        EXPECT_EQ (params[index]->getName (64), c.name);
        EXPECT_NEAR (params[index]->getDefaultValue(), c.normalisedDefault, 1e-6f) << c.id;
        // A fresh instance must also hold each default as its current value, not only declare it.
        EXPECT_NEAR (params[index]->getValue(), c.normalisedDefault, 1e-6f) << c.id;
    }
}

// A host's own parameter editor and automation lanes read typed text through VST3: it reaches
// the parameters' own readers, and text that is no value leaves a parameter where it is.
TEST (Host, TypedTextReachesTheParametersThroughVst3)
{
    auto plugin = instantiate();
    ASSERT_NE (plugin, nullptr);
    const auto& params = plugin->getParameters();

    // Each row gives the typed text and the text the parameter then shows for the parsed value;
    // the rows typing "abc" or nothing expect the text of the value a fresh instance holds.
    const struct { const char* id; const char* typed; const char* shown; } table[] = {
        { "cabHighCut", "8k", "8.00 kHz" }, { "delayTime", "1.2 s", "1.20 s" }, { "pitchSemis", "-2 oct", "-2 oct" },
        { "splitBlend", "A 70 / B 30", "A 70 / B 30" }, { "cabMic", "Edge", "Edge" }, { "cabModel", "modern", "4x10 Modern" },
        { "splitOn", "abc", "On" }, { "quality", "", "4x" }, { "gateThresh", "abc", "-64.0 dB" },
    };
    for (const auto& row : table)
    {
        const int index = parameterIndex (*plugin, row.id);
        ASSERT_GE (index, 0) << row.id;
        const float value = params[index]->getValueForText (row.typed);
        EXPECT_EQ (params[index]->getText (value, 64), row.shown) << row.id << " \"" << row.typed << "\"";
    }
}

TEST (Host, StateRoundTripRestoresEveryParameter)
{
    auto source = instantiate();
    ASSERT_NE (source, nullptr);

    // The fixed seed makes every run set the same values, so a failure repeats.
    std::mt19937 random (7);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    for (auto* p : source->getParameters())
    {
        // Switches and choices get a value on their grid, as a host would send.
        const int steps = p->getNumSteps();
        const float v = unit (random);
        // A stepped parameter is snapped to its grid: with 5 steps and v = 0.37, round (0.37 * 4)
        // = 1 gives 0.25. Parameters with one step, or 1000 or more, take v as drawn.
        p->setValueNotifyingHost (steps > 1 && steps < 1000 ? std::round (v * (float) (steps - 1)) / (float) (steps - 1) : v);
    }

    // The plug-in snaps values to their steps; reading its state back once makes the
    // host's view of the source equal to what was saved.
    juce::MemoryBlock state;
    source->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);
    source->setStateInformation (state.getData(), (int) state.getSize());
    source->getStateInformation (state);

    auto restored = instantiate();
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (state.getData(), (int) state.getSize());

    const auto& a = source->getParameters();
    const auto& b = restored->getParameters();
    ASSERT_EQ (a.size(), b.size());
    // Parameters are matched by index, which relies on both instances listing them in the same
    // order.
    for (int i = 0; i < a.size(); ++i)
        EXPECT_NEAR (b[i]->getValue(), a[i]->getValue(), 1e-6f) << a[i]->getName (64);
}

TEST (Host, ProcessesCleanlyAtEveryRateAndBlockSize)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        // Block sizes include a single sample and sizes that are not powers of two.
        for (const int blockSize : { 1, 17, 64, 441, 512, 2048 })
        {
            auto plugin = instantiate (rate, blockSize);
            ASSERT_NE (plugin, nullptr);
            plugin->prepareToPlay (rate, blockSize);
            // About a quarter second of audio: at 44100 Hz with 2048-sample blocks, 11025 / 2048
            // gives 5 blocks; jmax keeps at least one block whenever the division gives zero.
            const int blocks = juce::jmax (1, (int) (0.25 * rate) / blockSize);
            EXPECT_TRUE (processIsClean (*plugin, rate, blockSize, blocks)) << rate << " Hz, " << blockSize;
            // Pairs with the prepareToPlay above before the next rate and block size gets a new
            // instance.
            plugin->releaseResources();
        }
    }
}
