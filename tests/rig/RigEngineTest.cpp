#include "ParameterTreeHost.h"
#include "core/Parameters.h"
#include "core/ZephraneProcessor.h"
#include "rig/BlockFactory.h"
#include "rig/CompBlock.h"
#include "rig/GateBlock.h"
#include "rig/RigEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

using namespace zephrane;

namespace
{
constexpr double rate = 48000.0;
constexpr double pi = 3.14159265358979323846;

// A pure delay: the simplest block with latency. Its reset clears the line, like a real block.
class DelayFake final : public BlockProc
{
public:
    explicit DelayFake (int samples) : line ((size_t) samples + 1, 0.0f), delay (samples) {}
    void prepare (double, int) override {}
    void reset() override { std::fill (line.begin(), line.end(), 0.0f); ++resets; }
    void update (const BlockContext&) override {}
    void process (float* left, float* right, int n, bool stereo) override
    {
        for (int i = 0; i < n; ++i)
        {
            // Both channels carry the same signal in these tests, so one line serves both.
            line[pos] = left[i];
            pos = (pos + 1) % line.size();
            left[i] = line[pos];
            if (stereo)
                right[i] = left[i];
        }
        ++calls;
    }
    float getLatency() const override { return (float) delay; }

    std::vector<float> line;
    size_t pos = 0;
    int delay;
    int resets = 0, calls = 0;
};

class GainFake final : public BlockProc
{
public:
    explicit GainFake (float g, bool stereoOut = false) : gain (g), stereoOut (stereoOut) {}
    void prepare (double, int) override {}
    void reset() override { ++resets; }
    void update (const BlockContext&) override {}
    void process (float* left, float* right, int n, bool stereo) override
    {
        for (int i = 0; i < n; ++i)
            left[i] *= gain;
        if (stereo)
            for (int i = 0; i < n; ++i)
                right[i] *= stereoOut ? -gain : gain;
        ++calls;
    }
    bool producesStereo() const override { return stereoOut; }

    float gain;
    bool stereoOut;
    int resets = 0, calls = 0;
};


// A block with a mode: its gain is 0.5 in mode 0 and 2 in mode 1. A new mode waits while
// the engine holds it, as the real blocks' modes do.
class ModeFake final : public BlockProc
{
public:
    void prepare (double, int) override {}
    void reset() override {}
    void update (const BlockContext& context) override
    {
        if (! context.holdChoices)
            mode = requested;
    }
    void process (float* left, float*, int n, bool) override
    {
        for (int i = 0; i < n; ++i)
            left[i] *= mode == 0 ? 0.5f : 2.0f;
    }
    bool choicePending() const override { return requested != mode; }

    int requested = 0, mode = 0;
};

// A latent block whose latency follows the quality, as the oversampled blocks' does.
class QualityFake final : public BlockProc
{
public:
    void prepare (double, int) override {}
    void reset() override {}
    void update (const BlockContext& context) override { quality = context.quality; }
    void process (float*, float*, int, bool) override {}
    float getLatency() const override { return (float) (10 * (quality + 1)); }

    int quality = 1;
};

// A gain of one half whose state, once set, adds itself to every output sample until the
// block is reset: a filter state that latched a NaN, an infinity or a runaway level. A block
// that makes stereo carries it in its right channel only.
class LatchFake final : public BlockProc
{
public:
    explicit LatchFake (bool stereoOut) : stereoOut (stereoOut) {}
    void prepare (double, int) override {}
    void reset() override
    {
        state = 0.0f;
        ++resets;
    }
    void update (const BlockContext&) override {}
    void process (float* left, float* right, int n, bool stereo) override
    {
        for (int i = 0; i < n; ++i)
        {
            left[i] = 0.5f * left[i] + (stereoOut ? 0.0f : state);
            if (stereo)
                right[i] = 0.5f * right[i] + state;
        }
        ++calls;
    }
    bool producesStereo() const override { return stereoOut; }

    bool stereoOut;
    float state = 0.0f;
    int resets = 0, calls = 0;
};

// An engine whose blocks are test fakes, on a parameter tree with every block switched off.
class RigEngineTest : public ::testing::Test
{
protected:
    RigEngineTest()
    {
        for (int t = 0; t < numBlockTypes; ++t)
            engine.blocks[(size_t) t] = std::make_unique<GainFake> (1.0f);
    }

    template <typename Fake, typename... Args>
    Fake& install (BlockType type, Args... args)
    {
        auto fake = std::make_unique<Fake> (args...);
        auto& ref = *fake;
        engine.blocks[(size_t) type] = std::move (fake);
        return ref;
    }

