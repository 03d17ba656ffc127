#include "HostFixture.h"
#include "JuceTestEnvironment.h"
#include "MessageQueue.h"
#include "nam_fixtures.h"

#include <gtest/gtest.h>

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <public.sdk/source/common/memorystream.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

// The bundle driven by a host that uses several threads at once, as DAWs do: the audio
// thread; the host's message thread restoring, saving, moving parameters and re-preparing
// every few seconds; a worker thread saving and restoring through the component itself; a
// thread reading the latency while the plug-in changes it. Meanwhile the plug-in's own
// message thread runs its timers, which install and free captures and report the latency.
// Built in the ThreadSanitizer tree, where any race fails the run.
//
// VORN_HOST_THREADS_SECONDS sets how long the threads run (a few seconds by default).

using namespace vorn::host;

namespace
{
double stressSeconds()
{
    const double seconds = juce::SystemStats::getEnvironmentVariable ("VORN_HOST_THREADS_SECONDS", {}).getDoubleValue();
    return seconds > 0.0 ? seconds : 6.0;
}

// The component's state through its own interface, as a host's worker thread saves and restores it.
juce::MemoryBlock saveComponent (Steinberg::Vst::IComponent& component)
{
    Steinberg::MemoryStream stream;
    if (component.getState (&stream) != Steinberg::kResultOk)
        return {};
    return { stream.getData(), (size_t) stream.getSize() };
}

void restoreComponent (Steinberg::Vst::IComponent& component, const juce::MemoryBlock& state)
{
    Steinberg::MemoryStream stream (const_cast<void*> (state.getData()), (Steinberg::TSize) state.getSize());
    component.setState (&stream);
}

// A saved component state holds a whole state: one of the chains the threads set, and a
// capture's data only with its path.
bool isWholeState (const juce::MemoryBlock& component, const std::set<juce::String>& chains)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
    if (xml == nullptr || chains.count (xml->getStringAttribute ("chain")) == 0)
        return false;
    return ! xml->hasAttribute ("namData") || xml->getStringAttribute ("namPath").isNotEmpty();
}

void sleepMs (int ms)
{
    std::this_thread::sleep_for (std::chrono::milliseconds (ms));
}
} // namespace

