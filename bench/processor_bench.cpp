// The whole processor on a bass-like signal at 48 kHz. Each rig below runs at 64-, 128- and
// 512-sample host blocks and every quality (the default chain also at host blocks from 1 to 512
// samples); the "RTF" counter is seconds of audio per
// second of CPU (above 1 keeps up). Add a rig by adding a row to `rigs`. BM_FmaPeak, the
// core's FMA peak measured in the same run, is the yardstick to read these figures against.

#include "capture/Capture.h"
#include "core/ZephraneProcessor.h"
#include "nam_fixtures.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double pi = 3.14159265358979323846;

struct Rig
{
    const char* name;
    const char* chain;
    std::vector<std::pair<const char*, float>> parameters;   // plain values: dB, Hz, 0/1, choice index
    double captureRate = 0.0;   // a capture made at this rate is loaded; 0: none
    bool standardCapture = false;   // the capture: the standard two-array WaveNet, else A2 with 8 channels
};

const std::vector<Rig> rigs = {
    { "default", "pre=gate,comp;a=grind;b=;post=amp,cab,eq,chorus,delay,reverb", {} },
    { "drives_amp_cab", "pre=;a=grind,warm,fuzz;b=;post=amp,cab",
      { { "grindOn", 1 }, { "warmOn", 1 }, { "fuzzOn", 1 }, { "ampOn", 1 }, { "cabOn", 1 } } },
    { "space_shimmer", "pre=;a=;b=;post=chorus,delay,reverb",
      { { "chorusOn", 1 }, { "delayOn", 1 }, { "delayMode", 2 }, { "delayPing", 1 }, { "reverbOn", 1 },
        { "reverbMode", 3 }, { "reverbSize", 10 } } },
    { "dynamics_synth_pitch", "pre=gate,comp,oct,synth,env,pitch;a=;b=;post=",
      { { "gateOn", 1 }, { "compOn", 1 }, { "octOn", 1 }, { "octSub2", 50 }, { "octUp", 50 }, { "synthOn", 1 },
        { "envOn", 1 }, { "pitchOn", 1 } } },
    { "everything_on",
      "pre=gate,comp,oct,synth,env,pitch;a=grind,warm,fuzz;b=amp,nam;post=cab,eq,chorus,delay,reverb",
      { { "gateOn", 1 }, { "compOn", 1 }, { "octOn", 1 }, { "synthOn", 1 }, { "envOn", 1 }, { "pitchOn", 1 },
        { "grindOn", 1 }, { "warmOn", 1 }, { "fuzzOn", 1 }, { "ampOn", 1 }, { "namOn", 1 }, { "cabOn", 1 },
        { "eqOn", 1 }, { "chorusOn", 1 }, { "delayOn", 1 }, { "reverbOn", 1 }, { "splitOn", 1 }, { "splitLowsOn", 1 } } },
    { "capture_a2_48k", "pre=gate,comp;a=nam;b=;post=cab,eq",
      { { "gateOn", 1 }, { "compOn", 1 }, { "namOn", 1 }, { "cabOn", 1 }, { "eqOn", 1 } }, 48000.0 },
    { "capture_a2_44k1_resampled", "pre=gate,comp;a=nam;b=;post=cab,eq",
      { { "gateOn", 1 }, { "compOn", 1 }, { "namOn", 1 }, { "cabOn", 1 }, { "eqOn", 1 } }, 44100.0 },
    { "capture_wavenet_std_48k", "pre=gate,comp;a=nam;b=;post=cab,eq",
      { { "gateOn", 1 }, { "compOn", 1 }, { "namOn", 1 }, { "cabOn", 1 }, { "eqOn", 1 } }, 48000.0, true },
};

// Installs a capture with seeded weights, made at `rate`, as the loader would.
void loadCapture (ZephraneProcessor& p, double rate, bool standard = false)
{
    const auto config = standard ? vorn::namfix::standard_wavenet_config() : vorn::namfix::a2_config (8);
    const auto model = vorn::namfix::random_model ("WaveNet", config, 1234, rate, 0.1f);
    juce::String error;
    auto capture = parseCapture (juce::String::fromUTF8 (model.dump().c_str()), {}, sampleRate, -18.0, error);
    if (capture == nullptr)
    {
        std::fprintf (stderr, "capture: %s\n", error.toRawUTF8());
        std::abort();
    }
    p.capture.installCapture (std::move (capture));
}

// A plucked low E with its octave, re-plucked twice a second; looped from a 2 s table.
std::vector<float> bassSignal()
{
    std::vector<float> x ((size_t) (2.0 * sampleRate));
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double t = (double) i / sampleRate;
        const double env = std::exp (-3.0 * std::fmod (t, 0.5));
        x[i] = (float) (0.5 * env * (std::sin (2.0 * pi * 41.2 * t) + 0.35 * std::sin (2.0 * pi * 82.4 * t)));
    }
    return x;
}

