#include "MessageQueue.h"
#include "ParameterTreeHost.h"
#include "StateFixture.h"

#include "core/FactoryPresets.h"
#include "rig/PitchDetector.h"

#include <atomic>
#include <cmath>
#include <set>
#include <thread>

// The processor driven the way hosts drive it: audio on one thread, restores on a second,
// saves on a third, and the message thread applying chains, presets and parameter changes
// and running the timer. Built in the ThreadSanitizer tree, where a race on the state tree
// or the chain fails the run.

using namespace vorn::state;

namespace
{
// Presets that keep the first cabinet: the cabinet's own hand-over of a new response is not
// what this test is about.
std::vector<int> presetsKeepingTheCabinet()
{
    std::vector<int> indices;
    for (int i = 0; i < (int) factoryPresets().size(); ++i)
    {
        bool keeps = true;
        for (const auto& v : factoryPresets()[(size_t) i].values)
            if (v.id == ParamIDs::cabModel && v.value != 0.0f)
                keeps = false;
        if (keeps)
            indices.push_back (i);
    }
    return indices;
}
} // namespace

TEST (ProcessorConcurrency, RestoresSavesChainsPresetsAndParametersFromFourThreads)
{
    const auto presets = presetsKeepingTheCabinet();
    ASSERT_GE (presets.size(), 3u);

    // Every chain any thread can set; a save must hold one of them, whole.
    const char* const chains[] = { "pre=;a=;b=;post=", "pre=gate;a=grind;b=fuzz;post=amp,eq",
                                   "pre=comp,oct;a=;b=;post=amp,cab,eq,chorus,delay,reverb", "pre=;a=warm;b=;post=eq,delay" };
    std::set<juce::String> knownChains;
    for (auto* chain : chains)
        knownChains.insert (formatChainSpec (parseChainSpec (chain)));
    knownChains.insert (defaultChainSpec);
    for (const int index : presets)
        knownChains.insert (formatChainSpec (parseChainSpec (factoryPresets()[(size_t) index].chain.isNotEmpty()
                                                                 ? factoryPresets()[(size_t) index].chain
                                                                 : juce::String (defaultChainSpec))));

    // States to restore: chains with every quality, presets, and the properties of an
    // impulse response and a capture whose files are not on this computer.
    std::vector<juce::MemoryBlock> states;
    {
        ZephraneProcessor source;
        int n = 0;
        for (auto* chain : chains)
        {
            source.setChain (parseChainSpec (chain));
            vorn::test::setParameter (source, ParamIDs::quality, (float) (n++ % 3));
            states.push_back (saveState (source));
        }
        for (const int index : presets)
        {
            source.loadPreset (index);
            auto xml = stateXml (source);
            xml->setAttribute ("irPath", "/no/such/folder/room.wav");
            xml->setAttribute ("namPath", "/no/such/folder/amp.nam");
            xml->setAttribute ("namName", "Amp");
            states.push_back (encodeState (*xml));
        }
    }

    ZephraneProcessor p;
    const int blockSize = 128;
    p.prepareToPlay (48000.0, blockSize);

    std::atomic<int> notificationsElsewhere { 0 }, notifications { 0 };
    const auto listen = [&]
    {
        p.setOnChainChanged ([&]
        {
            ++notifications;
            if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
                ++notificationsElsewhere;
        });
    };
    listen();

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, restores { 0 }, saves { 0 }, badSaves { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (1);
        while (! stop)
        {
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (0, i, random.nextFloat() - 0.5f);
            buffer.copyFrom (1, 0, buffer, 0, 0, blockSize);
            p.processBlock (buffer, midi);
            ++blocks;
        }
    });

    std::thread restorer ([&]
    {
        for (size_t i = 0; ! stop; ++i)
        {
            restoreState (p, states[i % states.size()]);
            ++restores;
        }
    });

    std::thread saver ([&]
    {
        while (! stop)
        {
            const auto block = saveState (p);
            const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
            if (xml == nullptr || knownChains.count (xml->getStringAttribute ("chain")) == 0)
                ++badSaves;
            ++saves;
        }
    });

    // The message thread.
    const auto end = juce::Time::getMillisecondCounter() + 1500;
    for (int round = 0; juce::Time::getMillisecondCounter() < end || restores < 20 || saves < 20; ++round)
    {
        switch (round % 5)
        {
            case 0: p.setChain (parseChainSpec (chains[(size_t) round % std::size (chains)])); break;
            case 1: p.loadPreset (presets[(size_t) round % presets.size()]); break;
            case 2: vorn::test::setParameter (p, ParamIDs::quality, (float) (round % 3)); break;
            case 3: vorn::test::setParameter (p, ParamIDs::outGain, (float) (round % 7) - 3.0f); break;
            default:
                // An editor closing and opening again.
                p.setOnChainChanged ({});
                formatChainSpec (p.getChain());
                listen();
                break;
        }
        vorn::test::dispatchPendingMessages();
        juce::Thread::sleep (1);
    }

    stop = true;
    audio.join();
    restorer.join();
    saver.join();

    // A notification posted after the listener is cleared does nothing.
    p.setOnChainChanged ({});
    const int before = notifications;
    vorn::test::dispatchPendingMessages();
    EXPECT_EQ (notifications.load(), before);

    EXPECT_GT (blocks.load(), 0);
    EXPECT_EQ (badSaves.load(), 0) << "of " << saves.load() << " saves";
    EXPECT_GT (notifications.load(), 0);
    EXPECT_EQ (notificationsElsewhere.load(), 0) << "the chain listener was called off the message thread";

    // What the processor holds and what it publishes to the audio thread agree.
    ChainLayout published;
    ASSERT_TRUE (readChainLayout (p.engine.published, published));
    EXPECT_TRUE (compareChainLayouts (published, p.getChain()));
}

