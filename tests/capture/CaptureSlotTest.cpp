#include "CaptureTestUtil.h"
#include "AllocCounter.h"
#include "JuceTestEnvironment.h"
#include "ParameterTreeHost.h"

#include "capture/CaptureData.h"
#include "capture/Resampler.h"
#include "capture/SharedSettings.h"
#include "core/ZephraneProcessor.h"
#include "rig/NamBlockProc.h"

#include <cmath>
#include <thread>

using namespace vorn::capturetest;

namespace
{
using vorn::test::setParameter;

zephrane::NamBlockProc& namBlock (ZephraneProcessor& p)
{
    return p.engine.block<zephrane::NamBlockProc> (BlockTypes::nam);
}

// Output of the neural-capture block for a constant input, once any crossfade is over.
float steadyOutput (ZephraneProcessor& p, float input = 0.1f)
{
    auto& block = namBlock (p);
    block.update (p.context);
    std::vector<float> left (256), right (256);
    for (int i = 0; i < 40; ++i)
    {
        std::fill (left.begin(), left.end(), input);
        block.process (left.data(), right.data(), 256, false);
    }
    return left.back();
}

juce::ValueTree savedTree (ZephraneProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    return juce::ValueTree::fromXml (*xml);
}

void restoreTree (ZephraneProcessor& p, const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), block);
    p.setStateInformation (block.getData(), (int) block.getSize());
}

struct PreparedProcessor
{
    explicit PreparedProcessor (double rate = 48000.0)
    {
        p.prepareToPlay (rate, 256);
        setParameter (p, ParamIDs::namNormalise, 0.0f);
    }
    ZephraneProcessor p;
};
} // namespace

TEST (CaptureSlot, EmbeddedCapturePlaysInAFreshInstanceAfterItsFileIsGone)
{
    TempFolder temp;
    const auto file = writeCapture (temp.file ("Bass Amp.nam"), gainCaptureJson (0.5f));

    juce::ValueTree saved;
    {
        PreparedProcessor source;
        source.p.capture.requestLoad (file);
        waitForLoad (source.p.capture);
        ASSERT_EQ (source.p.capture.getCaptureName(), "Bass Amp") << source.p.capture.getErrorText();
        EXPECT_NEAR (steadyOutput (source.p), 0.05f, 1e-6f);
        EXPECT_EQ (SharedSettings::getLastFolder(), temp.folder.getFullPathName());
        saved = savedTree (source.p);
    }
    ASSERT_TRUE (file.deleteFile());

    EXPECT_EQ (saved.getProperty ("namPath").toString(), file.getFullPathName());
    EXPECT_EQ (saved.getProperty ("namName").toString(), "Bass Amp");
    saved.setProperty ("namLoudness", -7.25, nullptr); // proves the stored loudness is used, not a new measurement

    PreparedProcessor restored;
    restoreTree (restored.p, saved);
    const auto info = restored.p.capture.getCurrentInfo();
    ASSERT_TRUE (info.has_value()) << restored.p.capture.getErrorText();
    EXPECT_EQ (info->displayName, "Bass Amp");
    EXPECT_DOUBLE_EQ (info->loudness, -7.25);
    EXPECT_TRUE (restored.p.capture.getErrorText().isEmpty());
    EXPECT_NEAR (steadyOutput (restored.p), 0.05f, 1e-6f);

    setParameter (restored.p, ParamIDs::namNormalise, 1.0f);
    EXPECT_NEAR (steadyOutput (restored.p), 0.05f * std::pow (10.0f, (-18.0f + 7.25f) / 20.0f), 1e-6f);

    // Saved again, the embedded capture is unchanged; restoring it twice changes nothing.
    const auto again = savedTree (restored.p);
    for (auto* key : { "namPath", "namName", "namData", "namLoudness" })
        EXPECT_EQ (again.getProperty (key).toString(), saved.getProperty (key).toString()) << key;
    restoreTree (restored.p, again);
    EXPECT_TRUE (restored.p.capture.getErrorText().isEmpty());
    EXPECT_NEAR (steadyOutput (restored.p, 0.2f), 0.1f * std::pow (10.0f, (-18.0f + 7.25f) / 20.0f), 1e-6f);
}