    void setChain (const char* text) { publishChainLayout (engine.published, parseChainSpec (text)); }
    void set (const juce::String& id, float value) { host.set (id, value); }

    void prepare (int block = 512)
    {
        chunk = block;
        engine.prepare (rate, block);
        engine.updateLatency (context);
    }

    // Mono in, left output back (the right one in `right` when asked).
    std::vector<float> run (const std::vector<float>& input, std::vector<float>* right = nullptr)
    {
        std::vector<float> l (input), r (input.size(), 0.0f);
        for (size_t start = 0; start < input.size(); start += (size_t) chunk)
        {
            const int n = (int) std::min ((size_t) chunk, input.size() - start);
            engine.process (l.data() + start, r.data() + start, n, context);
        }
        if (right != nullptr)
            *right = r;
        return l;
    }

    std::vector<float> constant (int n, float v = 1.0f) { return std::vector<float> ((size_t) n, v); }

    vorn::test::ParameterTreeHost host;
    RigEngine engine { host.apvts };
    BlockContext context;
    int chunk = 512;
};
} // namespace

TEST_F (RigEngineTest, SwitchingLatentBlocksOrTheSplitNeverMovesAnImpulse)
{
    install<DelayFake> (BlockTypes::gate, 3);
    install<DelayFake> (BlockTypes::grind, 7);
    install<DelayFake> (BlockTypes::warm, 2);
    install<DelayFake> (BlockTypes::amp, 5);
    setChain ("pre=gate;a=grind;b=warm;post=amp");
    set (ParamIDs::gateOn, 1.0f);
    set (ParamIDs::ampOn, 1.0f);
    prepare (64);
    const int latency = 3 + 7 + 5;
    ASSERT_EQ (engine.latency, (float) latency);

    // Block and split switches alone must leave the output exact: lane b's delay lines are
    // emptied when the split comes back on, so no trace of the audio they held returns.
    const struct { int numSwitches; float traceLimit; } cases[] = { { 4, 1e-6f }, { 5, 1e-6f } };
    const char* switches[] = { "gateOn", "grindOn", "warmOn", "ampOn", "splitOn" };

    for (const auto& c : cases)
    {
        std::mt19937 random (3);
        std::vector<float> in (64), out, history;
        for (int chunkIndex = 0; chunkIndex < 400; ++chunkIndex)
        {
            // One switch flips at the start of every other chunk; impulses every 37 samples.
            if (chunkIndex % 2 == 0)
            {
                const auto* id = switches[random() % (unsigned) c.numSwitches];
                set (id, host.apvts.getRawParameterValue (id)->load() > 0.5f ? 0.0f : 1.0f);
            }
            for (int i = 0; i < 64; ++i)
                in[(size_t) i] = ((chunkIndex * 64 + i) % 37 == 0) ? 1.0f : 0.0f;
            history.insert (history.end(), in.begin(), in.end());
            const auto y = run (in);
            out.insert (out.end(), y.begin(), y.end());
            ASSERT_EQ (engine.latency, (float) latency);
        }

        for (size_t i = latency; i < out.size(); ++i)
        {
            if (history[i - latency] > 0.0f)
                // A block switched on with an impulse inside it fades in from silence: the
                // impulse can lose what the first ramp steps weigh, never its place.
                ASSERT_GT (out[i], 0.95f) << "sample " << i;
            else
                ASSERT_NEAR (out[i], 0.0f, c.traceLimit) << "sample " << i;
        }
    }
}

