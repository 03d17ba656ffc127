#include "AllocCounter.h"
#include "JuceTestEnvironment.h"
#include "ParameterTreeHost.h"
#include "core/ZephraneProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

// processBlock must never allocate or free: every supported layout, rates from 44.1 to
// 192 kHz, host blocks from 1 to 2048 samples, every quality, with chain changes, block
// switches, split changes, bypass and tuner toggled between calls. Every block type
// stands in the chain and is switched on, so each registered block is covered.

namespace
{
constexpr double pi = 3.14159265358979323846;

// Every block in every chain; the arrangements move blocks between lanes and put the
// stereo blocks early and late.
const char* const chains[] = {
    "pre=gate,comp,oct,synth,env,pitch;a=grind,warm,fuzz;b=amp,nam;post=cab,eq,chorus,delay,reverb",
    "pre=chorus,gate;a=nam,cab,delay;b=reverb,grind;post=comp,oct,synth,env,pitch,warm,fuzz,amp,eq",
    "pre=;a=gate,comp,oct,synth,env,pitch,grind,warm,fuzz,amp,nam,cab,eq,chorus,delay,reverb;b=;post=",
};

const char* const switches[] = { "gateOn", "compOn", "octOn", "synthOn", "envOn", "pitchOn", "grindOn", "warmOn",
                                 "fuzzOn", "ampOn", "namOn", "cabOn", "eqOn", "chorusOn", "delayOn", "reverbOn",
                                 "splitOn", "splitLowsOn", "bypass" };

using vorn::test::setParameter;

bool isOn (ZephraneProcessor& p, const juce::String& id)
{
    return p.apvts.getRawParameterValue (id)->load() > 0.5f;
}

struct Run
{
    int ins, outs;
    double rate;
    int preparedSize;
    std::vector<int> hostSizes;
};

// Bass-like signal: a plucked low E with its octave, loud enough to open the gate and
// drive the tracking blocks.
void fill (juce::AudioBuffer<float>& buffer, int n, std::int64_t& sample, double rate)
{
    for (int i = 0; i < n; ++i, ++sample)
    {
        const double t = (double) sample / rate;
        const double env = std::exp (-3.0 * std::fmod (t, 0.4));
        const auto x = (float) (0.6 * env * (std::sin (2.0 * pi * 41.2 * t) + 0.4 * std::sin (2.0 * pi * 82.4 * t)));
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.setSample (ch, i, x);
    }
}

void runWithoutAllocating (const Run& run)
{
    if (! vorn::test::allocationCountingAvailable())
        GTEST_SKIP() << "allocation counting is unavailable in this build";

    const auto context = juce::String (run.ins) + " in, " + juce::String (run.outs) + " out, "
                         + juce::String (run.rate) + " Hz, prepared " + juce::String (run.preparedSize);

    ZephraneProcessor p;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (run.ins == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
    layout.outputBuses.add (run.outs == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
    ASSERT_TRUE (p.setBusesLayout (layout)) << context;

    for (const auto* id : switches)
        setParameter (p, id, 1.0f);
    setParameter (p, "bypass", 0.0f);
    p.setChain (parseChainSpec (chains[0]));
    p.prepareToPlay (run.rate, run.preparedSize);

    juce::AudioBuffer<float> buffer (std::max (run.ins, run.outs), 2048);
    juce::MidiBuffer midi;
    std::int64_t sample = 0;
    std::mt19937 random (11);
    int step = 0;

    for (int quality = 0; quality < 3; ++quality)
    {
        setParameter (p, "quality", (float) quality);
        for (const int size : run.hostSizes)
        {
            // Changes arrive from the message thread between audio callbacks.
            switch (step++ % 4)
            {
                case 0: p.setChain (parseChainSpec (chains[(size_t) (step / 4) % std::size (chains)])); break;
                case 1:
                {
                    const auto* id = switches[random() % std::size (switches)];
                    setParameter (p, id, isOn (p, id) ? 0.0f : 1.0f);
                    break;
                }
                case 2:
                    setParameter (p, "splitBlend", (float) (random() % 101));
                    setParameter (p, "splitLows", 60.0f + (float) (random() % 900));
                    // The cabinet takes the new response and crossfades to it on the audio thread.
                    setParameter (p, "cabModel", (float) (random() % 5));
                    p.updateCabinetIr();
                    break;
                default: p.tunerOpen = ! p.tunerOpen.load(); break;
            }

            fill (buffer, size, sample, run.rate);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), size);

            vorn::test::AllocationScope scope;
            p.processBlock (view, midi);
            ASSERT_EQ (scope.allocations(), 0) << context << ", block " << size << ", quality " << quality;
            ASSERT_EQ (scope.frees(), 0) << context << ", block " << size << ", quality " << quality;
        }
    }

    // Whatever was switched, everything on again for the last stretch.
    for (const auto* id : switches)
        setParameter (p, id, 1.0f);
    setParameter (p, "bypass", 0.0f);
    for (int b = 0; b < 8; ++b)
    {
        fill (buffer, run.preparedSize, sample, run.rate);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), run.preparedSize);
        vorn::test::AllocationScope scope;
        p.processBlock (view, midi);
        ASSERT_EQ (scope.allocations() + scope.frees(), 0) << context << ", all on";
    }
}
} // namespace

TEST (ProcessorAllocation, EveryLayoutAndRateWithHostBlocksUpToThePreparedSize)
{
    const std::vector<int> sizes { 1, 2, 3, 17, 64, 128, 441, 512, 1000, 2048, 333, 96 };
    for (const int ins : { 1, 2 })
        for (const int outs : { 1, 2 })
            for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
                runWithoutAllocating ({ ins, outs, rate, 2048, sizes });
}

TEST (ProcessorAllocation, HostBlocksLongerThanThePreparedSizeRunInChunks)
{
    for (const int prepared : { 1, 17, 256 })
        runWithoutAllocating ({ 2, 2, 48000.0, prepared, { 1, 300, 2048, 1000 } });
}
