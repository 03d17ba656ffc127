#include "AllocCounter.h"
#include "JuceTestEnvironment.h"
#include "ParameterTreeHost.h"
#include "capture/Capture.h"
#include "core/FiniteAudio.h"
#include "core/ZephraneProcessor.h"
#include "nam_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

// Samples that are not finite numbers, from the host or from a block whose state runs away,
// must never latch the output, the meters or the display feeds: the output stays finite from
// the first sample on and is back at its level 50 ms later.

namespace
{
using vorn::test::setParameter;

constexpr double rate = 48000.0;
constexpr int blockSize = 128;
constexpr double pi = 3.14159265358979323846;
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

const char* const everyBlockChain = "pre=gate,comp,oct,synth,env,pitch;a=grind,warm,fuzz,amp;b=nam;post=cab,eq,chorus,delay,reverb";
// The same blocks with every one of them in a lane that runs while the split is off.
const char* const everyBlockUnsplit = "pre=gate,comp,oct,synth,env,pitch;a=grind,warm,fuzz,amp,nam;b=;post=cab,eq,chorus,delay,reverb";

struct Rig
{
    bool everyBlock = false;   // all sixteen blocks on, the split on and a capture loaded; else the default rig
    int quality = 1;
    bool monoInput = false;
};

juce::String describe (const Rig& rig)
{
    return juce::String (rig.everyBlock ? "every block" : "default rig") + ", quality " + juce::String (rig.quality)
           + (rig.monoInput ? ", mono in" : ", stereo in");
}

// A small fixed-shape WaveNet with seeded weights, installed as the loader installs one.
void loadCapture (ZephraneProcessor& p)
{
    const auto model = vorn::namfix::random_model ("WaveNet", vorn::namfix::a2_config (3), 17, rate, 0.1f);
    juce::String error;
    auto capture = parseCapture (juce::String::fromUTF8 (model.dump().c_str()), {}, rate, -18.0, error);
    ASSERT_NE (capture, nullptr) << error;
    p.capture.installCapture (std::move (capture));
}

std::unique_ptr<ZephraneProcessor> makeRig (const Rig& rig)
{
    auto p = std::make_unique<ZephraneProcessor>();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (rig.monoInput ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    EXPECT_TRUE (p->setBusesLayout (layout));

    if (rig.everyBlock)
    {
        p->setChain (parseChainSpec (everyBlockChain));
        for (const auto& info : blockCatalogue)
            setParameter (*p, juce::String (info.key) + "On", 1.0f);
        setParameter (*p, ParamIDs::splitOn, 1.0f);
    }
    setParameter (*p, ParamIDs::quality, (float) rig.quality);
    p->prepareToPlay (rate, blockSize);
    if (rig.everyBlock)
        loadCapture (*p);
    return p;
}

double rmsDb (const std::vector<float>& output, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += (double) output[(size_t) i] * output[(size_t) i];
    return 10.0 * std::log10 (std::max (sum / (to - from), 1.0e-20));
}

// 110 Hz at -7 dBFS on every input channel; `spoil` may overwrite samples of each block
// before the processor sees it.
class Player
{
public:
    explicit Player (ZephraneProcessor& processor) : p (processor), buffer (2, blockSize) {}

    template <typename Spoil>
    void play (int numBlocks, Spoil&& spoil)
    {
        for (int b = 0; b < numBlocks; ++b)
        {
            const auto first = (std::int64_t) output.size();
            for (int i = 0; i < blockSize; ++i)
            {
                const auto x = (float) (0.4467 * std::sin (2.0 * pi * 110.0 * (double) (first + i) / rate));
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }
            spoil (buffer);
            p.processBlock (buffer, midi);
            for (int i = 0; i < blockSize; ++i)
                output.push_back (0.5f * (buffer.getSample (0, i) + buffer.getSample (1, i)));
        }
    }

    void play (int numBlocks)
    {
        play (numBlocks, [] (juce::AudioBuffer<float>&) {});
    }

    // The index of the first sample that is not a finite number, or -1.
    int firstNonFinite() const
    {
        for (size_t i = 0; i < output.size(); ++i)
            if (! std::isfinite (output[i]))
                return (int) i;
        return -1;
    }

    std::vector<float> output;

private:
    ZephraneProcessor& p;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};

// What the editor reads: the meters, the tuner's ring and the rig visual's columns.
::testing::AssertionResult displaysAreFinite (ZephraneProcessor& p)
{
    if (! std::isfinite (p.inputPeak.load()) || ! std::isfinite (p.outputPeak.load()))
        return ::testing::AssertionFailure() << "meter peak " << p.inputPeak.load() << " / " << p.outputPeak.load();
    for (const float x : p.tunerFeed.ring)
        if (! std::isfinite (x))
            return ::testing::AssertionFailure() << "tuner ring holds " << x;
    for (int i = 0; i < WaveFeed::size; ++i)
        if (! std::isfinite (p.waveFeed.max[i]) || ! std::isfinite (p.waveFeed.min[i]))
            return ::testing::AssertionFailure() << "wave column " << i << " holds " << p.waveFeed.max[i] << " / " << p.waveFeed.min[i];
    return ::testing::AssertionSuccess();
}

constexpr int warmUpBlocks = (int) (0.3 * rate) / blockSize;   // levels settled, the capture faded in
constexpr int eventSpacingBlocks = (int) (0.15 * rate) / blockSize;
constexpr int recoverySamples = (int) (0.05 * rate);
constexpr int levelWindow = (int) (4 * rate / 110.0);          // four periods of the note
constexpr int recoveryBlocks = (recoverySamples + levelWindow) / blockSize + 1;
constexpr double allowedLevelChangeDb = 3.0;

// One event every 0.15 s after the warm-up, each long over before the next: the block it
// happens in, and the level window 50 ms after that block.
int eventBlock (int event) { return warmUpBlocks + event * eventSpacingBlocks; }
int levelFrom (int event) { return (eventBlock (event) + 1) * blockSize + recoverySamples; }

// The same rig without the events, played as long as `events` events take.
std::vector<float> cleanOutput (const Rig& rig, int events)
{
    auto p = makeRig (rig);
    Player clean (*p);
    clean.play (eventBlock (events));
    return clean.output;
}
} // namespace

// Every sample that is not a finite number, or lies beyond the limit, is found wherever it lies
// in buffers of every length around the vector width; finite ones up to the limit pass.
TEST (FiniteAudio, FindsEveryBadSampleWhereverItLies)
{
    const float limit = 1.0e6f;
    const float bad[] = { notANumber, -notANumber, inf, -inf, std::nextafter (limit, inf), -2.0f * limit };
    const float good[] = { limit, -limit, -0.0f, 1.0e-40f, -1.0e-40f };
    for (const int n : { 1, 7, 8, 9, 16, 33, 128 })
    {
        std::vector<float> samples ((size_t) n, 0.25f);
        for (int at = 0; at < n; ++at)
        {
            for (const float x : bad)
            {
                samples[(size_t) at] = x;
                ASSERT_FALSE (zephrane::allWithin (samples.data(), n, limit)) << x << " at " << at << " of " << n;
            }
            for (const float x : good)
            {
                samples[(size_t) at] = x;
                ASSERT_TRUE (zephrane::allWithin (samples.data(), n, limit)) << x << " at " << at << " of " << n;
            }
            samples[(size_t) at] = 0.25f;
        }
    }

    const float largest = std::numeric_limits<float>::max();
    EXPECT_TRUE (zephrane::allFinite (good, (int) std::size (good)));
    EXPECT_TRUE (zephrane::allFinite (&largest, 1));
    for (const float x : { notANumber, inf, -inf })
        EXPECT_EQ (zephrane::finiteOrZero (x), 0.0f) << x;
    for (const float x : { std::numeric_limits<float>::max(), -0.5f, 1.0e-40f })
        EXPECT_EQ (zephrane::finiteOrZero (x), x);
}

// The display feeds count a sample that is not a finite number as silence: a column around it
// keeps the finite samples' extremes and the tuner's filters keep running.
TEST (DisplayFeeds, NonFiniteSamplesCountAsSilence)
{
    WaveFeed wave;
    TunerFeed tuner;
    wave.prepare (rate);
    tuner.prepare (rate);

    for (int i = 0; i < wave.samplesPerColumn; ++i)
    {
        const float x = i == 10 ? inf : i == 20 ? -inf : i == 30 ? notANumber : 0.25f * (float) std::sin (i * 0.1);
        wave.push (x);
        tuner.push (x);
    }
    ASSERT_EQ (wave.columns.load(), 1);
    EXPECT_NEAR (wave.max[0], 0.25f, 1e-3f);
    EXPECT_NEAR (wave.min[0], -0.25f, 1e-3f);
    for (int i = 0; i < tuner.writeIndex.load(); ++i)
        ASSERT_TRUE (std::isfinite (tuner.ring[i]) && std::abs (tuner.ring[i]) < 0.3f) << i;
}

// NaN, +inf and -inf from the host, one sample or a whole block, in a mono or a stereo input
// (then in the left channel only), on the default rig and with every block on, at each quality.
// The bad samples play as silence: the output stays finite, the meters and feeds too, and 50 ms
// later the output is within 3 dB of the same rig's output without them.
TEST (BadSamples, HostInputThatIsNotFiniteNeverReachesTheOutputOrTheDisplays)
{
    struct Event
    {
        float value;
        const char* stretch;
        int offset, length;
    };
    const std::vector<Event> events = {
        { notANumber, "one sample", 37, 1 }, { inf, "one sample", 37, 1 }, { -inf, "one sample", 37, 1 },
        { notANumber, "a whole block", 0, blockSize }, { inf, "a whole block", 0, blockSize }, { -inf, "a whole block", 0, blockSize },
    };

    for (const bool everyBlock : { false, true })
        for (const int quality : { 0, 1, 2 })
            for (const bool monoInput : { true, false })
            {
                const Rig rig { everyBlock, quality, monoInput };
                const auto clean = cleanOutput (rig, (int) events.size());
                auto p = makeRig (rig);
                Player player (*p);
                player.play (warmUpBlocks);

                for (int e = 0; e < (int) events.size(); ++e)
                {
                    const auto& event = events[(size_t) e];
                    const auto what = describe (rig) + ", " + juce::String (event.value) + " in " + event.stretch;
                    player.play (1, [&] (juce::AudioBuffer<float>& buffer)
                                 {
                                     for (int i = event.offset; i < event.offset + event.length; ++i)
                                         buffer.setSample (0, i, event.value);
                                 });
                    player.play (recoveryBlocks);

                    ASSERT_EQ (player.firstNonFinite(), -1) << what;
                    EXPECT_TRUE (displaysAreFinite (*p)) << what;
                    EXPECT_NEAR (rmsDb (player.output, levelFrom (e), levelFrom (e) + levelWindow), rmsDb (clean, levelFrom (e), levelFrom (e) + levelWindow),
                                 allowedLevelChangeDb)
                        << what;
                    player.play (eventBlock (e + 1) - (int) player.output.size() / blockSize);
                }
            }
}

namespace
{
// Runs a real block and, once armed, spoils its output the way a state that ran away would.
class Runaway final : public zephrane::BlockProc
{
public:
    Runaway (std::unique_ptr<zephrane::BlockProc> wrapped, float spoilWith) : inner (std::move (wrapped)), value (spoilWith) {}

