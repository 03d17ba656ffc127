/*
 * Implements cascaded 2x polyphase IIR oversampling for up to two channels. Each stage's up and
 * down filters are JUCE half-band allpass designs copied into Paths, and runPaths runs a stage's
 * direct and delayed allpass chains in lanes 0 and 1 of one SSE register. processUp runs the
 * stages first to last, each doubling the length into its own buffer. processDown runs them last
 * to first, halving back into the host channels, then applies a Thiran fractional delay so the
 * total latency is whole. initProcessing must size the buffers before either process call, and
 * reset clears all states and buffers.
 */
#include "rig/HalfBandOversampler.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

namespace zephrane
{
namespace
{
using Structure = juce::dsp::FilterDesign<float>::IIRPolyphaseAllpassStructure;

HalfBandOversampler::Paths pathsOf (const Structure& structure)
{
    // The direct path's sections, then the delayed path's after its leading unit delay.
    HalfBandOversampler::Paths p;
    const int direct = structure.directPath.size();
    // The delayed path's first object is a unit delay and is skipped. The interleaving in runPaths
    // supplies that delay: the odd output position on the way up, and the carried delay value on
    // the way down.
    const int delayed = structure.delayedPath.size() - 1;
    jassert (direct <= 8 && delayed <= direct && direct - delayed <= 1);
    p.sections = direct;
    p.delayedShorter = delayed < direct;
    for (int i = 0; i < direct; ++i)
        p.direct[i] = structure.directPath.getObjectPointer (i)->coefficients[0];
    for (int i = 0; i < delayed; ++i)
        p.delayed[i] = structure.delayedPath.getObjectPointer (i + 1)->coefficients[0];
    return p;
}

inline __m128 multiplyAdd (__m128 a, __m128 b, __m128 c) noexcept // a * b + c
{
#ifdef __FMA__
    return _mm_fmadd_ps (a, b, c);
#else
    return _mm_add_ps (_mm_mul_ps (a, b), c);
#endif
}

inline __m128 negMultiplyAdd (__m128 a, __m128 b, __m128 c) noexcept // c - a * b
{
#ifdef __FMA__
    return _mm_fnmadd_ps (a, b, c);
#else
    return _mm_sub_ps (c, _mm_mul_ps (a, b));
#endif
}

// Runs both paths of one channel over n samples: lane 0 the direct path, lane 1 the delayed.
// Each allpass section: out = alpha * in + s; s = in - alpha * out. Where the delayed path is a
// section shorter its lane passes the last section unchanged.
template <int S, bool Up>
void runPaths (HalfBandOversampler::Paths& p, int channel, const float* in, float* out, int n, float& delayDown) noexcept
{
    __m128 alpha[S], state[S];
    for (int k = 0; k < S; ++k)
    {
        alpha[k] = _mm_setr_ps (p.direct[k], p.delayed[k], 0.0f, 0.0f);
        state[k] = _mm_setr_ps (p.state[channel][k][0], p.state[channel][k][1], 0.0f, 0.0f);
    }
    // All-ones bits in lane 1 make blendv keep the section's input there, so a shorter delayed
    // path passes its missing last section unchanged.
    const __m128 passLast = _mm_castsi128_ps (_mm_setr_epi32 (0, p.delayedShorter ? -1 : 0, 0, 0));
    float delay = delayDown;

    for (int i = 0; i < n; ++i)
    {
        // Up-sampling feeds one input to both paths; down-sampling feeds the even sample to the
        // direct path and the odd one to the delayed path.
        __m128 x = Up ? _mm_set1_ps (in[i]) : _mm_setr_ps (in[2 * i], in[2 * i + 1], 0.0f, 0.0f);
        for (int k = 0; k < S; ++k)
        {
            const __m128 y = multiplyAdd (alpha[k], x, state[k]);
            state[k] = negMultiplyAdd (alpha[k], y, x);
            x = k == S - 1 ? _mm_blendv_ps (y, x, passLast) : y;
        }

        alignas (16) float lanes[4];
        _mm_store_ps (lanes, x);
        if constexpr (Up)
        {
            // The direct output becomes the even output sample and the delayed output the odd one.
            out[2 * i] = lanes[0];
            out[2 * i + 1] = lanes[1];
        }
        else
        {
            // This averages the direct output with the previous sample's delayed output. delay
            // carries that value between samples, and delayDown carries it between calls.
            out[i] = (delay + lanes[0]) * 0.5f;
            delay = lanes[1];
        }
    }

    for (int k = 0; k < S; ++k)
    {
        alignas (16) float lanes[4];
        _mm_store_ps (lanes, state[k]);
        p.state[channel][k][0] = lanes[0];
        p.state[channel][k][1] = lanes[1];
    }
    delayDown = delay;
}

template <bool Up>
void run (HalfBandOversampler::Paths& p, int channel, const float* in, float* out, int n, float& delayDown) noexcept
{
    // Dispatches to a compile-time section count so the alpha and state arrays can stay in
    // registers; any count above 7 uses 8, the Paths maximum.
    switch (p.sections)
    {
        case 1: return runPaths<1, Up> (p, channel, in, out, n, delayDown);
        case 2: return runPaths<2, Up> (p, channel, in, out, n, delayDown);
        case 3: return runPaths<3, Up> (p, channel, in, out, n, delayDown);
        case 4: return runPaths<4, Up> (p, channel, in, out, n, delayDown);
        case 5: return runPaths<5, Up> (p, channel, in, out, n, delayDown);
        case 6: return runPaths<6, Up> (p, channel, in, out, n, delayDown);
        case 7: return runPaths<7, Up> (p, channel, in, out, n, delayDown);
        default: return runPaths<8, Up> (p, channel, in, out, n, delayDown);
    }
}

// As JUCE does after every call: states too small to matter become zero.
void snapToZero (HalfBandOversampler::Paths& p) noexcept
{
    for (auto& channel : p.state)
        for (auto& section : channel)
            for (auto& s : section)
                if (! (s < -1.0e-8f || s > 1.0e-8f))
                    s = 0.0f;
}
} // namespace

HalfBandOversampler::HalfBandOversampler (int numStages)
{
    // The maximum-quality settings of JUCE's half-band polyphase IIR oversampling.
    for (int n = 0; n < numStages; ++n)
    {
        // The first stage gets half the transition width, 0.05 up and 0.06 down, against 0.10 and
        // 0.12 for later stages. Attenuation starts at -90 dB up and -75 dB down and relaxes by 10
        // dB per stage.
        const float twUp = 0.10f * (n == 0 ? 0.5f : 1.0f);
        const float twDown = 0.12f * (n == 0 ? 0.5f : 1.0f);
        Stage stage;
        stage.up = pathsOf (juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (twUp, -90.0f + 10.0f * (float) n));
        stage.down = pathsOf (juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (twDown, -75.0f + 10.0f * (float) n));
        stages.push_back (std::move (stage));
    }

    // The uncompensated latency is JUCE's own figure; the fractional delay that makes it whole
    // follows JUCE's rule.
    juce::dsp::Oversampling<float> reference (2, (size_t) numStages, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                              true, false);
    // The reference object is built only to read its latency.
    const float uncompensated = reference.getLatencyInSamples();
    // An uncompensated latency of 3.3 gives 0.7, for a total of 4. A latency of 3.6 gives 0.4,
    // which is below 0.618, so it becomes 1.4 for a total of 5. A whole number gives 1, which is
    // reset to 0.
    fractionalDelay = 1.0f - (uncompensated - std::floor (uncompensated));
    if (fractionalDelay == 1.0f)
        fractionalDelay = 0.0f;
    else if (fractionalDelay < 0.618f)
        fractionalDelay += 1.0f;
    latency = uncompensated + fractionalDelay;
}

void HalfBandOversampler::initProcessing (int maxBlock)
{
    size_t length = (size_t) std::max (1, maxBlock);
    for (auto& stage : stages)
    {
        // Stage s's buffer holds maxBlock · 2^(s+1) samples, the most it outputs going up.
        length *= 2;
        for (auto& b : stage.buffer)
            b.assign (length, 0.0f);
    }

    delay.prepare ({ 0.0, (juce::uint32) std::max (1, maxBlock), 2 });
    // The delay line is prepared for two channels of up to maxBlock host samples.
    delay.setDelay (fractionalDelay);
    reset();
}

void HalfBandOversampler::reset() noexcept
{
    for (auto& stage : stages)
    {
        for (auto* p : { &stage.up, &stage.down })
            for (auto& channel : p->state)
                for (auto& section : channel)
                    section[0] = section[1] = 0.0f;
        stage.delayDown[0] = stage.delayDown[1] = 0.0f;
        for (auto& b : stage.buffer)
            std::fill (b.begin(), b.end(), 0.0f);
    }
    delay.reset();
}

void HalfBandOversampler::processUp (float* const* channels, int numChannels, int n) noexcept
{
    int length = n;
    for (size_t s = 0; s < stages.size(); ++s)
    {
        auto& stage = stages[s];
        for (int ch = 0; ch < numChannels; ++ch)
        {
            // Stage 0 reads the host channels and later stages read the previous stage's buffer;
            // the last stage's buffer is what upChannel returns.
            const float* in = s == 0 ? channels[ch] : stages[s - 1].buffer[ch].data();
            // Up-sampling carries no delay between calls, so this scratch value only fills run's
            // parameter.
            float unused = 0.0f;
            run<true> (stage.up, ch, in, stage.buffer[ch].data(), length, unused);
        }
        snapToZero (stage.up);
        length *= 2;
    }
}

void HalfBandOversampler::processDown (float* const* channels, int numChannels, int n) noexcept
{
    for (int s = (int) stages.size() - 1; s >= 0; --s)
    {
        auto& stage = stages[(size_t) s];
        // With n = 16 and three stages, the stages output 64, 32 and 16 samples in turn.
        const int length = n << s; // output samples of this stage
        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* out = s == 0 ? channels[ch] : stages[(size_t) s - 1].buffer[ch].data();
            run<false> (stage.down, ch, stage.buffer[ch].data(), out, length, stage.delayDown[ch]);
        }
        snapToZero (stage.down);
    }

    // Skipped when the uncompensated latency is already whole.
    if (fractionalDelay > 0.0f)
    {
        juce::dsp::AudioBlock<float> block (channels, (size_t) numChannels, (size_t) n);
        juce::dsp::ProcessContextReplacing<float> context (block);
        delay.process (context);
    }
}
} // namespace zephrane