// A save on a host's thread while the message thread's timers run: the processor's polls the
// capture slot as loads finish, so the capture a save finds changes from one save to the next,
// and the parameter tree's copies a knob being turned into the state tree.
TEST (ProcessorConcurrency, SavesWhileTheTimersInstallCapturesAndCopyParameters)
{
    const auto folder = settingsFolder.getSiblingFile ("vorn-concurrency-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    ASSERT_TRUE (folder.createDirectory());
    const juce::File captures[] = { folder.getChildFile ("Half.nam"), folder.getChildFile ("Quarter.nam") };
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE (captures[i].replaceWithText (
            R"({"version":"0.5.4","architecture":"Linear","config":{"receptive_field":1,"bias":false},"weights":[)"
            + juce::String (i == 0 ? "0.5" : "0.25") + R"(],"metadata":{}})"));

    ZephraneProcessor p;
    p.prepareToPlay (48000.0, 128);

    std::atomic<bool> stop { false };
    std::atomic<int> saves { 0 }, badSaves { 0 };
    std::thread saver ([&]
    {
        while (! stop)
        {
            // A capture is saved whole: its data with its name, or neither.
            const auto xml = stateXml (p);
            if (xml == nullptr || xml->hasAttribute ("namData") != xml->hasAttribute ("namName"))
                ++badSaves;
            ++saves;
            juce::Thread::sleep (10);
        }
    });

    // The message thread: captures chosen in the editor one after another, each left to the
    // timer to install while a knob is turned; for three seconds at least, so that the timers'
    // writes often fall between two saves.
    std::set<juce::String> installed;
    juce::Random random (4);
    const auto start = juce::Time::getMillisecondCounter();
    for (int round = 0; round < 6 || saves < 20 || juce::Time::getMillisecondCounter() - start < 3000; ++round)
    {
        p.capture.requestLoad (captures[round % 2]);
        const auto deadline = juce::Time::getMillisecondCounter() + 20000;
        do
        {
            vorn::test::setParameter (p, ParamIDs::outGain, random.nextFloat() * 6.0f - 3.0f);
            vorn::test::dispatchPendingMessages();
            juce::Thread::sleep (2);
        } while (p.capture.isLoading() && juce::Time::getMillisecondCounter() < deadline);
        installed.insert (p.capture.getCaptureName());
    }

    stop = true;
    saver.join();

    EXPECT_EQ (badSaves.load(), 0) << "of " << saves.load() << " saves";
    EXPECT_EQ (installed, (std::set<juce::String> { "Half", "Quarter" })) << "the loads were not installed while saving";
    folder.deleteRecursively();
}

// The tuner reads its feed on the message thread while the host prepares again on its own thread.
TEST (ProcessorConcurrency, TheTunerReadsItsFeedWhileTheHostPrepares)
{
    ZephraneProcessor p;
    p.setChain (ChainLayout {});
    p.prepareToPlay (48000.0, 512);

    // A note in the tuner's ring, so that the tuner reads the feed's rate.
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int b = 0, t = 0; b < 50; ++b)
    {
        for (int i = 0; i < 512; ++i, ++t)
            buffer.setSample (0, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * t / 48000.0));
        buffer.copyFrom (1, 0, buffer, 0, 0, 512);
        p.processBlock (buffer, midi);
    }
    ASSERT_NEAR (zephrane::detectPitch (p.tunerFeed), 55.0f, 1.0f);

    std::atomic<bool> prepared { false };
    std::thread host ([&]
    {
        const double rates[] = { 44100.0, 96000.0, 48000.0 };
        for (int i = 0; i < 9; ++i)
            p.prepareToPlay (rates[i % 3], 512);
        prepared = true;
    });

    for (int reads = 0; ! prepared || reads < 20; ++reads)
        zephrane::detectPitch (p.tunerFeed);
    host.join();

    // Back at 48 kHz the ring, which a prepare keeps, reads at its own rate again.
    EXPECT_NEAR (zephrane::detectPitch (p.tunerFeed), 55.0f, 1.0f);
}