TEST (CaptureSlot, SavedStateCasesWithoutEmbeddedData)
{
    TempFolder temp;
    const auto file = writeCapture (temp.file ("Present.nam"), gainCaptureJson (0.5f));
    const auto gone = temp.file ("Gone Amp.nam");

    PreparedProcessor host;
    auto& slot = host.p.capture;
    auto tree = savedTree (host.p);

    // Only a path whose file exists: loaded at once.
    tree.setProperty ("namPath", file.getFullPathName(), nullptr);
    restoreTree (host.p, tree);
    EXPECT_EQ (slot.getCaptureName(), "Present");
    EXPECT_NEAR (steadyOutput (host.p), 0.05f, 1e-6f);

    // A path whose file is gone: the missing state, kept through another save.
    tree.setProperty ("namPath", gone.getFullPathName(), nullptr);
    tree.setProperty ("namName", "Old Name", nullptr);
    restoreTree (host.p, tree);
    EXPECT_FALSE (slot.getCurrentInfo().has_value());
    EXPECT_EQ (slot.getCaptureName(), "Old Name");
    EXPECT_EQ (slot.getErrorText(), CaptureSlot::missingCaptureText);
    EXPECT_NEAR (steadyOutput (host.p), 0.1f, 1e-6f);
    auto resaved = savedTree (host.p);
    EXPECT_EQ (resaved.getProperty ("namPath").toString(), gone.getFullPathName());
    EXPECT_EQ (resaved.getProperty ("namName").toString(), "Old Name");
    EXPECT_FALSE (resaved.hasProperty ("namData"));
    EXPECT_FALSE (resaved.hasProperty ("namLoudness"));

    tree.setProperty ("namName", "", nullptr);
    restoreTree (host.p, tree);
    EXPECT_EQ (slot.getMissingName(), "Gone Amp");

    // A state with no capture at all forgets the missing one, so the next save is clean.
    auto empty = tree.createCopy();
    for (auto* key : { "namPath", "namName", "namData", "namLoudness" })
        empty.removeProperty (key, nullptr);
    restoreTree (host.p, empty);
    EXPECT_TRUE (slot.getMissingName().isEmpty());
    EXPECT_TRUE (slot.getErrorText().isEmpty());
    for (auto* key : { "namPath", "namName" })
        EXPECT_FALSE (savedTree (host.p).hasProperty (key)) << key;
    restoreTree (host.p, tree);
    EXPECT_EQ (slot.getMissingName(), "Gone Amp");

    // Nothing at all while a capture plays: unloaded, and nothing is saved.
    slot.requestLoad (file);
    waitForLoad (slot);
    ASSERT_TRUE (slot.getCurrentInfo().has_value());
    for (auto* key : { "namPath", "namName", "namData", "namLoudness" })
        tree.removeProperty (key, nullptr);
    restoreTree (host.p, tree);
    EXPECT_FALSE (slot.getCurrentInfo().has_value());
    resaved = savedTree (host.p);
    for (auto* key : { "namPath", "namName", "namData", "namLoudness" })
        EXPECT_FALSE (resaved.hasProperty (key)) << key;
}

TEST (CaptureSlot, DamagedEmbeddedDataKeepsThePlayingCapture)
{
    TempFolder temp;
    const auto file = writeCapture (temp.file ("Keeper.nam"), gainCaptureJson (0.5f));
    PreparedProcessor host;
    auto& slot = host.p.capture;
    slot.requestLoad (file);
    waitForLoad (slot);
    auto tree = savedTree (host.p);

    const juce::String damaged[] = {
        "garbage",
        "-1.abcd",
        "999999999999.abcd",
        "3000000000." + juce::String::repeatedString ("A", 64),
        juce::MemoryBlock ("plain bytes", 11).toBase64Encoding(),
        encodeCaptureData ("{ \"not\": \"a capture\" }"),
        encodeCaptureData (toText (vorn::namfix::random_model ("Linear", vorn::namfix::linear_config (4, false, "auto", 2, 2), 7))),
    };
    for (const auto& data : damaged)
    {
        tree.setProperty ("namData", data, nullptr);
        restoreTree (host.p, tree);
        EXPECT_TRUE (slot.getErrorText().startsWith (CaptureSlot::unreadableStateText)) << data << ": " << slot.getErrorText();
        EXPECT_EQ (slot.getCaptureName(), "Keeper");
    }
    EXPECT_NEAR (steadyOutput (host.p), 0.05f, 1e-6f);
}

