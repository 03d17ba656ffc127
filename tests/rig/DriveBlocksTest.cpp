/*
 * Drives the grind, warm and fuzz blocks and the amp through the block factory and the tone
 * fixture's run helper. One test sweeps every control of each block to its minimum, maximum and
 * default, across every amp model, two input levels and three qualities, and requires finite
 * output below four times the input amplitude. Others check that a zero blend passes only the dry
 * signal through level and post-blend tone, and that quality 2 leaves under a tenth of quality 0's
 * aliased power on a 4 kHz sine at 44.1 kHz. The last checks that an amp model change fades out,
 * swaps and fades back in over 24 steps of 16 samples each way.
 */
#include "ToneFixture.h"

#include "core/ChainLayout.h"
#include "rig/AmpBlock.h"
#include "rig/BlockFactory.h"
#include "rig/CabinetIrs.h"

#include <gtest/gtest.h>

#include <complex>
#include <memory>

using namespace tonetest;

namespace
{
// Pairs a factory block type with the parameter ID prefix that its controls share.
struct DriveBlock
{
    int type;
    const char* key;
};

constexpr DriveBlock driveBlocks[] = { { BlockTypes::grind, "grind" },
                                       { BlockTypes::warm, "warm" },
                                       { BlockTypes::fuzz, "fuzz" },
                                       { BlockTypes::amp, "amp" } };

// The block's own controls (its power switch aside).
juce::StringArray controlsOf (ParameterHost& host, const juce::String& key)
{
    juce::StringArray ids;
    // Matches by prefix, so every parameter whose ID starts with the key is taken except exactly
    // key + "On"; parameters with no ID are skipped.
    for (auto* parameter : host.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            if (withId->paramID.startsWith (key) && withId->paramID != key + "On")
                ids.add (withId->paramID);
    return ids;
}

// Full-scale square, then held positive and negative levels, then a bass note.
std::vector<float> harshInput (float amplitude)
{
    std::vector<float> x;
    // The square's sign flips every 218 samples (i / 218 even gives +amplitude); 4800 square, 2400
    // held high, 2400 held low and a 4800-sample 41.2 Hz sine make 14400 samples in all.
    for (int i = 0; i < 4800; ++i)
        x.push_back ((i / 218) % 2 == 0 ? amplitude : -amplitude);
    x.insert (x.end(), 2400, amplitude);
    x.insert (x.end(), 2400, -amplitude);
    const auto note = sine (41.2, amplitude, 4800, 48000.0);
    x.insert (x.end(), note.begin(), note.end());
    return x;
}

// A fresh block from the factory, prepared for 256-sample host blocks at the given rate and reset,
// so each run starts from cleared state.
std::unique_ptr<zephrane::BlockProc> preparedBlock (int type, ParameterHost& host, double rate = 48000.0)
{
    auto block = zephrane::createBlock (type, host.apvts);
    block->prepare (rate, 256);
    block->reset();
    return block;
}
} // namespace

TEST (DriveAndAmpBlocks, StayFiniteAndBoundedAtEverySetting)
{
    ParameterHost host;

    for (const auto& drive : driveBlocks)
    {
        const auto controls = controlsOf (host, drive.key);
        // Requiring six controls makes a prefix that matches too few parameters fail here, instead
        // of the sweep passing with nothing to sweep.
        ASSERT_GE (controls.size(), 6) << drive.key;

        for (int setting = 0; setting < 3; ++setting)
        {
            for (const auto& id : controls)
            {
                auto* parameter = host.apvts.getParameter (id);
                // Setting 0 puts every control at its normalised minimum, 1 at its maximum, and 2
                // back at its default.
                parameter->setValueNotifyingHost (setting == 0 ? 0.0f : setting == 1 ? 1.0f : parameter->getDefaultValue());
            }

            const int models = juce::String (drive.key) == "amp" ? zephrane::numAmpModels : 1;
            for (int model = 0; model < models; ++model)
            {
                // The model is set after the sweep, so the index under test wins even if the sweep
                // also touched it.
                if (models > 1)
                    host.set (ParamIDs::ampModel, (float) model);

                for (const float amplitude : { 1.0f, 10.0f })
                    for (const int quality : { 0, 1, 2 })
                    {
                        SCOPED_TRACE (juce::String (drive.key) + " setting " + juce::String (setting) + " model "
                                      + juce::String (model) + " amplitude " + juce::String (amplitude) + " quality "
                                      + juce::String (quality));
                        // A new block for each combination, so no state carries over from one
                        // amplitude or quality to the next.
                        auto block = preparedBlock (drive.type, host);
                        const auto out = run (*block, harshInput (amplitude), quality);

                        float peak = 0.0f;
                        for (const float y : out)
                        {
                            ASSERT_TRUE (std::isfinite (y));
                            peak = std::max (peak, std::abs (y));
                        }
                        // Never above the 12 dB that the level controls can add.
                        EXPECT_LT (peak, 4.0f * amplitude);
                        // A positive peak rules out a block that falls silent at some setting.
                        EXPECT_GT (peak, 0.0f);
                    }
            }
        }
    }
}

TEST (DriveBlocks, BlendZeroLeavesTheDrySignalThroughThePostFiltersAndLevel)
{
    struct Case
    {
        int type;
        juce::String drive, blend, level;
        juce::String postFilter; // a post-blend tone control, empty when there is none
    };
    const Case cases[] = {
        { BlockTypes::grind, ParamIDs::grindDrive, ParamIDs::grindBlend, ParamIDs::grindLevel, ParamIDs::grindBass },
        { BlockTypes::warm, ParamIDs::warmDrive, ParamIDs::warmBlend, ParamIDs::warmLevel, ParamIDs::warmBass },
        { BlockTypes::fuzz, ParamIDs::fuzzDrive, ParamIDs::fuzzBlend, ParamIDs::fuzzLevel, {} },
    };

    // Each sine is 9600 samples, 0.2 s at 48 kHz; magnitudes are read over the second half, once
    // the filters have settled.
    const auto input = sine (220.0, 0.8, 9600, 48000.0);
    const auto low = sine (45.0, 0.8, 9600, 48000.0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.drive);
        ParameterHost host;
        host.set (c.blend, 0.0f);
        host.set (c.level, 6.0f);

        std::vector<float> outputs[2];
        for (int i = 0; i < 2; ++i)
        {
            // Only drive differs between the two runs, 0 and then 10, each on a freshly prepared
            // block.
            host.set (c.drive, i == 0 ? 0.0f : 10.0f);
            auto block = preparedBlock (c.type, host);
            outputs[i] = run (*block, input);
        }

        // Drive has no way into the output, and the dry signal only gains the level.
        EXPECT_EQ (outputs[0], outputs[1]);
        // A 6 dB level gives a 220 Hz magnitude ratio of 10^(6/20), about 1.995, to within 0.01.
        EXPECT_NEAR (magnitudeAt (outputs[0], 4800, 9600, 220.0, 48000.0) / magnitudeAt (input, 4800, 9600, 220.0, 48000.0),
                     std::pow (10.0, 6.0 / 20.0), 0.01);

        // Fuzz has no post filter, so its case skips the bass boost check.
        if (c.postFilter.isNotEmpty())
        {
            host.set (c.postFilter, 12.0f);
            auto block = preparedBlock (c.type, host);
            const auto boosted = run (*block, low);
            const double gainDb = 20.0 * std::log10 (magnitudeAt (boosted, 4800, 9600, 45.0, 48000.0)
                                                     / magnitudeAt (low, 4800, 9600, 45.0, 48000.0));
            // With bass at 12, the 45 Hz gain must exceed 14 dB: the 6 dB level plus more than 8
            // dB from the filter.
            EXPECT_GT (gainDb, 6.0 + 8.0);
            host.set (c.postFilter, 0.0f);
        }
    }
}