TEST_F (RigEngineTest, SwitchingABlockIsA10msLinearCrossfadeWithOneReset)
{
    auto& mute = install<GainFake> (BlockTypes::eq, 0.0f);
    setChain ("pre=eq;a=;b=;post=");
    set (ParamIDs::splitOn, 0.0f);
    prepare (128);
    const int rampSamples = (int) (0.01 * rate);
    mute.resets = 0;

    EXPECT_EQ (run (constant (128)).back(), 1.0f);

    set (ParamIDs::eqOn, 1.0f);
    const auto on = run (constant (rampSamples + 128));
    for (int i = 0; i < (int) on.size(); ++i)
        ASSERT_NEAR (on[(size_t) i], 1.0f - std::min (1.0f, (i + 1) / (float) rampSamples), 1e-4f) << i;
    EXPECT_EQ (mute.resets, 1);

    set (ParamIDs::eqOn, 0.0f);
    auto off = run (constant (rampSamples / 2));
    EXPECT_NEAR (off.back(), 0.5f, 1e-3f);

    // Back on while still fading out: continues from the ramp, no reset.
    set (ParamIDs::eqOn, 1.0f);
    auto again = run (constant (rampSamples));
    EXPECT_NEAR (again[0], 0.5f - 1.0f / rampSamples, 1e-3f);
    EXPECT_EQ (again.back(), 0.0f);
    EXPECT_EQ (mute.resets, 1);

    // Fully off, then on: one more reset.
    set (ParamIDs::eqOn, 0.0f);
    run (constant (rampSamples + 128));
    const int callsWhenIdle = mute.calls;
    run (constant (256));
    EXPECT_EQ (mute.calls, callsWhenIdle) << "an idle block is not processed";
    set (ParamIDs::eqOn, 1.0f);
    run (constant (128));
    EXPECT_EQ (mute.resets, 2);
}

TEST_F (RigEngineTest, LayoutChangeFadesOutSwapsAtSilenceAndFadesIn)
{
    install<GainFake> (BlockTypes::eq, 0.5f);
    set (ParamIDs::eqOn, 1.0f);
    setChain ("pre=;a=;b=;post=");
    prepare (512);
    EXPECT_EQ (run (constant (512)).back(), 1.0f);

    setChain ("post=eq");
    const int fade = (int) std::lround (0.006 * rate);
    auto out = run (constant (512));

    // Fades the old layout out; the swap happens on the step that reaches 0 (float steps may
    // need one more); the rest of the chunk stays silent.
    for (int i = 0; i < fade - 1; ++i)
        ASSERT_NEAR (out[(size_t) i], 1.0f - (i + 1) / (float) fade, 1e-4f) << i;
    for (int i = fade + 1; i < 512; ++i)
        ASSERT_EQ (out[(size_t) i], 0.0f) << i;

    // The new layout fades in over the next chunk; the block that entered it was not
    // processed before, so it restarts and fades in from its dry signal as well.
    out = run (constant (512));
    const int ramp = (int) std::lround (0.01 * rate);
    for (int i = 0; i < 512; ++i)
    {
        const float wet = std::min (1.0f, (i + 1) / (float) ramp);
        ASSERT_NEAR (out[(size_t) i], (1.0f - 0.5f * wet) * std::min (1.0f, (i + 1) / (float) fade), 1e-4f) << i;
    }
}

// A block that was not processed for a while (out of the layout, or in lane b while the split
// is off) must not play back what it held when it left: it restarts empty and fades in.
TEST_F (RigEngineTest, ABlockThatComesBackRestartsEmptyAndFadesIn)
{
    struct Case
    {
        const char* with;
        const char* without;   // nullptr: the block stays in lane b and the split goes off
    };
    const Case cases[] = {
        { "pre=;a=;b=;post=delay", "pre=;a=;b=;post=" },
        { "pre=;a=;b=delay;post=", nullptr },
    };

    for (const auto& c : cases)
    {
        auto& echo = install<DelayFake> (BlockTypes::delay, 300);
        set (ParamIDs::delayOn, 1.0f);
        set (ParamIDs::splitOn, 1.0f);
        set (ParamIDs::splitBlend, 0.0f); // lane b alone when the split is on
        setChain (c.with);
        prepare (128);

        // An impulse goes into the block; it leaves before the echo comes out.
        auto in = constant (128, 0.0f);
        in[5] = 1.0f;
        run (in);
        if (c.without != nullptr)
            setChain (c.without);
        else
            set (ParamIDs::splitOn, 0.0f);
        run (constant (2048, 0.0f));
        const int resets = echo.resets;

        // Back: the echo held inside must not come out, and the block fades in afresh.
        if (c.without != nullptr)
            setChain (c.with);
        else
            set (ParamIDs::splitOn, 1.0f);
        const auto back = run (constant (1024, 0.0f));
        for (size_t i = 0; i < back.size(); ++i)
            ASSERT_EQ (back[i], 0.0f) << c.with << ", sample " << i;
        EXPECT_EQ (echo.resets, resets + 1) << c.with;

        // What it adds after its return fades in: the first impulse through it is weighed by the ramp.
        auto later = constant (1024, 0.0f);
        later[0] = 1.0f;
        const auto heard = run (later);
        EXPECT_EQ (heard[300], 1.0f) << c.with;
    }
}

