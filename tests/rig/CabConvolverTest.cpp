#include "RelativeRmsError.h"

#include "rig/CabConvolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
using vorn::test::relativeRmsError;

constexpr double rate = 48000.0;

std::vector<float> noise (size_t length, unsigned seed, float decaySamples = 0.0f)
{
    std::mt19937 random (seed);
    std::normal_distribution<float> gauss (0.0f, 0.5f);
    std::vector<float> x (length);
    for (size_t i = 0; i < length; ++i)
        x[i] = gauss (random) * (decaySamples > 0.0f ? std::exp (-(float) i / decaySamples) : 1.0f);
    return x;
}

// The convolution written out as its definition.
std::vector<float> directConvolution (const std::vector<float>& x, const std::vector<float>& h)
{
    std::vector<float> y (x.size(), 0.0f);
    for (size_t n = 0; n < x.size(); ++n)
    {
        double sum = 0.0;
        for (size_t k = 0; k < h.size() && k <= n; ++k)
            sum += (double) h[k] * x[n - k];
        y[n] = (float) sum;
    }
    return y;
}

juce::AudioBuffer<float> bufferOf (const std::vector<float>& h)
{
    juce::AudioBuffer<float> b (1, (int) h.size());
    b.copyFrom (0, 0, h.data(), (int) h.size());
    return b;
}

std::vector<float> convolveInBlocks (zephrane::CabConvolver& convolver, std::vector<float> x, int block)
{
    for (size_t start = 0; start < x.size(); start += (size_t) block)
    {
        float* channels[1] = { x.data() + start };
        convolver.process (channels, 1, (int) std::min ((size_t) block, x.size() - start));
    }
    return x;
}
} // namespace

// Response lengths around every partition boundary, host blocks that do and do not divide them.
TEST (CabConvolver, EqualsTheDirectConvolutionAtAnyLengthAndHostBlock)
{
    const auto x = noise (20000, 1);
    for (const int length : { 1, 63, 64, 65, 511, 512, 600, 4095, 4096, 4097, 9000, 30000 })
    {
        const auto h = noise ((size_t) length, 2, 800.0f);
        const auto expected = directConvolution (x, h);
        for (const int block : { 1, 7, 64, 300, 4096 })
        {
            SCOPED_TRACE (testing::Message() << "length " << length << ", block " << block);
            zephrane::CabConvolver convolver;
            convolver.loadImpulseResponse (bufferOf (h), rate);
            convolver.prepare (rate);
            EXPECT_LT (relativeRmsError (convolveInBlocks (convolver, x, block), expected), 1e-5);
        }
    }
}

// A response loaded while running is taken by the next call and crossfaded to, both responses
// convolving the same input history: the output is the convolution with the old response fading
// linearly into the convolution with the new one, tails included. Loads land mid-block and just
// before a long partition's boundary, with long responses on both sides.
TEST (CabConvolver, CrossfadesToANewResponseWithItsWholeTail)
{
    const auto x = noise (30000, 3);
    const auto first = noise (15000, 4, 3000.0f), second = noise (21000, 5, 4000.0f);
    const auto withFirst = directConvolution (x, first), withSecond = directConvolution (x, second);
    const int fade = (int) std::lround (zephrane::CabConvolver::crossfadeSeconds * rate);

    for (const int loadAt : { 10016, 12064 })
    {
        SCOPED_TRACE (loadAt);
        zephrane::CabConvolver convolver;
        convolver.prepare (rate);
        convolver.loadImpulseResponse (bufferOf (first), rate);
        std::vector<float> head (x.begin(), x.begin() + loadAt), tail (x.begin() + loadAt, x.end());
        auto y = convolveInBlocks (convolver, head, 32);
        convolver.loadImpulseResponse (bufferOf (second), rate);
        const auto rest = convolveInBlocks (convolver, tail, 32);
        y.insert (y.end(), rest.begin(), rest.end());

        // The first response itself faded in from the dry input when it was taken.
        std::vector<float> expected (x.size());
        for (size_t n = 0; n < x.size(); ++n)
        {
            const int sinceFirst = (int) n, sinceSecond = (int) n - loadAt;
            if (sinceSecond < 0)
                expected[n] = withFirst[n] + (x[n] - withFirst[n]) * (float) std::max (0, fade - sinceFirst) / (float) fade;
            else
                expected[n] = withSecond[n] + (withFirst[n] - withSecond[n]) * (float) std::max (0, fade - sinceSecond) / (float) fade;
        }
        EXPECT_LT (relativeRmsError (y, expected), 1e-5);
    }
}
