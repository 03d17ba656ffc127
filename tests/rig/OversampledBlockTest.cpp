/*
 * Tests the oversampling base class through a kernel that does nothing, so every result comes from
 * the oversampler and the block's bookkeeping. These include latency, delay and unity gain of the
 * round trip, how the quality setting maps to a factor and when the core is re-prepared, and mono
 * handling. The half-band oversampler is also compared sample by sample with JUCE's polyphase IIR
 * oversampling at factors 2, 4 and 8.
 */
#include "rig/OversampledBlock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <juce_dsp/juce_dsp.h>
#include <numeric>
#include <vector>

using namespace zephrane;

namespace
{
// A kernel that changes nothing, so the block's output is the oversampler's round trip.
class IdentityBlock final : public OversampledBlock
{
public:
    // Counters let the tests see how often the base class calls the core's prepare and smoothing
    // hooks.
    int prepareCoreCalls = 0, smoothCalls = 0;

protected:
    void prepareCore (double) override { ++prepareCoreCalls; }
    void resetCore() override {}
    void updateCoefficients() override {}
    // Returning false reports that no parameter is still moving.
    bool smoothParams() override { ++smoothCalls; return false; }
    void processChunk (int, float*, int) override {}
};

BlockContext atQuality (int quality)
{
    // Only quality is set; every other field keeps its default.
    BlockContext context;
    context.quality = quality;
    return context;
}

// First moment of an impulse response: its group delay at DC.
double centre (const std::vector<float>& x)
{
    // The moment is divided by the sum, so a response whose taps add up to one gives its delay in
    // samples directly.
    double sum = 0.0, moment = 0.0;
    for (int i = 0; i < (int) x.size(); ++i)
    {
        sum += x[(size_t) i];
        moment += i * (double) x[(size_t) i];
    }
    return moment / sum;
}

int peakIndex (const std::vector<float>& x)
{
    // The comparison is strict, so on equal magnitudes the earliest index wins.
    int best = 0;
    for (int i = 1; i < (int) x.size(); ++i)
        if (std::abs (x[(size_t) i]) > std::abs (x[(size_t) best]))
            best = i;
    return best;
}
} // namespace

TEST (OversampledBlock, IdentityKernelDelaysAnImpulseByTheReportedLatency)
{
    for (const int quality : { 0, 1, 2 })
    {
        IdentityBlock block;
        block.prepare (48000.0, 64);
        block.update (atQuality (quality));
        // Quality 0, 1 and 2 give factors 2, 4 and 8 (2 << quality).
        ASSERT_EQ (block.getFactor(), 2 << quality);

        const float latency = block.getLatency();
        EXPECT_GT (latency, 0.0f);
        EXPECT_EQ (latency, std::round (latency)) << "latency must be whole samples";

        std::vector<float> left (512, 0.0f), right (512, 0.0f);
        left[10] = 1.0f;
        right[10] = 1.0f;
        // The impulse is fed in 64-sample calls, the maximum block size passed to prepare.
        for (int start = 0; start < 512; start += 64)
            block.process (left.data() + start, right.data() + start, 64, true);

        // The half-band IIR filters are not linear-phase: the impulse's centre (its delay at
        // low frequencies, where the bass lives) lands on the latency; the peak lies within a sample.
        EXPECT_NEAR (centre (left), 10.0 + latency, 0.01) << "quality " << quality;
        EXPECT_NEAR (centre (right), 10.0 + latency, 0.01) << "quality " << quality;
        EXPECT_LE (std::abs (peakIndex (left) - (10 + (int) latency)), 1) << "quality " << quality;
        EXPECT_NEAR (std::accumulate (left.begin(), left.end(), 0.0), 1.0, 1e-3) << "the round trip keeps unity gain";
    }
}