TEST (HostThreads, RestoresSavesParametersPreparesAndLatencyReadsFromTheHostsThreads)
{
    namespace fx = vorn::namfix;

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("vorn-host-threads-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    ASSERT_TRUE (folder.createDirectory());
    // The plug-in writes the shared capture settings when it installs a capture: never the user's.
    if (juce::SystemStats::getEnvironmentVariable ("VORN_SETTINGS_FOLDER", {}).isEmpty())
        ::setenv ("VORN_SETTINGS_FOLDER", folder.getFullPathName().toRawUTF8(), 1);

    // A capture that runs at the host's rate and one that is resampled at 48 kHz (and so
    // changes the latency), small enough to build many times over.
    const auto nativeCapture = folder.getChildFile ("Native.nam");
    const auto resampledCapture = folder.getChildFile ("Resampled.nam");
    ASSERT_TRUE (nativeCapture.replaceWithText (fx::random_model ("WaveNet", fx::a2_config (3), 11).dump()));
    ASSERT_TRUE (resampledCapture.replaceWithText (fx::random_model ("Linear", fx::linear_config (256, true), 12, 44100.0).dump()));

    const int blockSize = 128;
    auto plugin = instantiate (48000.0, blockSize);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, blockSize);

    struct : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } vst3;
    plugin->getExtensions (vst3);
    auto* component = vst3.component;
    ASSERT_NE (component, nullptr);
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    ASSERT_EQ (component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, (void**) &processor), Steinberg::kResultOk);
    ASSERT_NE (processor, nullptr);

    // The states the threads restore: chains with oversampled blocks at each quality (the
    // latency moves), a capture embedded, a capture named by its path alone (built on the
    // restoring thread), a capture that is missing, and none.
    const struct { const char* chain; float quality; juce::String capture; } recipes[] = {
        { "pre=gate,comp;a=grind;b=fuzz;post=amp,nam,cab,eq,delay", 0.0f, nativeCapture.getFullPathName() },
        { "pre=nam;a=warm;b=;post=amp,cab,reverb", 2.0f, resampledCapture.getFullPathName() },
        { "pre=comp;a=;b=;post=nam,cab,chorus", 1.0f, "/no/such/folder/Gone.nam" },
        { "pre=;a=grind;b=;post=amp,eq", 1.0f, {} },
    };

    const auto base = pluginTree (*plugin);
    ASSERT_TRUE (base.isValid());
    std::set<juce::String> chains { base.getProperty ("chain").toString() };
    std::vector<juce::MemoryBlock> hostStates, componentStates;

    for (const auto& recipe : recipes)
    {
        auto tree = base.createCopy();
        tree.setProperty ("chain", recipe.chain, nullptr);
        setParameterInTree (tree, "quality", recipe.quality);
        setParameterInTree (tree, "namOn", 1.0f);
        if (recipe.capture.isNotEmpty())
            tree.setProperty ("namPath", recipe.capture, nullptr);
        ASSERT_TRUE (restorePluginTree (*plugin, tree));

        // As the plug-in saves it: an existing capture now travels embedded.
        const auto saved = hostedStateOf (*plugin);
        chains.insert (HostedState (saved).tree->getStringAttribute ("chain"));
        hostStates.push_back (saved);
        componentStates.push_back (componentStateOf (saved));

        // And named by its path alone, built again on whichever thread restores it.
        if (recipe.capture.isNotEmpty())
        {
            hostStates.push_back (hostedStateHolding (*plugin, tree));
            componentStates.push_back (componentStateOf (hostStates.back()));
        }
    }

    for (const auto& state : componentStates)
        ASSERT_TRUE (isWholeState (state, chains));

    const auto parameter = [&] (const char* id)
    {
        const int index = parameterIndex (*plugin, id);
        EXPECT_GE (index, 0) << id;
        return plugin->getParameters()[juce::jmax (0, index)];
    };
    auto* quality = parameter ("quality");
    auto* outGain = parameter ("outGain");
    auto* namOn = parameter ("namOn");
    auto* grindDrive = parameter ("grindDrive");

    std::atomic<bool> stop { false }, pauseAudio { false }, audioPaused { false };
    std::atomic<int> blocks { 0 }, workerRounds { 0 }, badWorkerSaves { 0 }, latencyReads { 0 }, latencyOutOfRange { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (1);
        while (! stop)
        {
            if (pauseAudio)
            {
                audioPaused = true;
                while (pauseAudio && ! stop)
                    sleepMs (1);
                audioPaused = false;
                continue;
            }
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (0, i, 0.5f * (random.nextFloat() - 0.5f));
            buffer.copyFrom (1, 0, buffer, 0, 0, blockSize);
            plugin->processBlock (buffer, midi);
            ++blocks;
        }
    });

    std::thread worker ([&]
    {
        for (size_t i = 0; ! stop; ++i)
        {
            restoreComponent (*component, componentStates[(i * 3) % componentStates.size()]);
            if (! isWholeState (saveComponent (*component), chains))
                ++badWorkerSaves;
            ++workerRounds;
            sleepMs (1);
        }
    });

    std::set<int> latencies;
    std::thread latencyReader ([&]
    {
        while (! stop)
        {
            const auto latency = (int) processor->getLatencySamples();
            if (latency < 0 || latency > 8000)
                ++latencyOutOfRange;
            latencies.insert (latency);
            ++latencyReads;
            sleepMs (1);
        }
    });

    // The host's message thread.
    const double rates[] = { 44100.0, 96000.0, 48000.0 };
    const auto runMs = stressSeconds() * 1000.0;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    auto nextPrepare = start + 2000.0;
    int round = 0, restores = 0, prepares = 0, badSaves = 0;
    juce::Random random (2);

    while (juce::Time::getMillisecondCounterHiRes() - start < runMs || restores < 12 || workerRounds < 12 || prepares < 2)
    {
        switch (round++ % 6)
        {
            case 0:
                plugin->setStateInformation (hostStates[(size_t) restores % hostStates.size()].getData(),
                                             (int) hostStates[(size_t) restores % hostStates.size()].getSize());
                ++restores;
                break;
            case 1:
            case 4:
                if (! isWholeState (componentStateOf (hostedStateOf (*plugin)), chains))
                    ++badSaves;
                break;
            case 2: quality->setValueNotifyingHost ((float) (round % 3) / 2.0f); break;
            case 3: outGain->setValueNotifyingHost (random.nextFloat()); break;
            default:
                namOn->setValueNotifyingHost (round % 4 == 0 ? 0.0f : 1.0f);
                grindDrive->setValueNotifyingHost (random.nextFloat());
                break;
        }
        vorn::test::dispatchPendingMessages();
        sleepMs (2);

        if (juce::Time::getMillisecondCounterHiRes() >= nextPrepare)
        {
            // Hosts prepare with the audio stopped.
            pauseAudio = true;
            while (! audioPaused)
                sleepMs (1);
            plugin->releaseResources();
            plugin->prepareToPlay (rates[prepares++ % std::size (rates)], blockSize);
            pauseAudio = false;
            while (audioPaused)
                sleepMs (1);
            nextPrepare = juce::Time::getMillisecondCounterHiRes() + 2000.0;
        }
    }

    stop = true;
    audio.join();
    worker.join();
    latencyReader.join();

    EXPECT_GT (blocks.load(), 0);
    EXPECT_EQ (badSaves, 0);
    EXPECT_EQ (badWorkerSaves.load(), 0) << "of " << workerRounds.load();
    EXPECT_GT (latencyReads.load(), 0);
    EXPECT_EQ (latencyOutOfRange.load(), 0);
    EXPECT_GE (latencies.size(), 2u) << "the latency never changed while it was read";

    // The plug-in reports its last latency from its timer, and the host hears of it.
    pumpMessages (500);
    EXPECT_EQ (plugin->getLatencySamples(), (int) processor->getLatencySamples());
    EXPECT_TRUE (processIsClean (*plugin, rates[(prepares - 1) % (int) std::size (rates)], blockSize, 40));

    processor->release();
    plugin.reset();
    folder.deleteRecursively();
}