namespace
{
// Share of the output's power that lies away from the 4 kHz sine's true harmonics: aliases.
double aliasShare (const std::vector<float>& y, double rate)
{
    // Reads the last 8192 samples, so y must hold at least that many; the test's input is 8192 +
    // 4096 long, leaving 4096 samples to settle.
    const size_t n = 8192, begin = y.size() - n;
    std::vector<std::complex<double>> bins (n);
    for (size_t i = 0; i < n; ++i)
        bins[i] = (0.5 - 0.5 * std::cos (2.0 * pi * (double) i / (double) n)) * (double) y[begin + i];
    zephrane::complexFft (bins, false);

    double total = 0.0, aliased = 0.0;
    for (size_t k = 1; k < n / 2; ++k)
    {
        const double power = std::norm (bins[k]);
        // Bins are rate / n wide, about 5.38 Hz here; a bin counts as aliased when it lies over 40
        // Hz from the nearest multiple of 4 kHz and above 60 Hz. Example: the 12th harmonic, 48
        // kHz, folds to 48000 - 44100 = 3900 Hz, 100 Hz from 4 kHz, so it counts.
        const double hz = (double) k * rate / (double) n;
        const double nearestHarmonic = std::round (hz / 4000.0) * 4000.0;
        total += power;
        if (std::abs (hz - nearestHarmonic) > 40.0 && hz > 60.0)
            aliased += power;
    }
    return aliased / total;
}
} // namespace