TEST (OversampledBlock, QualityPicksTheFactorOnlyWhenItChanges)
{
    IdentityBlock block;
    block.prepare (44100.0, 32);
    EXPECT_EQ (block.getFactor(), 4) << "prepare leaves the block at 4x";
    const int afterPrepare = block.prepareCoreCalls;

    // Out-of-range qualities clamp: -3 gives 2x and 7 gives 8x. The last case moves from 4x back
    // to 2x.
    const struct { int quality, factor; } cases[] = { { -3, 2 }, { 7, 8 }, { 1, 4 }, { 0, 2 } };
    for (const auto& c : cases)
    {
        block.update (atQuality (c.quality));
        EXPECT_EQ (block.getFactor(), c.factor) << c.quality;
    }
    // The count is taken after a real change, so the repeated quality 0 below is the only call
    // that must not re-prepare the core.
    const int calls = block.prepareCoreCalls;
    block.update (atQuality (0));
    EXPECT_EQ (block.prepareCoreCalls, calls) << "the same quality again changes nothing";
    EXPECT_GT (calls, afterPrepare);
}

TEST (OversampledBlock, MonoLeavesTheRightChannelAlone)
{
    IdentityBlock block;
    block.prepare (48000.0, 16);
    std::vector<float> left (16, 0.5f), right (16, 7.0f);
    // Mono is selected by the last argument even though a right buffer is passed, so the block
    // must not write to it.
    block.process (left.data(), right.data(), 16, false);
    for (float r : right)
        EXPECT_EQ (r, 7.0f);
    // Priming smooths once, then the first sub-block smooths again.
    EXPECT_EQ (block.smoothCalls, 2);
}

TEST (HalfBandOversampler, MatchesJuceOversamplingUpAndDownAtEveryFactor)
{
    juce::Random random (7);
    for (const int stages : { 1, 2, 3 })
        for (const bool stereo : { false, true })
        {
            SCOPED_TRACE (juce::String (stages) + (stereo ? " stereo" : " mono"));
            const int channels = stereo ? 2 : 1;
            // JUCE's reference is built for two channels with a polyphase IIR half-band filter,
            // maximum quality and integer latency. This is the configuration that latency and
            // factor are compared against.
            juce::dsp::Oversampling<float> reference (2, (size_t) stages, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                                      true, true);
            reference.initProcessing (64);
            HalfBandOversampler ours (stages);
            ours.initProcessing (64);
            EXPECT_EQ (ours.getLatencyInSamples(), reference.getLatencyInSamples());
            EXPECT_EQ (ours.getFactor(), (int) reference.getOversamplingFactor());

            double worst = 0.0;
            for (int call = 0; call < 40; ++call)
            {
                // Call lengths run from 1 to 64 samples at random; the seed of 7 makes the run
                // repeatable.
                const int n = 1 + random.nextInt (64);
                std::vector<float> a[2], b[2];
                for (int ch = 0; ch < 2; ++ch)
                {
                    a[ch].resize ((size_t) n);
                    for (auto& x : a[ch])
                        x = random.nextFloat() * 2.0f - 1.0f;
                    // Both oversamplers get identical input; the two-channel buffers are filled
                    // even for mono, where only channel 0 is processed.
                    b[ch] = a[ch];
                }
                float* refChannels[2] = { a[0].data(), a[1].data() };
                float* ourChannels[2] = { b[0].data(), b[1].data() };

                juce::dsp::AudioBlock<float> block (refChannels, (size_t) channels, (size_t) n);
                auto up = reference.processSamplesUp (block);
                ours.processUp (ourChannels, channels, n);
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < n * ours.getFactor(); ++i)
                    {
                        // The same tanh is written into both up-sampled buffers. This way the
                        // downward paths see identical non-linear input, and any later difference
                        // comes from the decimators alone.
                        worst = std::max (worst, (double) std::abs (up.getSample (ch, i) - ours.upChannel (ch)[i]));
                        // A memoryless kernel between the two directions.
                        const float shaped = std::tanh (2.0f * up.getSample (ch, i));
                        up.setSample (ch, i, shaped);
                        ours.upChannel (ch)[i] = shaped;
                    }
                // worst collects the largest difference over both the upsampled and the returned
                // signals, across all 40 calls.
                reference.processSamplesDown (block);
                ours.processDown (ourChannels, channels, n);
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < n; ++i)
                        worst = std::max (worst, (double) std::abs (a[ch][(size_t) i] - b[ch][(size_t) i]));
            }
            EXPECT_LT (worst, 1e-5);
        }
}