TEST_F (RigEngineTest, LayoutPublishedBackDuringAFadeStillSwapsThenReturns)
{
    install<GainFake> (BlockTypes::eq, 0.5f);
    set (ParamIDs::eqOn, 1.0f);
    setChain ("pre=;a=;b=;post=");
    prepare (64);
    const auto a = engine.current;

    setChain ("post=eq");
    run (constant (64));
    setChain ("pre=;a=;b=;post=");
    run (constant (256));   // the 6 ms fade (288 samples) ends in this run
    EXPECT_TRUE (compareChainLayouts (engine.current, parseChainSpec ("post=eq")));
    run (constant (64));
    EXPECT_TRUE (compareChainLayouts (engine.current, a));
}

TEST_F (RigEngineTest, BlendSixtySettlesToSixTenthsOfLaneA)
{
    install<GainFake> (BlockTypes::grind, 1.0f);
    auto& laneB = install<GainFake> (BlockTypes::warm, 0.25f);
    set (ParamIDs::grindOn, 1.0f);
    set (ParamIDs::warmOn, 1.0f);
    set (ParamIDs::splitBlend, 100.0f);
    setChain ("a=grind;b=warm");
    prepare (256);
    EXPECT_EQ (run (constant (256)).back(), 1.0f);

    set (ParamIDs::splitBlend, 60.0f);
    EXPECT_NEAR (run (constant (24000)).back(), 0.6f * 1.0f + 0.4f * 0.25f, 1e-4f);

    // Split off: lane b fades out over 10 ms and then stops running.
    set (ParamIDs::splitOn, 0.0f);
    auto out = run (constant (512));
    EXPECT_NEAR (out[479], 1.0f, 1e-5f);
    const int calls = laneB.calls;
    run (constant (512));
    EXPECT_EQ (laneB.calls, calls);
}

TEST_F (RigEngineTest, CleanLowsIsMinus3DbAtItsFrequencyAnd24DbPerOctave)
{
    setChain ("pre=;a=;b=;post=");
    set (ParamIDs::splitBlend, 0.0f);   // lane b only
    set (ParamIDs::splitLowsOn, 1.0f);
    set (ParamIDs::splitLows, 250.0f);
    prepare (512);

    const auto gainDb = [&] (double freq)
    {
        engine.reset();
        const int settle = 24000, measure = 9600;
        std::vector<float> in ((size_t) (settle + measure));
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = (float) std::sin (2.0 * pi * freq * (double) i / rate);
        const auto out = run (in);
        double s = 0.0, c = 0.0;
        for (int i = settle; i < settle + measure; ++i)
        {
            const double phase = 2.0 * pi * freq * i / rate;
            s += out[(size_t) i] * std::sin (phase);
            c += out[(size_t) i] * std::cos (phase);
        }
        return 20.0 * std::log10 (2.0 * std::sqrt (s * s + c * c) / measure);
    };

    EXPECT_NEAR (gainDb (250.0), -3.01, 0.05);
    EXPECT_NEAR (gainDb (50.0), 0.0, 0.05);
    EXPECT_NEAR (gainDb (2000.0) - gainDb (1000.0), -24.0, 0.5);
}

TEST_F (RigEngineTest, CleanLowsGlidesAlongTheSameCurveAtEveryHostBlockSize)
{
    setChain ("pre=;a=;b=;post=");
    set (ParamIDs::splitBlend, 0.0f);   // lane b only
    set (ParamIDs::splitLowsOn, 1.0f);

    // A 200 Hz sine; the frequency jumps after 4096 samples, a multiple of every block size.
    constexpr size_t change = 4096;
    std::vector<float> in (change + 4800);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = (float) (0.5 * std::sin (2.0 * pi * 200.0 * (double) i / rate));

    std::vector<float> reference;
    for (const int hostBlock : { 512, 16, 4, 1 })
    {
        SCOPED_TRACE (hostBlock);
        set (ParamIDs::splitLows, 1000.0f);
        prepare (hostBlock);
        const auto head = run (std::vector<float> (in.begin(), in.begin() + (long) change));
        set (ParamIDs::splitLows, 60.0f);
        auto out = run (std::vector<float> (in.begin() + (long) change, in.end()));
        out.insert (out.begin(), head.begin(), head.end());

        if (reference.empty())
            reference = out;
        else
            for (size_t i = 0; i < out.size(); i += 7)
                ASSERT_NEAR (out[i], reference[i], 1e-5f) << "sample " << i;
    }
}

