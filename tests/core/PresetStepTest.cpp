// A preset step never waits for the audio thread: the call asks for silence and returns, and
// the processor's timer applies the preset once the audio has ramped out, or at once when no
// audio runs. Quick steps collapse to the last one; a save during a step holds the chosen
// preset, and a restore cancels it.

#include "JuceTestEnvironment.h"
#include "MessageQueue.h"
#include "PresetIndex.h"
#include "core/FactoryPresets.h"
#include "core/ZephraneProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

using vorn::test::presetIndex;

float raw (ZephraneProcessor& p, const juce::String& id)
{
    return p.apvts.getRawParameterValue (id)->load();
}

// A host's audio, run on the test's own thread between the messages it delivers: a 110 Hz
// sine in, the level of the last block out.
struct Audio
{
    explicit Audio (ZephraneProcessor& processor) : p (processor) { p.prepareToPlay (rate, blockSize); }

    float blocks (int count)
    {
        for (int b = 0; b < count; ++b)
        {
            for (int i = 0; i < blockSize; ++i, ++sample)
            {
                const auto x = (float) (0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * (double) sample / rate));
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }
            p.processBlock (buffer, midi);
            level = buffer.getRMSLevel (0, 0, blockSize);
        }
        return level;
    }

    // Audio and the message loop run on until the preset waiting is applied; false when
    // it never is.
    bool untilApplied()
    {
        for (int round = 0; round < 2000 && p.hasPendingPreset(); ++round)
        {
            blocks (1);
            vorn::test::dispatchPendingMessages();
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
        return ! p.hasPendingPreset();
    }

    ZephraneProcessor& p;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
    std::int64_t sample = 0;
    float level = 0.0f;
};

// Every preset applied: each writes its index into the state tree's "preset" property.
struct AppliedPresets final : juce::ValueTree::Listener
{
    explicit AppliedPresets (ZephraneProcessor& processor) : p (processor) { p.apvts.state.addListener (this); }
    ~AppliedPresets() override { p.apvts.state.removeListener (this); }

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override
    {
        if (tree == p.apvts.state && property.toString() == "preset")
            seen.push_back ((int) tree.getProperty (property));
    }

    ZephraneProcessor& p;
    std::vector<int> seen;
};

juce::MemoryBlock save (ZephraneProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}
} // namespace

TEST (PresetStep, ReturnsAtOnceWhileAudioRunsAndTheLastStepIsAppliedAtSilence)
{
    ZephraneProcessor p;
    Audio audio (p);
    audio.blocks (20);
    AppliedPresets applied (p);

    // The audio runs on this very thread: a step that waited for it would never see it ramp out.
    const int dub = presetIndex ("Dub Echo"), slap = presetIndex ("Hi-Fi Slap");
    p.loadPreset (dub);
    p.loadPreset (slap);
    EXPECT_TRUE (p.hasPendingPreset());
    EXPECT_EQ (p.getChosenPreset(), slap);
    EXPECT_EQ (p.currentPreset.load(), 0);
    EXPECT_EQ (raw (p, ParamIDs::outGain), 0.0f) << "nothing applied yet";

    ASSERT_TRUE (audio.untilApplied());
    EXPECT_EQ (p.currentPreset.load(), slap);
    EXPECT_EQ (applied.seen, std::vector<int> { slap }) << "the first step collapsed into the second";
    EXPECT_FLOAT_EQ (raw (p, ParamIDs::outGain), 4.3f);
    EXPECT_EQ (formatChainSpec (p.getChain()), formatChainSpec (parseChainSpec (factoryPresets()[(size_t) slap].chain)));

    audio.blocks (20); // the settling silence, then the ramp back in
    EXPECT_GT (audio.blocks (10), 0.05f);
}

TEST (PresetStep, WithoutRunningAudioTheStepIsAppliedBeforeTheCallReturns)
{
    const int slap = presetIndex ("Hi-Fi Slap");

    {
        ZephraneProcessor p; // never prepared
        p.loadPreset (slap);
        EXPECT_FALSE (p.hasPendingPreset());
        EXPECT_EQ (p.currentPreset.load(), slap);
    }
    {
        ZephraneProcessor p; // prepared; the host never calls process
        p.prepareToPlay (rate, blockSize);
        p.loadPreset (slap);
        EXPECT_FALSE (p.hasPendingPreset());
        EXPECT_EQ (p.currentPreset.load(), slap);
    }
    {
        ZephraneProcessor p; // audio that stopped a while ago (a few blocks' time, at least 50 ms)
        Audio audio (p);
        audio.blocks (10);
        std::this_thread::sleep_for (std::chrono::milliseconds (80));
        p.loadPreset (slap);
        EXPECT_FALSE (p.hasPendingPreset());
        EXPECT_EQ (p.currentPreset.load(), slap);

        audio.blocks (20);
        EXPECT_GT (audio.blocks (10), 0.05f) << "the output comes back";
    }
    {
        ZephraneProcessor p; // audio that stops right after the step was asked for
        Audio audio (p);
        audio.blocks (10);
        p.loadPreset (slap);
        EXPECT_TRUE (p.hasPendingPreset());
        for (int round = 0; round < 400 && p.hasPendingPreset(); ++round)
        {
            vorn::test::dispatchPendingMessages();
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        EXPECT_FALSE (p.hasPendingPreset());
        EXPECT_EQ (p.currentPreset.load(), slap);
    }
}

// A save during a step stores what the step leads to, so that it equals a save after it; a
// restore during a step is newer than the step and wins.
TEST (PresetStep, ASaveDuringAStepHoldsTheChosenPresetAndARestoreCancelsIt)
{
    ZephraneProcessor p;
    Audio audio (p);
    audio.blocks (20);
    const auto defaults = save (p);

    const int fuzz = presetIndex ("Doom Fuzz");
    p.loadPreset (fuzz);
    ASSERT_TRUE (p.hasPendingPreset());
    const auto during = save (p);
    EXPECT_TRUE (p.hasPendingPreset()) << "a save applies nothing";
    EXPECT_EQ (raw (p, ParamIDs::fuzzDrive), 6.0f);

    ASSERT_TRUE (audio.untilApplied());
    EXPECT_EQ (during, save (p));

    p.loadPreset (presetIndex ("Jet Flanger"));
    ASSERT_TRUE (p.hasPendingPreset());
    p.setStateInformation (defaults.getData(), (int) defaults.getSize());
    EXPECT_FALSE (p.hasPendingPreset());
    EXPECT_EQ (p.getChosenPreset(), 0);

    AppliedPresets applied (p);
    for (int round = 0; round < 20; ++round)
    {
        audio.blocks (1);
        vorn::test::dispatchPendingMessages();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    EXPECT_TRUE (applied.seen.empty()) << "the step was cancelled";
    EXPECT_EQ (p.currentPreset.load(), 0);
    EXPECT_EQ (formatChainSpec (p.getChain()), juce::String (defaultChainSpec));
    EXPECT_GT (audio.blocks (10), 0.05f) << "the output comes back";
}
