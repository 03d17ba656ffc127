#include "MessageQueue.h"
#include "ParameterTreeHost.h"
#include "StateFixture.h"

#include "core/FactoryPresets.h"

#include <atomic>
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