TEST (CaptureSlot, LoadsFollowTheHostRate)
{
    TempFolder temp;
    const auto file = writeCapture (temp.file ("Rate.nam"), gainCaptureJson (0.5f));
    const double rate = 44100.0;
    const int latency = 47;

    // A rate change rebuilds the installed capture at once.
    {
        PreparedProcessor host;
        host.p.capture.requestLoad (file);
        waitForLoad (host.p.capture);
        host.p.prepareToPlay (rate, 256);
        EXPECT_NEAR (steadyOutput (host.p), 0.05f, 1e-3f);
        EXPECT_EQ (namBlock (host.p).getLatency(), (float) latency); // once the rebuilt capture plays
    }

    // A load that finishes after the host changed its rate is built again for the new rate.
    {
        PreparedProcessor host;
        host.p.capture.requestLoad (file);
        host.p.prepareToPlay (rate, 256);
        waitForLoad (host.p.capture);
        ASSERT_TRUE (host.p.capture.getCurrentInfo().has_value()) << host.p.capture.getErrorText();
        EXPECT_NEAR (steadyOutput (host.p), 0.05f, 1e-3f);
    }
}

TEST (CaptureSlot, LoadingClearingAndFailures)
{
    TempFolder temp;
    const auto good = writeCapture (temp.file ("Good.nam"), gainCaptureJson (0.5f));
    const auto bad = temp.file ("Bad.nam");
    bad.replaceWithText ("{}");

    PreparedProcessor host;
    auto& slot = host.p.capture;

    // CLEAR while a load runs: nothing plays at once, the load still arrives.
    slot.requestLoad (good);
    slot.clear();
    EXPECT_FALSE (slot.getCurrentInfo().has_value());
    waitForLoad (slot);
    EXPECT_EQ (slot.getCaptureName(), "Good");

    // A failed load keeps the capture and reports; the next success clears the report.
    slot.requestLoad (bad);
    waitForLoad (slot);
    EXPECT_TRUE (slot.getErrorText().startsWith ("Couldn't read the capture")) << slot.getErrorText();
    EXPECT_EQ (slot.getCaptureName(), "Good");
    EXPECT_NEAR (steadyOutput (host.p), 0.05f, 1e-6f);
    slot.requestLoad (good);
    waitForLoad (slot);
    EXPECT_TRUE (slot.getErrorText().isEmpty());

    // Newest request wins.
    slot.requestLoad (bad);
    slot.requestLoad (good);
    waitForLoad (slot);
    EXPECT_TRUE (slot.getErrorText().isEmpty());
}

TEST (CaptureSlot, StepsThroughTheFolderInNaturalOrder)
{
    TempFolder temp;
    for (auto* name : { "a.nam", "b2.nam", "B10.nam", "c.NAM" })
        writeCapture (temp.file (name), gainCaptureJson (0.5f));
    temp.file ("notes.txt").replaceWithText ("not a capture");

    const juce::StringArray expected { "a.nam", "b2.nam", "B10.nam", "c.NAM" };

    juce::StringArray listed;
    for (const auto& f : CaptureSlot::listCaptureFiles (temp.file ("a.nam")))
        listed.add (f.getFileName());
    EXPECT_EQ (listed, expected);

    const auto a = temp.file ("a.nam");
    EXPECT_EQ (CaptureSlot::findNeighbourCapture (a, 1).getFileName(), "b2.nam");
    EXPECT_EQ (CaptureSlot::findNeighbourCapture (a, -1).getFileName(), expected[expected.size() - 1]);
    EXPECT_EQ (CaptureSlot::findNeighbourCapture (temp.file (expected[expected.size() - 1]), 1).getFileName(), "a.nam");
    EXPECT_EQ (CaptureSlot::findNeighbourCapture (temp.file ("notes.txt"), 1).getFileName(), "a.nam");
    EXPECT_EQ (CaptureSlot::findNeighbourCapture (temp.file ("notes.txt"), -1).getFileName(), expected[expected.size() - 1]);

    PreparedProcessor host;
    auto& slot = host.p.capture;
    slot.requestLoad (a);
    waitForLoad (slot);
    slot.stepCapture (1);
    waitForLoad (slot);
    EXPECT_EQ (slot.getCaptureName(), "b2");
    slot.stepCapture (-1);
    waitForLoad (slot);
    EXPECT_EQ (slot.getCaptureName(), "a");

    temp.file ("a.nam").deleteFile();
    EXPECT_FALSE (slot.captureFileExists());
    slot.stepCapture (1);
    EXPECT_FALSE (slot.isLoading());
}