void setParameter (ZephraneProcessor& p, const juce::String& id, float value)
{
    if (auto* parameter = p.apvts.getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Plays the bass signal through the processor in host blocks: first a tenth of a second to
// settle the fades and any layout change, then the measured blocks.
void playBlocks (benchmark::State& state, ZephraneProcessor& p, int blockSize)
{
    static const auto signal = bassSignal();
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    size_t position = 0;

    const auto fill = [&]
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const float x = signal[position];
            position = (position + 1) % signal.size();
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }
    };

    // Settle the fades and any layout change before measuring.
    for (int b = 0; b < (int) (0.1 * sampleRate) / blockSize + 1; ++b)
    {
        fill();
        p.processBlock (buffer, midi);
    }

    for (auto _ : state)
    {
        // Copying a block in costs far less than pausing the timer would.
        fill();
        p.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}

// preparedBlockSize: the maximum block the host prepares for; 0 prepares for the block run.
void runProcessor (benchmark::State& state, const Rig& rig, int preparedBlockSize = 0)
{
    const int blockSize = (int) state.range (0);
    const int quality = (int) state.range (1);

    juce::ScopedJuceInitialiser_GUI juce;
    auto p = std::make_unique<ZephraneProcessor>();
    p->setChain (parseChainSpec (rig.chain));
    for (const auto& [id, value] : rig.parameters)
        setParameter (*p, id, value);
    setParameter (*p, "quality", (float) quality);
    p->prepareToPlay (sampleRate, preparedBlockSize > 0 ? preparedBlockSize : blockSize);
    if (rig.captureRate > 0.0)
        loadCapture (*p, rig.captureRate, rig.standardCapture);

    playBlocks (state, *p, blockSize);

    state.counters["RTF"] = benchmark::Counter ((double) state.iterations() * blockSize / sampleRate,
                                                     benchmark::Counter::kIsRate);
}

const bool registered = []
{
    for (const auto& rig : rigs)
        benchmark::RegisterBenchmark ((std::string ("processor/") + rig.name).c_str(),
                                      [&rig] (benchmark::State& state) { runProcessor (state, rig); })
            ->ArgNames ({ "block", "quality" })
            ->ArgsProduct ({ { 64, 128, 512 }, { 0, 1, 2 } })
            ->Unit (benchmark::kMicrosecond);
    return true;
}();

// ---- Each block alone ----------------------------------------------------------------------
// One block switched on by itself in the "post" lane (its own defaults otherwise), 128-sample
// host blocks, every quality; "none" is the processor around an empty chain, so a block's own
// cost is its row minus that one. The counter "per_sample" is CPU time per host sample.

void runBlockAlone (benchmark::State& state, int type)
{
    constexpr int blockSize = 128;
    const int quality = (int) state.range (0);

    juce::ScopedJuceInitialiser_GUI juce;
    auto p = std::make_unique<ZephraneProcessor>();
    const juce::String key = type >= 0 ? blockCatalogue[(size_t) type].key : "";
    p->setChain (parseChainSpec ("pre=;a=;b=;post=" + key));
    for (int t = 0; t < numBlockTypes; ++t)
        setParameter (*p, juce::String (blockCatalogue[(size_t) t].key) + "On", t == type ? 1.0f : 0.0f);
    setParameter (*p, "quality", (float) quality);
    p->prepareToPlay (sampleRate, blockSize);
    if (type == BlockTypes::nam)
        loadCapture (*p, sampleRate);

    playBlocks (state, *p, blockSize);

    state.counters["per_sample"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

const bool blocksRegistered = []
{
    for (int type = -1; type < numBlockTypes; ++type)
        benchmark::RegisterBenchmark ((std::string ("block/") + (type >= 0 ? blockCatalogue[(size_t) type].key : "none")).c_str(),
                                      [type] (benchmark::State& state) { runBlockAlone (state, type); })
            ->ArgNames ({ "quality" })
            ->DenseRange (0, 2)
            ->Unit (benchmark::kMicrosecond);
    return true;
}();

// Host block sizes: the default chain (and the cabinet alone) at quality 1 (4x) from 1- to
// 512-sample host blocks, so that a block whose cost per sample grows as host blocks shrink
// shows here. "prepared" is the
// maximum block the host announced: 0 for the block size itself, or 1024 as hosts commonly
// announce before sending smaller blocks.
// The cabinet alone in the chain shows its own share.
const Rig cabinetOnly { "cab_only", "pre=;a=;b=;post=cab", { { "cabOn", 1 } } };

const bool hostBlocksRegistered = []
{
    for (const Rig* rig : { &rigs.front(), &cabinetOnly })
        benchmark::RegisterBenchmark ((std::string ("processor_host_block/") + rig->name).c_str(),
                                      [rig] (benchmark::State& state) { runProcessor (state, *rig, (int) state.range (2)); })
            ->ArgNames ({ "block", "quality", "prepared" })
            ->ArgsProduct ({ { 1, 8, 32, 128, 512 }, { 1 }, { 0, 1024 } })
            ->Unit (benchmark::kMicrosecond);
    return true;
}();
} // namespace

BENCHMARK_MAIN();
