#include "JuceTestEnvironment.h"
#include "MessageQueue.h"
#include "ParameterTreeHost.h"
#include "core/ZephraneProcessor.h"
#include "rig/PitchDetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

using vorn::test::setParameter;

// A processor whose rig is empty (both split lanes carry the input), prepared.
std::unique_ptr<ZephraneProcessor> emptyRig (double rate, int blockSize)
{
    auto p = std::make_unique<ZephraneProcessor>();
    p->setChain (ChainLayout {});
    p->prepareToPlay (rate, blockSize);
    return p;
}
} // namespace

TEST (ProcessorAudio, DisplayFeedsFollowTheSampleRate)
{
    const struct { double rate; int decimation; int samplesPerColumn; } cases[] = {
        { 44100.0, 7, 368 },   // 367.5 rounds to even
        { 48000.0, 8, 400 },
        { 88200.0, 15, 735 },
        { 96000.0, 16, 800 },
    };

    ZephraneProcessor p;
    for (const auto& c : cases)
    {
        p.prepareToPlay (c.rate, 256);
        EXPECT_EQ (p.tunerFeed.decimation, c.decimation) << c.rate;
        EXPECT_DOUBLE_EQ (p.tunerFeed.rate, c.rate / c.decimation) << c.rate;
        EXPECT_EQ (p.waveFeed.samplesPerColumn, c.samplesPerColumn) << c.rate;
    }
}

TEST (ProcessorAudio, TunerReadsBassNotesWithinTwoCents)
{
    // B0 to G4: the five- and four-string range and beyond.
    const double notes[] = { 30.87, 41.20, 55.00, 73.42, 98.00, 130.81, 196.00, 293.66, 392.00 };

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        auto p = emptyRig (rate, 512);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;

        for (const double f : notes)
        {
            // Long enough to fill the detector's window with the new note.
            for (int b = 0, sample = 0; b < (int) (0.4 * rate) / 512; ++b)
            {
                for (int i = 0; i < 512; ++i, ++sample)
                {
                    const auto x = (float) (0.3 * std::sin (2.0 * pi * f * sample / rate));
                    buffer.setSample (0, i, x);
                    buffer.setSample (1, i, x);
                }
                p->processBlock (buffer, midi);
            }

            const float detected = zephrane::detectPitch (p->tunerFeed);
            ASSERT_GT (detected, 0.0f) << f << " Hz at " << rate;
            EXPECT_NEAR (1200.0 * std::log2 (detected / f), 0.0, 2.0) << f << " Hz at " << rate;
        }
    }
}

TEST (ProcessorAudio, QuietOrEmptyTunerFeedReadsNothing)
{
    TunerFeed feed;
    EXPECT_EQ (zephrane::detectPitch (feed), 0.0f);
    for (int i = 0; i < TunerFeed::size; ++i)
        feed.ring[i] = (float) (0.001 * std::sin (2.0 * pi * 55.0 * i / 6000.0));
    EXPECT_EQ (zephrane::detectPitch (feed), 0.0f) << "rms below the threshold";
}

TEST (ProcessorAudio, OpeningTheTunerRampsTheOutputToSilenceIn20ms)
{
    const double rate = 48000.0;
    auto p = emptyRig (rate, 128);
    setParameter (*p, ParamIDs::outGain, -1.6f);   // the output stage then has unity gain
    p->prepareToPlay (rate, 128);

    juce::AudioBuffer<float> buffer (2, 128);
    juce::MidiBuffer midi;
    const int rampSamples = (int) (0.02 * rate);
    const auto tunerStart = p->tunerFeed.writeIndex.load();

    p->tunerOpen = true;
    for (int b = 0, sample = 0; b < 10; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.5f, 128);
        p->processBlock (buffer, midi);
        for (int i = 0; i < 128; ++i, ++sample)
        {
            const float expected = 0.5f * std::max (0.0f, 1.0f - (sample + 1) / (float) rampSamples);
            ASSERT_NEAR (buffer.getSample (0, i), expected, 1e-4f) << sample;
            ASSERT_NEAR (buffer.getSample (1, i), expected, 1e-4f) << sample;
        }
    }

    EXPECT_NEAR (p->inputPeak.exchange (0.0f), 0.5f, 1e-6f) << "the input meter keeps running";
    EXPECT_NE (p->tunerFeed.writeIndex.load(), tunerStart) << "so does the tuner feed";

    // Closing the tuner brings the output back, bypassed or not.
    p->tunerOpen = false;
    for (int b = 0; b < 10; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.5f, 128);
        p->processBlock (buffer, midi);
    }
    EXPECT_NEAR (buffer.getSample (0, 127), 0.5f, 1e-4f);
}