// Identity captures made at 44.1, 48 and 96 kHz in hosts at 44.1, 48 and 96 kHz: the
// block's output, alone and blended half and half with its dry path, is the input delayed
// by exactly the latency the block reports (a dry path out of step would comb).
TEST (NamBlock, OutputIsAsLateAsTheReportedLatencyAloneAndBlended)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (double made : { 44100.0, 48000.0, 96000.0 })
        {
            std::atomic<int> deaths { 0 };
            PreparedProcessor host (rate);
            host.p.capture.installCapture (countedCapture (deaths, 1.0, rate, made));
            auto& block = namBlock (host.p);

            for (float blend : { 100.0f, 50.0f })
            {
                setParameter (host.p, ParamIDs::namBlend, blend);
                block.update (host.p.context);
                std::vector<float> left (256, 0.0f), right (256, 0.0f);
                for (int i = 0; i < 40; ++i) // past the crossfade
                    block.process (left.data(), right.data(), 256, false);

                const int latency = (int) block.getLatency();
                EXPECT_EQ (latency, resamplerLatency (rate, made)) << rate << " " << made;

                const int n = 256 * 40;
                std::vector<float> x ((size_t) n), y ((size_t) n);
                for (int i = 0; i < n; ++i)
                    x[(size_t) i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 470.0 * i / rate);
                y = x;
                for (int start = 0; start < n; start += 256)
                    block.process (y.data() + start, right.data(), 256, false);

                double worst = 0.0;
                for (int i = latency + 600; i < n; ++i)
                    worst = std::max (worst, (double) std::abs (y[(size_t) i] - x[(size_t) (i - latency)]));
                EXPECT_LT (worst, 3e-3) << rate << " " << made << " blend " << blend;
            }
        }
}

// A large capture is built, restored, rebuilt for another rate and compressed for the
// saved state on one thread while another thread's getters and timer poll go on: they
// take the slot's lock only to copy, so none waits for the build.
TEST (CaptureSlot, GettersDoNotWaitForABuild)
{
    TempFolder temp;
    auto doc = gainCaptureJson (0.5f);
    auto& padding = doc["metadata"]["padding"] = json::array();
    std::uint32_t seed = 1;
    for (int i = 0; i < 1200000; ++i)
        padding.push_back ((seed = seed * 1664525u + 1013904223u) >> 8);
    const auto big = writeCapture (temp.file ("Big.nam"), doc);
    ASSERT_GT (big.getSize(), 8 * 1024 * 1024);

    CaptureEngine engine;
    engine.prepare (48000.0, 256);
    CaptureSlot slot (engine, "nam");
    std::atomic<bool> done { false };
    double buildMs = 0.0;

    std::thread host ([&]
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        juce::ValueTree tree ("ZEPHRANE");
        tree.setProperty ("namPath", big.getFullPathName(), nullptr);
        slot.restoreState (tree);   // read, build, measure, compress
        slot.setSampleRate (44100.0); // rebuilt at the new rate
        buildMs = juce::Time::getMillisecondCounterHiRes() - start;
        done = true;
    });

    double slowest = 0.0;
    int calls = 0;
    while (! done.load())
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        (void) slot.getCaptureName();
        (void) slot.getCaptureDescription();
        (void) slot.getErrorText();
        (void) slot.isLoading();
        (void) slot.captureFileExists();
        slot.poll();
        slowest = std::max (slowest, juce::Time::getMillisecondCounterHiRes() - start);
        ++calls;
        juce::Thread::sleep (1);
    }
    host.join();

    ASSERT_EQ (slot.getCaptureName(), "Big") << slot.getErrorText();
    EXPECT_GT (calls, 10);
    // A getter that waited for the build would take a good part of it; a busy machine may
    // still hold one call up for a scheduler tick or two.
    EXPECT_LT (slowest, std::max (50.0, buildMs / 5.0)) << "the build took " << buildMs << " ms";
}