TEST_F (RigEngineTest, FirstStereoBlockThatIsOnMakesTheRestStereo)
{
    install<GainFake> (BlockTypes::chorus, 1.0f, true);
    setChain ("post=chorus");
    prepare (256);

    std::vector<float> right;
    auto left = run (constant (256, 0.5f), &right);
    EXPECT_EQ (right.back(), left.back()) << "off and faded: mono copied to both sides";

    set (ParamIDs::chorusOn, 1.0f);
    left = run (constant (1024, 0.5f), &right);
    EXPECT_EQ (left.back(), 0.5f);
    EXPECT_EQ (right.back(), -0.5f);
}

// A new mode is never heard against the old one: the block fades to its dry signal, the mode
// changes there, and the block fades back in.
TEST_F (RigEngineTest, AModeChangeFadesThroughDry)
{
    auto& fake = install<ModeFake> (BlockTypes::eq);
    set (ParamIDs::eqOn, 1.0f);
    setChain ("pre=eq;a=;b=;post=");
    set (ParamIDs::splitOn, 0.0f);
    prepare (128);
    EXPECT_EQ (run (constant (128)).back(), 0.5f);

    fake.requested = 1;
    const auto out = run (constant (2048));
    const int ramp = (int) std::lround (0.01 * rate);
    size_t atDry = 0;
    while (atDry < out.size() && out[atDry] != 1.0f)
        ++atDry;
    ASSERT_LT (atDry, out.size());
    EXPECT_NEAR ((double) atDry, ramp, 2.0);
    for (size_t i = 0; i < atDry; ++i)
        ASSERT_LE (out[i], 1.0f) << "the new mode is heard before the fade reached dry, sample " << i;
    for (size_t i = atDry; i < out.size(); ++i)
        ASSERT_GE (out[i], 1.0f) << "the old mode is heard after the fade reached dry, sample " << i;
    EXPECT_EQ (out.back(), 2.0f);
}

// A new oversampling factor changes the latency: it waits for the output to fade to
// silence, like a layout, so the timing never jumps in the middle of the sound.
TEST_F (RigEngineTest, AQualityChangeFadesOutSwapsAtSilenceAndFadesIn)
{
    auto& fake = install<QualityFake> (BlockTypes::grind);
    setChain ("pre=;a=grind;b=;post=");
    set (ParamIDs::grindOn, 1.0f);
    set (ParamIDs::splitOn, 0.0f);
    prepare (512);
    ASSERT_EQ (engine.latency, 20.0f);

    context.quality = 2;
    const int fade = (int) std::lround (0.006 * rate);
    auto out = run (constant (512));
    EXPECT_EQ (fake.quality, 1) << "the blocks keep the old factor while the output fades";
    for (int i = 0; i < fade - 1; ++i)
        ASSERT_NEAR (out[(size_t) i], 1.0f - (i + 1) / (float) fade, 1e-4f) << i;
    for (int i = fade + 1; i < 512; ++i)
        ASSERT_EQ (out[(size_t) i], 0.0f) << i;
    EXPECT_EQ (engine.latency, 20.0f) << "reported with the factor the blocks ran at";

    out = run (constant (512));
    EXPECT_EQ (fake.quality, 2);
    EXPECT_EQ (engine.latency, 30.0f);
    EXPECT_EQ (out.back(), 1.0f);

    // Without an oversampled block nothing changes with the factor: no fade.
    setChain ("pre=;a=;b=;post=eq");
    run (constant (2048));
    context.quality = 0;
    for (const float y : run (constant (512)))
        ASSERT_EQ (y, 1.0f);
}

TEST_F (RigEngineTest, PrepareStartsSwitchedOnBlocksFullyOn)
{
    auto& mute = install<GainFake> (BlockTypes::comp, 0.0f);
    set (ParamIDs::compOn, 1.0f);
    setChain ("pre=comp");
    prepare (64);
    EXPECT_EQ (run (constant (64))[0], 0.0f);
    EXPECT_EQ (mute.resets, 1) << "only the reset of prepare";
}