TEST (ProcessorAudio, MonoOutputTakesTheMeanOfTheRigAndTheOutputGainSitsAbove)
{
    auto p = emptyRig (48000.0, 64);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (p->setBusesLayout (layout));
    p->prepareToPlay (48000.0, 64);

    // Stereo in (summed to mono for the rig), mono out; 0 dB "Output" is +1.6 dB.
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.2f, 64);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (1), 0.4f, 64);
    p->processBlock (buffer, midi);
    EXPECT_NEAR (buffer.getSample (0, 63), 0.3f * std::pow (10.0f, 1.6f / 20.0f), 1e-5f);
}

TEST (ProcessorAudio, EmptyBlockChangesNothingAndLongBlocksRunInChunks)
{
    auto p = emptyRig (48000.0, 256);
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    p->processBlock (empty, midi);
    EXPECT_EQ (p->waveFeed.counter, 0);

    // 1000 samples with a prepared size of 256: all of it processed, column by column.
    juce::AudioBuffer<float> buffer (2, 1000);
    buffer.clear();
    p->processBlock (buffer, midi);
    EXPECT_EQ (p->waveFeed.columns.load() * 400 + p->waveFeed.counter, 1000);
}

TEST (ProcessorAudio, LatencyReachesTheHostFromTheMessageThreadAndTheDryLinesAtOnce)
{
    // Records on which thread the host hears of a latency change.
    struct LatencyListener final : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (details.latencyChanged)
                (juce::MessageManager::getInstance()->isThisTheMessageThread() ? onMessageThread : elsewhere)++;
        }
        std::atomic<int> onMessageThread { 0 }, elsewhere { 0 };
    };

    const int blockSize = 256;
    ZephraneProcessor p;
    setParameter (p, ParamIDs::quality, 0.0f);
    // Bypassed, the output is the dry input: it shows the delay the dry lines use.
    setParameter (p, ParamIDs::bypass, 1.0f);
    p.prepareToPlay (48000.0, blockSize);
    const int before = p.getReportedLatency();
    EXPECT_EQ (before, p.getLatencySamples());

    LatencyListener listener;
    p.addListener (&listener);

    setParameter (p, ParamIDs::quality, 2.0f);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    std::vector<float> in, out;
    juce::Random random (3);
    int changedAfter = -1;
    std::thread audio ([&]
    {
        for (int b = 0; b < 40; ++b)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const float x = random.nextFloat() - 0.5f;
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
                in.push_back (x);
            }
            p.processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
        }
    });
    audio.join();
    EXPECT_EQ (listener.elsewhere.load(), 0) << "the audio thread told the host";

    const int after = p.getReportedLatency();
    EXPECT_EQ (after, before) << "nothing is reported before the timer runs";
    for (int i = 0; i < 40 && p.getReportedLatency() == before; ++i)
    {
        vorn::test::dispatchPendingMessages(); // the processor's timer runs from the queue
        juce::Thread::sleep (10);
    }
    changedAfter = p.getReportedLatency();
    ASSERT_NE (changedAfter, before) << "the quality change did not change the latency";
    EXPECT_EQ (changedAfter, p.getLatencySamples());
    EXPECT_EQ (listener.onMessageThread.load(), 1);
    EXPECT_EQ (listener.elsewhere.load(), 0);
    p.removeListener (&listener);

    // The dry lines took the new latency once the engine switched oversamplers (at the end of
    // its short fade, within the block after the change), before the host knew.
    const size_t from = 3 * (size_t) blockSize;
    for (size_t i = juce::jmax (from, (size_t) changedAfter); i < out.size(); ++i)
        ASSERT_EQ (out[i], in[i - (size_t) changedAfter]) << i;
}

// The meters' peaks: the audio thread raises them while the editor takes them (exchanging them
// with 0) at any moment. Every peak here is higher than the one before and followed by silent
// blocks, so each is shown at most once; one the editor took and that was written back would
// be shown twice.
TEST (ProcessorAudio, APeakTheMeterShowedNeverComesBack)
{
    constexpr int peaks = 200000;
    std::atomic<float> meter { 0.0f };
    std::atomic<bool> done { false };
    std::vector<float> shown;

    std::thread editor ([&]
    {
        juce::Random random (7);
        for (bool last = false; ! last;)
        {
            last = done.load();
            if (const float peak = meter.exchange (0.0f); peak > 0.0f)
                shown.push_back (peak);
            for (int spin = random.nextInt (64); spin > 0; --spin)
                std::atomic_signal_fence (std::memory_order_seq_cst);
        }
    });

    for (int i = 1; i <= peaks; ++i)
    {
        raisePeak (meter, (float) i);
        for (int silent = 0; silent < 3; ++silent)
            raisePeak (meter, 0.0f);
    }
    done = true;
    editor.join();

    ASSERT_FALSE (shown.empty());
    EXPECT_TRUE (std::is_sorted (shown.begin(), shown.end()));
    EXPECT_EQ (std::adjacent_find (shown.begin(), shown.end()), shown.end()) << "a peak came back after the editor took it";
}
