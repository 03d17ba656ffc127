// The cabinet's responses reach the audio thread while hosts do what they do: a thread restoring
// saved states, another changing the cabinet, audio running and the host preparing again every
// few dozen blocks. Afterwards the cabinet plays exactly the response its "cabModel" names.
// Meant for the ThreadSanitizer tree, where every data race fails the run.

#include "JuceTestEnvironment.h"
#include "ParameterTreeHost.h"
#include "core/ZephraneProcessor.h"
#include "rig/CabBlock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

namespace
{
using vorn::test::setParameter;

juce::MemoryBlock savedState (ZephraneProcessor& p)
{
    juce::MemoryBlock state;
    p.getStateInformation (state);
    return state;
}

// The impulse response of a cabinet block: DI off, states cleared, mono.
std::vector<float> impulseResponseOf (zephrane::CabBlock& cab, int length)
{
    std::vector<float> x ((size_t) length, 0.0f);
    for (int start = 0; start < length; start += 64)
    {
        cab.update ({});
        cab.process (x.data() + start, nullptr, 64, false);
    }
    cab.reset();
    x.assign ((size_t) length, 0.0f);
    x[0] = 1.0f;
    for (int start = 0; start < length; start += 64)
    {
        cab.update ({});
        cab.process (x.data() + start, nullptr, 64, false);
    }
    return x;
}
} // namespace

TEST (CabinetHandOver, RestoresAndCabinetChangesWhileAudioRunsAndTheHostPreparesAgain)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("vorn_cab_handover", "", false);
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("room.wav");
    {
        juce::AudioBuffer<float> ir (1, 3000);
        for (int i = 0; i < ir.getNumSamples(); ++i)
            ir.setSample (0, i, std::exp (-(float) i / 300.0f) * std::sin ((float) i * 0.37f));
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (file.createOutputStream().release(), 44100.0, 1, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (ir, 0, ir.getNumSamples()));
    }

    ZephraneProcessor p;
    p.setChain (parseChainSpec ("pre=;a=;b=;post=cab"));
    setParameter (p, "cabOn", 1.0f);

    // One state with the user's response selected, one with a built-in cabinet.
    ASSERT_TRUE (p.loadCustomIr (file));
    const auto withCustom = savedState (p);
    setParameter (p, "cabModel", 3.0f);
    const auto withBuiltin = savedState (p);

    p.prepareToPlay (48000.0, 64);

    std::atomic<bool> stop { false };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 128);
        juce::MidiBuffer midi;
        for (int block = 0; ! stop.load(); ++block)
        {
            // Hosts stop the audio, prepare again, and go on.
            if (block % 40 == 39)
                p.prepareToPlay (block % 80 == 79 ? 44100.0 : 48000.0, block % 120 == 119 ? 128 : 64);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 64; ++i)
                    buffer.setSample (ch, i, std::sin (0.05f * (float) (block * 64 + i)) * 0.3f);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, 64);
            p.processBlock (view, midi);
        }
    });

    std::thread restorer ([&]
    {
        for (int i = 0; i < 24; ++i)
        {
            const auto& state = i % 2 == 0 ? withCustom : withBuiltin;
            p.setStateInformation (state.getData(), (int) state.getSize());
        }
    });

    // The message thread's part: the timer and the editor change the cabinet.
    std::mt19937 random (2);
    for (int i = 0; i < 200; ++i)
    {
        setParameter (p, "cabModel", (float) (random() % 6));
        p.updateCabinetIr();
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }

    restorer.join();
    stop = true;
    audio.join();

    // The last word: the timer's next tick, and a few blocks to take the response and fade to it.
    p.updateCabinetIr();
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    for (int b = 0; b < 50; ++b)
    {
        buffer.clear();
        p.processBlock (buffer, midi);
    }

    const int choice = (int) p.apvts.getRawParameterValue (ParamIDs::cabModel)->load();
    const auto active = p.copyCurrentIr();
    EXPECT_EQ (active.choice, choice == 5 && ! p.hasCustomIr() ? 0 : choice);

    setParameter (p, "cabDi", 0.0f);
    auto& cab = p.engine.block<zephrane::CabBlock> (BlockTypes::cab);
    zephrane::CabBlock reference (p.apvts);
    reference.prepare (p.sampleRate, 64);
    juce::AudioBuffer<float> response (1, (int) active.samples.size());
    response.copyFrom (0, 0, active.samples.data(), (int) active.samples.size());
    reference.loadImpulseResponse (std::move (response), active.sampleRate);

    const auto heard = impulseResponseOf (cab, 16384);
    const auto expected = impulseResponseOf (reference, 16384);
    double error = 0.0, power = 0.0;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        error += ((double) heard[i] - expected[i]) * ((double) heard[i] - expected[i]);
        power += (double) expected[i] * expected[i];
    }
    EXPECT_LT (std::sqrt (error / power), 1e-6) << "cabModel " << choice;

    folder.deleteRecursively();
}