    void prepare (double sampleRate, int maxBlockSize) override { inner->prepare (sampleRate, maxBlockSize); }
    void reset() override
    {
        inner->reset();
        ++resets;
    }
    void update (const zephrane::BlockContext& context) override { inner->update (context); }
    void process (float* left, float* right, int n, bool stereo) override
    {
        inner->process (left, right, n, stereo);
        if (armed)
        {
            (stereo ? right : left)[n / 2] = value;
            armed = false;
        }
    }
    float getLatency() const override { return inner->getLatency(); }
    bool producesStereo() const override { return inner->producesStereo(); }
    bool choicePending() const override { return inner->choicePending(); }
    void fadeInFeed() override { inner->fadeInFeed(); }

    std::unique_ptr<zephrane::BlockProc> inner;
    float value;
    bool armed = false;
    int resets = 0;
};
} // namespace

// Every block in turn, alone in the rig, gives out a NaN, an infinity or a runaway level (in
// its right channel when it runs in stereo): the engine drops that chunk of it, restarts it
// without allocating and fades it back in; the output stays finite and 50 ms later is within
// 3 dB of its level before.
TEST (BadSamples, ABlockWhoseStateRunsAwayRestartsAndFadesBackIn)
{
    const float spoils[] = { notANumber, inf, -3.0e9f };
    constexpr int settleBlocks = (int) (0.6 * rate) / blockSize;   // the synth's envelope too

    auto p = std::make_unique<ZephraneProcessor>();
    p->setChain (parseChainSpec (everyBlockUnsplit));
    for (const auto& info : blockCatalogue)
        setParameter (*p, juce::String (info.key) + "On", 0.0f);
    setParameter (*p, ParamIDs::splitOn, 0.0f);
    p->prepareToPlay (rate, blockSize);
    loadCapture (*p);

    // Wrapped after the prepare: the processor reaches the cabinet block by its own type there.
    std::vector<Runaway*> runaways;
    for (int type = 0; type < numBlockTypes; ++type)
    {
        auto& slot = p->engine.blocks[(size_t) type];
        auto runaway = std::make_unique<Runaway> (std::move (slot), spoils[(size_t) type % std::size (spoils)]);
        runaways.push_back (runaway.get());
        slot = std::move (runaway);
    }

    Player player (*p);
    for (int type = 0; type < numBlockTypes; ++type)
    {
        auto& spoiled = *runaways[(size_t) type];
        const auto what = juce::String (blockCatalogue[(size_t) type].key) + " gives out " + juce::String (spoiled.value);
        if (type > 0)
            setParameter (*p, juce::String (blockCatalogue[(size_t) type - 1].key) + "On", 0.0f);
        setParameter (*p, juce::String (blockCatalogue[(size_t) type].key) + "On", 1.0f);
        player.play (settleBlocks);
        const int eventAt = (int) player.output.size();
        const int resets = spoiled.resets;

        spoiled.armed = true;
        {
            vorn::test::AllocationScope scope;
            player.play (1);
            EXPECT_EQ (scope.allocations() + scope.frees(), 0) << what;
        }
        EXPECT_FALSE (spoiled.armed) << what << ": the block ran";
        EXPECT_EQ (spoiled.resets, resets + 1) << what;
        player.play (recoveryBlocks);

        ASSERT_EQ (player.firstNonFinite(), -1) << what;
        EXPECT_TRUE (displaysAreFinite (*p)) << what;
        const int after = eventAt + blockSize + recoverySamples;
        EXPECT_NEAR (rmsDb (player.output, after, after + levelWindow), rmsDb (player.output, eventAt - levelWindow, eventAt),
                     allowedLevelChangeDb)
            << what;
    }
}

// Every parameter moved to a random value a thousand times in 20 s of a bass line, with all
// sixteen blocks on and a capture loaded: whatever the settings do to the blocks' states,
// nothing that is not a finite number comes out. VORN_STORM_SECONDS sets another length.
TEST (BadSamples, AnAutomationStormStaysFinite)
{
    const char* seconds = std::getenv ("VORN_STORM_SECONDS");
    const double length = seconds != nullptr ? std::max (1.0, std::atof (seconds)) : 20.0;
    constexpr int moves = 1000;
    constexpr int stormBlock = 512;

    auto p = std::make_unique<ZephraneProcessor>();
    p->setChain (parseChainSpec (everyBlockChain));
    for (const auto& info : blockCatalogue)
        setParameter (*p, juce::String (info.key) + "On", 1.0f);
    p->prepareToPlay (rate, stormBlock);
    loadCapture (*p);

    auto& parameters = p->getParameters();
    std::mt19937 random (2027);
    std::uniform_real_distribution<float> anywhere (0.0f, 1.0f);
    juce::AudioBuffer<float> buffer (2, stormBlock);
    juce::MidiBuffer midi;

    const auto totalBlocks = (std::int64_t) (length * rate) / stormBlock;
    std::int64_t sample = 0, movesMade = 0;
    for (std::int64_t b = 0; b < totalBlocks; ++b)
    {
        // Spread evenly over the run: every 20 ms, all parameters at once.
        if (movesMade * totalBlocks <= b * moves)
        {
            for (auto* parameter : parameters)
                parameter->setValueNotifyingHost (anywhere (random));
            ++movesMade;
        }

        for (int i = 0; i < stormBlock; ++i, ++sample)
        {
            // Plucked low E and its octave, a new note every 400 ms, loud enough to drive everything.
            const double t = (double) sample / rate;
            const double env = std::exp (-3.0 * std::fmod (t, 0.4));
            const auto x = (float) (0.9 * env * (std::sin (2.0 * pi * 41.2 * t) + 0.4 * std::sin (2.0 * pi * 82.4 * t)));
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }
        p->processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            ASSERT_TRUE (zephrane::allFinite (buffer.getReadPointer (ch), stormBlock))
                << "block " << b << " (" << (double) b * stormBlock / rate << " s), channel " << ch;
    }
    EXPECT_TRUE (displaysAreFinite (*p));
}