// processBlock allocates and frees nothing with a capture loaded, native or resampled,
// whatever the host block size, through take-overs and crossfades between captures.
TEST (NamBlock, ProcessorRunsLoadedCapturesWithoutAllocating)
{
    if (! vorn::test::allocationCountingAvailable())
        GTEST_SKIP() << "allocation counting is unavailable in this build";

    const auto native = toText (gainCaptureJson (0.5f, 48000.0)); // adapts to any rate
    const auto resampled = toText (vorn::namfix::random_model ("ConvNet", vorn::namfix::convnet_config (2, { 1, 2 }), 5, 44100.0));

    for (double rate : { 48000.0, 96000.0 })
    {
        PreparedProcessor host (rate);
        auto& p = host.p;
        p.setChain (parseChainSpec ("pre=nam;a=;b=;post="));
        setParameter (p, ParamIDs::namOn, 1.0f);
        setParameter (p, ParamIDs::namBlend, 60.0f);

        juce::AudioBuffer<float> buffer (2, 2048);
        juce::MidiBuffer midi;
        int phase = 0;
        int round = 0;
        for (const auto& text : { native, resampled, native, resampled })
        {
            juce::String error;
            auto capture = parseCapture (text, {}, rate, -20.0, error);
            ASSERT_NE (capture, nullptr) << error;
            EXPECT_EQ (capture->resample, round % 2 == 1);
            p.capture.installCapture (std::move (capture));
            p.capture.poll(); // frees what the audio thread handed back

            for (int size : { 1, 17, 64, 256, 441, 1000, 2048, 96 })
            {
                for (int i = 0; i < size; ++i, ++phase)
                    for (int ch = 0; ch < 2; ++ch)
                        buffer.setSample (ch, i, 0.3f * (float) std::sin (0.01 * phase));
                juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, size);

                vorn::test::AllocationScope scope;
                p.processBlock (view, midi);
                ASSERT_EQ (scope.allocations(), 0) << rate << " Hz, block " << size << ", capture " << round;
                ASSERT_EQ (scope.frees(), 0) << rate << " Hz, block " << size << ", capture " << round;
            }
            ++round;
        }
        EXPECT_EQ (namBlock (p).getLatency(), (float) resamplerLatency (rate, 44100.0));
    }
}

// In the split, lane "b" is delayed to the capture in lane "a": a half-and-half blend of
// the two is the input delayed by the rig's latency, before and after a swap to a
// capture of another delay (no comb at either).
TEST (NamBlock, SplitLanesStayInStepThroughACaptureSwap)
{
    std::atomic<int> deaths { 0 };
    const double rate = 48000.0;
    PreparedProcessor host (rate);
    auto& p = host.p;
    p.setChain (parseChainSpec ("pre=;a=nam;b=;post="));
    setParameter (p, ParamIDs::namOn, 1.0f);
    setParameter (p, ParamIDs::splitOn, 1.0f);
    setParameter (p, ParamIDs::splitBlend, 50.0f);
    p.capture.installCapture (countedCapture (deaths, 1.0, rate, 44100.0));

    const int block = 256, n = block * 200, swapAt = block * 100;
    std::vector<float> x ((size_t) n), y ((size_t) n), right ((size_t) block);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 470.0 * i / rate);
    y = x;
    std::vector<int> latencies ((size_t) n);
    for (int start = 0; start < n; start += block)
    {
        if (start == swapAt)
            p.capture.installCapture (countedCapture (deaths, 1.0, rate, 96000.0));
        p.engine.process (y.data() + start, right.data(), block, p.context);
        std::fill (latencies.begin() + start, latencies.begin() + start + block, (int) p.engine.latency);
    }

    const auto worstFrom = [&] (int from, int to)
    {
        double worst = 0.0;
        for (int i = from; i < to; ++i)
            worst = std::max (worst, (double) std::abs (y[(size_t) i] - x[(size_t) (i - latencies[(size_t) i])]));
        return worst;
    };
    EXPECT_EQ (latencies[(size_t) swapAt - 1], resamplerLatency (rate, 44100.0));
    EXPECT_EQ (latencies.back(), resamplerLatency (rate, 96000.0));
    EXPECT_LT (worstFrom (block * 20, swapAt), 3e-3);
    EXPECT_LT (worstFrom (swapAt + 300, n), 3e-3);
    p.capture.poll();
}
