#pragma once

// Whole-chunk pieces of the oversampled kernels: memoryless shapers over a buffer with the
// SIMD width the build targets, and register-held copies of filter states for the tight
// recursive loops. Every function computes what its per-sample counterpart in DspHelpers.h
// and Filters.h computes, in double precision.

#include "rig/DspHelpers.h"
#include "rig/Filters.h"

#include <xsimd/xsimd.hpp>

#include <algorithm>

namespace zephrane::kernel
{
using Batch = xsimd::batch<double>;
constexpr int lanes = (int) Batch::size;

// Longest chunk a kernel receives: 16 host samples at 8x.
constexpr int maxChunk = 128;

// Chunk buffers are this long so that whole SIMD batches may run past a chunk's end.
struct alignas (64) Buffer
{
    double data[maxChunk + 8] {};
    double* get() noexcept { return data; }
    double& operator[] (int i) noexcept { return data[i]; }
};

inline int roundUp (int n) noexcept { return (n + lanes - 1) / lanes * lanes; }

// The positive-side shape of asymmetricClip: tanh above zero, k times softer below.
inline Batch softSide (Batch t, double k) noexcept
{
    const auto negative = t < Batch (0.0);
    const Batch scaled = xsimd::select (negative, t / Batch (k), t);
    const Batch shaped = xsimd::tanh (scaled);
    return xsimd::select (negative, Batch (k) * shaped, shaped);
}

// The value asymmetricClip subtracts from, f(bias): a constant of the stage, worked out where
// its coefficients are.
inline double softSideAt (double bias, double k) noexcept
{
    return bias >= 0.0 ? std::tanh (bias) : k * std::tanh (bias / k);
}

// data[i] = sign * asymmetricClip (data[i] * gain, bias, k), with atBias = softSideAt (bias, k).
// sign -1 undoes the inversion.
inline void asymmetricClipChunk (double* data, int n, double gain, double bias, double k, double atBias, double sign) noexcept
{
    for (int i = 0; i < n; i += lanes)
    {
        const Batch u = Batch::load_aligned (data + i) * Batch (gain);
        const Batch clipped = Batch (atBias) - softSide (u + Batch (bias), k);
        (sign < 0.0 ? -clipped : clipped).store_aligned (data + i);
    }
}

// data[i] = tanh (data[i] * gain).
inline void tanhChunk (double* data, int n, double gain) noexcept
{
    for (int i = 0; i < n; i += lanes)
        xsimd::tanh (Batch::load_aligned (data + i) * Batch (gain)).store_aligned (data + i);
}

inline void toDouble (const float* in, double* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = (double) in[i];
}

// A biquad's coefficients and states in locals, so a loop keeps them in registers.
struct BiquadRun : Biquad
{
    explicit BiquadRun (const Biquad& q) noexcept : Biquad (q) {}

    void store (Biquad& q) const noexcept
    {
        q.s1 = s1;
        q.s2 = s2;
    }
};

// The one-pole's state update rewritten as one multiply-add, s' = (1 - 2G) s + 2G x, so the
// loop-carried chain is a single operation; the output s + G (x - s) hangs off it.
struct OnePoleRun
{
    double G, a, b, s;

    explicit OnePoleRun (const OnePole& p) noexcept : G (p.G), a (1.0 - 2.0 * p.G), b (2.0 * p.G), s (p.s) {}

    double process (double x) noexcept
    {
        const double y = s + G * (x - s);
        s = a * s + b * x;
        return y;
    }

    void store (OnePole& p) const noexcept { p.s = s; }
};

// A BiquadRun whose coefficients move in a straight line from one design to another across a
// span of samples: the sample at `position` (counted from 0) runs with from + (to - from) *
// (position + 1) / span. Any mix of two stable designs is stable, so the filter can glide
// between its settings sample by sample instead of stepping. With from and to the same design
// it runs exactly as BiquadRun does.
struct BiquadGlideRun : BiquadRun
{
    double d0, d1, d2, e1, e2; // per-sample moves of the coefficients