// The gate's light and the compressor's meter read what the blocks publish. A block that
// stops running must not leave its last reading behind, even while the bass keeps playing.
TEST_F (RigEngineTest, ABlockThatStopsRunningPublishesItsRestingReadings)
{
    struct Case
    {
        const char* how;
        const char* chain;
        std::function<void (bool)> let; // true: let the blocks run
    };
    const Case cases[] = {
        { "switched off", "pre=gate,comp",
          [this] (bool on) { set (ParamIDs::gateOn, on ? 1.0f : 0.0f); set (ParamIDs::compOn, on ? 1.0f : 0.0f); } },
        { "taken out of the chain", "pre=gate,comp",
          [this] (bool on) { setChain (on ? "pre=gate,comp" : "pre="); } },
        { "in lane b with the split off", "pre=;a=;b=gate,comp;post=",
          [this] (bool on) { set (ParamIDs::splitOn, on ? 1.0f : 0.0f); } },
    };

    std::vector<float> loud (4800);
    for (size_t i = 0; i < loud.size(); ++i)
        loud[i] = 0.8f * (float) std::sin (2.0 * pi * 110.0 * (double) i / rate);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.how);
        engine.blocks[BlockTypes::gate] = createBlock (BlockTypes::gate, host.apvts);
        engine.blocks[BlockTypes::comp] = createBlock (BlockTypes::comp, host.apvts);
        auto& gate = engine.block<GateBlock> (BlockTypes::gate);
        auto& comp = engine.block<CompBlock> (BlockTypes::comp);
        set (ParamIDs::compSustain, 10.0f);
        set (ParamIDs::gateOn, 1.0f);
        set (ParamIDs::compOn, 1.0f);
        set (ParamIDs::splitOn, 1.0f);
        setChain (c.chain);
        prepare (256);

        for (int k = 0; k < 3; ++k)
            run (loud);
        EXPECT_TRUE (gate.open.load());
        EXPECT_GT (comp.gainReduction.load(), 6.0f);

        c.let (false);
        for (int k = 0; k < 2; ++k)
            run (loud);
        EXPECT_FALSE (gate.open.load());
        EXPECT_EQ (comp.gainReduction.load(), 0.0f);

        c.let (true);
        for (int k = 0; k < 3; ++k)
            run (loud);
        EXPECT_TRUE (gate.open.load()) << "back in, the readings are live again";
        EXPECT_GT (comp.gainReduction.load(), 6.0f);
    }
}

// A block whose state runs away is noticed in the chunk it happens in: that chunk plays its dry
// signal, the block restarts and fades back in over 10 ms, as when it is switched on.
TEST_F (RigEngineTest, ABlockWhoseStateRunsAwayPlaysDryRestartsAndFadesBackIn)
{
    const struct
    {
        const char* what;
        float state;
        bool stereo;
    } cases[] = {
        { "NaN", std::numeric_limits<float>::quiet_NaN(), false },
        { "infinity in the right channel", std::numeric_limits<float>::infinity(), true },
        { "runaway level", 1.0e7f, false },
    };
    const int ramp = (int) std::lround (0.01 * rate);

    for (const auto& c : cases)
    {
        auto& fake = install<LatchFake> (BlockTypes::chorus, c.stereo);
        set (ParamIDs::chorusOn, 1.0f);
        set (ParamIDs::splitOn, 0.0f);
        setChain ("pre=;a=;b=;post=chorus");
        prepare (128);
        std::vector<float> right;
        EXPECT_EQ (run (constant (128), &right).back(), 0.5f) << c.what;

        fake.state = c.state;
        fake.resets = 0;
        auto left = run (constant (128), &right);
        for (int i = 0; i < 128; ++i)
            ASSERT_TRUE (left[(size_t) i] == 1.0f && right[(size_t) i] == 1.0f) << c.what << ", sample " << i;
        EXPECT_EQ (fake.resets, 1) << c.what;

        left = run (constant (ramp + 128), &right);
        for (int i = 0; i < (int) left.size(); ++i)
        {
            const float expected = 1.0f - 0.5f * std::min (1.0f, (i + 1) / (float) ramp);
            ASSERT_NEAR (left[(size_t) i], expected, 1e-4f) << c.what << ", sample " << i;
            ASSERT_NEAR (right[(size_t) i], expected, 1e-4f) << c.what << ", sample " << i;
        }
        EXPECT_EQ (fake.resets, 1) << c.what;
    }

    // One that runs away while it fades out is done: it plays dry and stays idle.
    auto& fake = install<LatchFake> (BlockTypes::chorus, false);
    prepare (128);
    set (ParamIDs::chorusOn, 0.0f);
    run (constant (ramp / 2));
    fake.state = std::numeric_limits<float>::infinity();
    const int calls = fake.calls;
    for (const float y : run (constant (128 + 512)))
        ASSERT_EQ (y, 1.0f);
    EXPECT_EQ (fake.calls, calls + 1) << "not processed once idle";
}
