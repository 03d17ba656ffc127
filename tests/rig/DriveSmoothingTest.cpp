// The blocks' moves in time: glides and fades count host samples across calls, the oversampled
// blocks' switches and choices move without a burst, and ZELM's clean lows.

#include "ToneFixture.h"

#include "core/ChainLayout.h"
#include "rig/AmpBlock.h"
#include "rig/BlockFactory.h"
#include "rig/Filters.h"

#include <gtest/gtest.h>

#include <memory>

using namespace tonetest;

namespace
{
constexpr double rate = 48000.0;

std::unique_ptr<zephrane::BlockProc> preparedBlock (int type, ParameterHost& host, int maxBlock)
{
    auto block = zephrane::createBlock (type, host.apvts);
    block->prepare (rate, maxBlock);
    block->reset();
    return block;
}

// Runs the block over the signal in host blocks of `hostBlock` samples; at sample `at` (a
// multiple of every block size used) the parameter moves. `probe` sees each block's end.
// A block that makes stereo gets the signal on both channels; the left one is returned.
template <typename Probe>
std::vector<float> runWithChange (zephrane::BlockProc& block, ParameterHost& host, std::vector<float> x, int hostBlock,
                                  size_t at, const juce::String& id, float value, Probe&& probe)
{
    const bool stereo = block.producesStereo();
    std::vector<float> right (stereo ? x : std::vector<float>());
    for (size_t start = 0; start < x.size(); start += (size_t) hostBlock)
    {
        if (start == at)
            host.set (id, value);
        const int n = (int) std::min ((size_t) hostBlock, x.size() - start);
        block.update (atQuality (1));
        block.process (x.data() + start, stereo ? right.data() + start : nullptr, n, stereo);
        probe (start + (size_t) n);
    }
    return x;
}
} // namespace

TEST (BlockSmoothing, GlidesAndTheModelFadeFollowTheSameCurveAtEveryHostBlockSize)
{
    struct Case
    {
        int type;
        juce::String id;
        float from, to;
        juce::String heldId = {}; // set before the run, where the glide is heard only with it
        float held = 0.0f;
    };
    const Case cases[] = {
        { BlockTypes::grind, ParamIDs::grindDrive, 0.0f, 10.0f },
        { BlockTypes::warm, ParamIDs::warmEra, 0.0f, 10.0f },
        { BlockTypes::amp, ParamIDs::ampModel, 0.0f, 4.0f },
        { BlockTypes::amp, ParamIDs::ampGain, 0.0f, 10.0f },
        { BlockTypes::amp, ParamIDs::ampTreble, 10.0f, 0.0f },
        { BlockTypes::oct, ParamIDs::octTone, 0.0f, 10.0f },
        { BlockTypes::pitch, ParamIDs::pitchSemis, 2.0f, 7.0f },
        { BlockTypes::eq, ParamIDs::eqBandIds[6], 0.0f, 12.0f },
        { BlockTypes::chorus, ParamIDs::chorusLowCut, 40.0f, 600.0f },
        { BlockTypes::delay, ParamIDs::delayLowCut, 20.0f, 500.0f, ParamIDs::delayTime, 60.0f },
        { BlockTypes::reverb, ParamIDs::reverbSize, 0.0f, 10.0f },
        { BlockTypes::reverb, ParamIDs::reverbTone, 10.0f, 0.0f },
    };
    constexpr size_t change = 4096;
    const auto input = sine (110.0, 0.45, 4096 + 9600, rate);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        const bool modelChange = c.id == ParamIDs::ampModel;
        std::vector<float> reference;

        for (const int hostBlock : { 512, 16, 4, 1 })
        {
            SCOPED_TRACE (hostBlock);
            ParameterHost host;
            host.set (c.id, c.from);
            if (c.heldId.isNotEmpty())
                host.set (c.heldId, c.held);
            auto block = preparedBlock (c.type, host, hostBlock);

            // The amp's fade, read wherever a host block ends on a 16-sample step.
            std::vector<std::pair<size_t, float>> fades;
            const auto probe = [&] (size_t end)
            {
                if (modelChange && end > change && (end - change) % 16 == 0)
                    fades.emplace_back (end - change, static_cast<zephrane::AmpBlock&> (*block).getModelFade());
            };
            const auto out = runWithChange (*block, host, input, hostBlock, change, c.id, c.to, probe);

            if (reference.empty())
                reference = out;
            else
                for (size_t i = 0; i < out.size(); i += 7)
                    ASSERT_NEAR (out[i], reference[i], 1e-5f) << "sample " << i;

            // 8 ms down (384 samples at 48 kHz), the switch, 8 ms up.
            for (const auto& [elapsed, fade] : fades)
            {
                const double t = (double) elapsed;
                const double expected = t <= 384.0 ? 1.0 - t / 384.0 : std::min (1.0, (t - 384.0) / 384.0);
                ASSERT_NEAR (fade, expected, 1e-4) << "after " << elapsed << " samples";
            }
            if (modelChange)
                EXPECT_EQ (static_cast<zephrane::AmpBlock&> (*block).getCurrentModel(), 4);
        }
    }
}

