/*
 * Tests the processor as a host sees it, before any prepare call: its fixed answers, its default
 * settings and the bus layouts it accepts. The chain is checked in three places that must agree:
 * getChain, the "chain" property of the parameter state and the layout the engine publishes. The
 * tests also cover when setChain and a state restore raise the chain-changed callback. A change
 * made on another thread is delivered later on the message thread, and it is dropped if the
 * listener or the processor is gone by then.
 */
#include "JuceTestEnvironment.h"
#include "MessageQueue.h"
#include "core/ZephraneProcessor.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// Reads the layout the engine publishes; if it can't be read, the EXPECT records a failure and the
// empty layout is returned.
ChainLayout publishedLayout (ZephraneProcessor& p)
{
    ChainLayout out;
    EXPECT_TRUE (readChainLayout (p.engine.published, out));
    return out;
}
} // namespace

TEST (Processor, AnswersTheHostBeforeItIsPrepared)
{
    ZephraneProcessor p;
    EXPECT_EQ (p.getName(), "Vorn");
    // The tail is a fixed 6 seconds, reported even before the processor is prepared.
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 6.0);
    EXPECT_FALSE (p.acceptsMidi() || p.producesMidi() || p.supportsMPE() || p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Default");
    ASSERT_NE (p.getBypassParameter(), nullptr);
    EXPECT_EQ (p.getBypassParameter(), p.apvts.getParameter ("bypass"));
    // Until prepareToPlay runs, the processor holds 48 kHz, 512-sample blocks, quality 1, 120 bpm
    // and preset 0.
    EXPECT_DOUBLE_EQ (p.sampleRate, 48000.0);
    EXPECT_EQ (p.maxBlockSize, 512);
    EXPECT_EQ (p.context.quality, 1);
    EXPECT_DOUBLE_EQ (p.context.bpm, 120.0);
    EXPECT_EQ (p.currentPreset.load(), 0);
}

TEST (Processor, StartsWithTheDefaultChainEverywhere)
{
    ZephraneProcessor p;
    EXPECT_EQ (formatChainSpec (p.getChain()), defaultChainSpec);
    EXPECT_EQ (p.apvts.state.getProperty ("chain").toString(), defaultChainSpec);
    EXPECT_TRUE (compareChainLayouts (publishedLayout (p), p.getChain()));
}

TEST (Processor, AcceptsMonoOrStereoOnEachSideOnly)
{
    ZephraneProcessor p;
    using Set = juce::AudioChannelSet;
    // Each side may be mono or stereo. A disabled bus, or more than two channels, on either side
    // is refused.
    const struct { Set in, out; bool accepted; } cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), true },
        { Set::mono(), Set::mono(), true },
        { Set::disabled(), Set::stereo(), false },
        { Set::stereo(), Set::disabled(), false },
        { Set::create5point1(), Set::stereo(), false },
        { Set::stereo(), Set::quadraphonic(), false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        // The channel set descriptions are streamed so that a failure names the case that broke.
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.accepted) << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (Processor, SetChainPublishesWritesAndNotifiesOnlyOnChange)
{
    ZephraneProcessor p;
    int notified = 0;
    p.setOnChainChanged ([&] { ++notified; });

    // Setting the chain it already has must not notify.
    p.setChain (parseChainSpec (defaultChainSpec));
    EXPECT_EQ (notified, 0);

    const auto layout = parseChainSpec ("pre=comp;a=fuzz;b=amp;post=reverb");
    p.setChain (layout);
    EXPECT_EQ (notified, 1);
    EXPECT_TRUE (compareChainLayouts (p.getChain(), layout));
    EXPECT_EQ (p.apvts.state.getProperty ("chain").toString(), "pre=comp;a=fuzz;b=amp;post=reverb");
    EXPECT_TRUE (compareChainLayouts (publishedLayout (p), layout));
}

TEST (Processor, ChainFromStateFallsBackToTheDefaultOnlyWhenEmpty)
{
    ZephraneProcessor p;
    int notified = 0;
    p.setOnChainChanged ([&] { ++notified; });

    // Round-trips the current state through XML and replaces only the chain attribute, so that the
    // restore changes nothing else.
    const auto restoreChain = [&] (const char* text)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        ASSERT_NE (xml, nullptr);
        xml->setAttribute ("chain", text);
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
        p.setStateInformation (block.getData(), (int) block.getSize());
    };

    restoreChain ("post=eq");
    // Lanes the text leaves out come back empty, not filled from the default.
    EXPECT_EQ (formatChainSpec (p.getChain()), "pre=;a=;b=;post=eq");
    EXPECT_TRUE (compareChainLayouts (publishedLayout (p), p.getChain()));

    restoreChain ("nothing valid");
    // Text that parses to nothing gives an all-empty chain. Only empty text gives the default.
    EXPECT_EQ (formatChainSpec (p.getChain()), "pre=;a=;b=;post=");

    restoreChain ("");
    EXPECT_EQ (formatChainSpec (p.getChain()), defaultChainSpec);
    // Each of the three restores changed the chain (eq only, then empty, then default), so each
    // one notified once.
    EXPECT_EQ (notified, 3);
}

TEST (Processor, AChainChangeOnAnotherThreadIsDeliveredOnTheMessageThread)
{
    const auto pump = vorn::test::dispatchPendingMessages; // where posted notifications arrive
    // Drains messages left over from earlier tests so that the counts below belong to this test
    // only.
    pump();

    auto p = std::make_unique<ZephraneProcessor>();
    int onMessageThread = 0, elsewhere = 0;
    p->setOnChainChanged ([&] { ++(juce::MessageManager::getInstance()->isThisTheMessageThread() ? onMessageThread : elsewhere); });

    // The join makes sure setChain has returned before the checks, so a listener called on the
    // worker thread would already show.
    std::thread ([&] { p->setChain (parseChainSpec ("pre=;a=;b=;post=eq")); }).join();
    EXPECT_EQ (onMessageThread + elsewhere, 0) << "called on the thread that changed the chain";
    pump();
    EXPECT_EQ (onMessageThread, 1);
    EXPECT_EQ (elsewhere, 0);

    // Posted, then the listener goes: the late message does nothing.
    std::thread ([&] { p->setChain (parseChainSpec ("pre=;a=;b=;post=delay")); }).join();
    // The message is already posted, so clearing the listener must be enough to stop it from
    // firing.
    p->setOnChainChanged ({});
    pump();
    EXPECT_EQ (onMessageThread, 1);

    // Posted, then the processor goes.
    p->setOnChainChanged ([&] { ++elsewhere; });
    std::thread ([&] { p->setChain (parseChainSpec ("pre=;a=;b=;post=reverb")); }).join();
    // The processor is destroyed while its message is still pending, so the pump must find nothing
    // to call.
    p.reset();
    pump();
    EXPECT_EQ (elsewhere, 0);
}