TEST (DriveAndAmpBlocks, AliasFarLessAtEightTimesThanAtTwice)
{
    // 44.1 kHz: the harmonics of 4 kHz above Nyquist fold between the true ones.
    constexpr double rate = 44100.0;
    ParameterHost host;
    host.set (ParamIDs::grindDrive, 10.0f);
    host.set (ParamIDs::grindBlend, 100.0f);
    host.set (ParamIDs::warmDrive, 10.0f);
    host.set (ParamIDs::warmBlend, 100.0f);
    host.set (ParamIDs::fuzzDrive, 10.0f);
    host.set (ParamIDs::fuzzBlend, 100.0f);
    host.set (ParamIDs::ampGain, 10.0f);

    const auto input = sine (4000.0, 0.5, 8192 + 4096, rate);

    for (const auto& drive : driveBlocks)
    {
        // Indexed directly by quality; only entries 0 and 2 are filled.
        double share[3] = {};
        for (const int quality : { 0, 2 })
        {
            auto block = preparedBlock (drive.type, host, rate);
            share[quality] = aliasShare (run (*block, input, quality), rate);
        }
        // Quality 2 must leave under a tenth of quality 0's aliased share, that is, at least 10 dB
        // less.
        EXPECT_LT (share[2], share[0] / 10.0) << drive.key;
    }
}

TEST (AmpBlock, ModelChangeFadesOutClearsAndFadesInOverEightMilliseconds)
{
    ParameterHost host;
    host.set (ParamIDs::ampGain, 8.0f);
    auto block = preparedBlock (BlockTypes::amp, host);
    // The cast relies on the factory returning an AmpBlock for BlockTypes::amp, and it opens up
    // getCurrentModel and getModelFade.
    auto& amp = static_cast<zephrane::AmpBlock&> (*block);

    // A loud note charges the filters and the sag envelope; silence follows from the change on.
    run (*block, sine (55.0, 1.0, 9600, 48000.0), 1, 16);
    host.set (ParamIDs::ampModel, 4.0f);

    std::vector<float> silence (16, 0.0f);
    // One update and one 16-sample mono process per step; the buffer is zeroed again because
    // process writes its output in place.
    const auto step = [&]
    {
        block->update (atQuality (1));
        block->process (silence.data(), nullptr, 16, false);
        std::fill (silence.begin(), silence.end(), 0.0f);
    };

    // After step k the fade is 1 - k/24 and model 0 still plays; 24 steps of 16 samples are 384
    // samples, 8 ms at 48 kHz.
    for (int k = 1; k < 24; ++k)
    {
        step();
        ASSERT_EQ (amp.getCurrentModel(), 0) << k;
        EXPECT_NEAR (amp.getModelFade(), 1.0f - (float) k / 24.0f, 1e-4f) << k;
    }
    // The 24th step brings the fade to 0 and swaps in model 4.
    step();
    EXPECT_EQ (amp.getCurrentModel(), 4);
    EXPECT_EQ (amp.getModelFade(), 0.0f);

    // Another 24 steps ramp the fade back up as k/24, ending at exactly 1.
    for (int k = 1; k <= 24; ++k)
    {
        step();
        EXPECT_NEAR (amp.getModelFade(), (float) k / 24.0f, 1e-4f) << k;
    }
    EXPECT_EQ (amp.getModelFade(), 1.0f);

    // The new voicing started from clean states when the change began, so it carries none of the
    // old voicing's tail: it hears only what came in since (the up-sampler's last ringing of the
    // note, some 40 dB down); the old one still rings out its tail.
    const auto after = run (*block, std::vector<float> (480, 0.0f), 1, 16);

    // A second amp that never leaves model 0, fed the same note, supplies the old voicing's tail
    // for comparison.
    ParameterHost steadyHost;
    steadyHost.set (ParamIDs::ampGain, 8.0f);
    auto steady = preparedBlock (BlockTypes::amp, steadyHost);
    run (*steady, sine (55.0, 1.0, 9600, 48000.0), 1, 16);
    auto tail = run (*steady, std::vector<float> (49 * 16 + 480, 0.0f), 1, 16);

    float newPeak = 0.0f, oldPeak = 0.0f;
    for (size_t i = 0; i < 480; ++i)
    {
        newPeak = std::max (newPeak, std::abs (after[i]));
        oldPeak = std::max (oldPeak, std::abs (tail[49 * 16 + i]));
    }
    // newPeak must be tiny both in absolute terms and against oldPeak, and oldPeak above 1e-3
    // shows there was a tail to leave behind.
    EXPECT_LT (newPeak, 1e-4f);
    EXPECT_LT (newPeak, 0.01f * oldPeak) << newPeak << " against " << oldPeak;
    EXPECT_GT (oldPeak, 1e-3f);
}