namespace
{
// Peak of the output above 3 kHz (an eighth-order high-pass) over [begin, end).
struct HighBand
{
    std::vector<double> y;

    explicit HighBand (const std::vector<float>& x)
    {
        zephrane::Biquad sections[4];
        for (auto& s : sections)
            zephrane::makeHighPass (s, rate, 3000.0, 0.7071);
        for (const float v : x)
        {
            double h = v;
            for (auto& s : sections)
                h = s.step (h);
            y.push_back (h);
        }
    }

    double peak (size_t begin, size_t end) const
    {
        double p = 0.0;
        for (size_t i = begin; i < end; ++i)
            p = std::max (p, std::abs (y[i]));
        return p;
    }
};
} // namespace

TEST (OversampledSmoothing, SwitchesAndChoicesMoveWithoutABurstAboveThreeKilohertz)
{
    struct Case
    {
        int type;
        juce::String id;
        float from, to;
    };
    const Case cases[] = {
        { BlockTypes::amp, ParamIDs::ampBright, 0.0f, 1.0f },
        { BlockTypes::amp, ParamIDs::ampBright, 1.0f, 0.0f },
        { BlockTypes::amp, ParamIDs::ampDeep, 0.0f, 1.0f },
        { BlockTypes::amp, ParamIDs::ampModel, 0.0f, 4.0f },
        { BlockTypes::amp, ParamIDs::ampModel, 2.0f, 1.0f },
        { BlockTypes::amp, ParamIDs::ampMidFreq, 0.0f, 4.0f },
        { BlockTypes::grind, ParamIDs::grindGrunt, 0.0f, 2.0f },
        { BlockTypes::grind, ParamIDs::grindAttack, 2.0f, 0.0f },
        { BlockTypes::grind, ParamIDs::grindLoMidFreq, 0.0f, 2.0f },
        { BlockTypes::grind, ParamIDs::grindHiMidFreq, 2.0f, 0.0f },
        { BlockTypes::warm, ParamIDs::warmBright, 0.0f, 1.0f },
    };

    // A 110 Hz sine peaking at -7 dBFS; the move comes after 0.2 s.
    constexpr size_t change = 9600, steady = 4800, burst = 960;
    const auto input = sine (110.0, std::pow (10.0, -7.0 / 20.0), change + 2 * 9600, rate);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id + " " + juce::String (c.from) + " -> " + juce::String (c.to));
        ParameterHost host;
        host.set (c.id, c.from);
        auto block = preparedBlock (c.type, host, 64);
        const auto rendered = runWithChange (*block, host, input, 64, change, c.id, c.to, [] (size_t) {});
        const HighBand high (rendered);

        // Against the steady high band before the move and once it has settled.
        const double before = high.peak (change - steady, change);
        const double after = high.peak (input.size() - steady, input.size());
        const double during = high.peak (change, change + burst);
        EXPECT_LE (during, 2.0 * std::max (before, after) + 1e-5)
            << "burst " << 20.0 * std::log10 (during) << " dBFS against " << 20.0 * std::log10 (std::max (before, after));
    }
}

TEST (AmpBlock, ZelmKeepsItsCleanLowEndLevelWithTheOtherModels)
{
    const auto input = sine (41.0, 0.1, 24000, rate);
    double gainDb[2] = {};
    const int models[2] = { 0, 4 }; // KORVAL, ZELM

    for (int m = 0; m < 2; ++m)
    {
        ParameterHost host;
        host.set (ParamIDs::ampModel, (float) models[m]);
        auto block = preparedBlock (BlockTypes::amp, host, 256);
        const auto out = run (*block, input);
        gainDb[m] = 20.0 * std::log10 (magnitudeAt (out, 12000, 24000, 41.0, rate) / magnitudeAt (input, 12000, 24000, 41.0, rate));
    }

    EXPECT_NEAR (gainDb[1], gainDb[0], 3.0) << "KORVAL " << gainDb[0] << " dB, ZELM " << gainDb[1] << " dB at 41 Hz";
}