    BiquadGlideRun (const Biquad& from, const Biquad& to, int position, int span) noexcept : BiquadRun (to)
    {
        const double perSample = 1.0 / (double) span;
        const double done = (double) position * perSample;
        const auto start = [done] (double a, double b) { return a == b ? b : a + (b - a) * done; };
        d0 = (to.b0 - from.b0) * perSample;
        d1 = (to.b1 - from.b1) * perSample;
        d2 = (to.b2 - from.b2) * perSample;
        e1 = (to.a1 - from.a1) * perSample;
        e2 = (to.a2 - from.a2) * perSample;
        b0 = start (from.b0, to.b0);
        b1 = start (from.b1, to.b1);
        b2 = start (from.b2, to.b2);
        a1 = start (from.a1, to.a1);
        a2 = start (from.a2, to.a2);
    }

    double step (double x) noexcept
    {
        b0 += d0;
        b1 += d1;
        b2 += d2;
        a1 += e1;
        a2 += e2;
        return BiquadRun::step (x);
    }
};

// A gain that moves in a straight line from one value to another across a span of samples,
// read as BiquadGlideRun reads its coefficients; with from and to the same it is exactly that value.
struct GainGlide
{
    double from, to, perSample;
    int position;

    GainGlide (double fromValue, double toValue, int startPosition, int span) noexcept
        : from (fromValue), to (toValue), perSample ((toValue - fromValue) / (double) span), position (startPosition) {}

    double at (int i) const noexcept { return from == to ? to : from + perSample * (double) (position + i + 1); }
};

// Sections in series over a chunk, in place.
template <int N>
inline void biquadSeries (Biquad* sections, double* data, int n) noexcept
{
    double b0[N], b1[N], b2[N], a1[N], a2[N], s1[N], s2[N];
    for (int k = 0; k < N; ++k)
    {
        b0[k] = sections[k].b0;
        b1[k] = sections[k].b1;
        b2[k] = sections[k].b2;
        a1[k] = sections[k].a1;
        a2[k] = sections[k].a2;
        s1[k] = sections[k].s1;
        s2[k] = sections[k].s2;
    }

    for (int i = 0; i < n; ++i)
    {
        double x = data[i];
        for (int k = 0; k < N; ++k)
        {
            const double y = b0[k] * x + s1[k];
            s1[k] = b1[k] * x - a1[k] * y + s2[k];
            s2[k] = b2[k] * x - a2[k] * y;
            x = y;
        }
        data[i] = x;
    }

    for (int k = 0; k < N; ++k)
    {
        sections[k].s1 = s1[k];
        sections[k].s2 = s2[k];
    }
}

// A linear ramp between 0 and 1 that moves a fixed step per oversampled sample, for crossfades
// between the two settings of a switch (0 the off setting, 1 the on setting) and for fades.
// Both channels of a chunk read the same ramp: at (i) is its value at the chunk's sample i,
// and advance moves it past the chunk once every channel has run.
struct Ramp
{
    double value = 1.0, target = 1.0, step = 0.0;

    void setTime (double seconds, double rate) noexcept { step = 1.0 / (seconds * rate); }
    bool moving() const noexcept { return value != target; }

    double at (int i) const noexcept
    {
        const double distance = (double) (i + 1) * step;
        return target > value ? std::min (target, value + distance) : std::max (target, value - distance);
    }

    void advance (int n) noexcept
    {
        if (moving() && n > 0)
            value = at (n - 1);
        if (std::abs (value - target) < 1e-9)
            value = target;
    }
};

// A switch's crossfade: the first setting it sees is taken at once, every later change glides.
struct SwitchFade : Ramp
{
    bool seen = false;

    void set (bool on) noexcept
    {
        target = on ? 1.0 : 0.0;
        if (! seen)
        {
            value = target;
            seen = true;
        }
    }
};

// The gain a ramp gives at the chunk's sample i: an S-curve of its position, level at both ends,
// so neither the start nor the end of a fade leaves a kink in the waveform.
inline double gainAt (const Ramp& ramp, int i) noexcept
{
    if (! ramp.moving())
        return ramp.value;
    const double p = ramp.at (i);
    return p * p * (3.0 - 2.0 * p);
}

// y = from + gain * (to - from) for the chunk's sample i.
inline double crossfade (const Ramp& ramp, int i, double from, double to) noexcept
{
    return from + gainAt (ramp, i) * (to - from);
}

} // namespace zephrane::kernel
