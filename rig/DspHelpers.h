#pragma once

#include <algorithm>
#include <cmath>

// Small pieces shared by the rig's blocks.
namespace zephrane
{
// Decibels to a linear gain; -100 dB or less is true silence.
inline double gainFromDecibels (double dB)
{
    return dB <= -100.0 ? 0.0 : std::pow (10.0, dB / 20.0);
}

// Per-sample step of a one-pole smoother or envelope follower that covers 1 - 1/e of the way
// in the given time.
inline double onePoleCoefficient (double seconds, double sampleRate)
{
    return 1.0 - std::exp (-1.0 / (seconds * sampleRate));
}

// A continuous control that glides toward its latest raw value, one step per 16 host samples.
struct SmoothedParam
{
    double current = 0.0;
    double target = 0.0;
    bool seen = false; // the very first read snaps instead of gliding; a reset keeps it

    // Reads the scaled raw value and moves 6 % of the way toward it. True when the value moved.
    bool step (double scaledRawValue)
    {
        target = scaledRawValue;

        if (! seen)
        {
            current = target;
            seen = true;
        }

        if (std::abs (target - current) < 0.00001)
        {
            current = target;
            return false;
        }

        current += (target - current) * 0.06;
        return true;
    }
};

// A control that follows its raw value through two one-pole stages, so that neither the
// value nor its slope jumps: a control that jumps is heard as a short S-shaped glide, free of
// clicks. The first value after construction or a restart snaps.
struct Glide
{
    double value = 0.0;
    double stage = 0.0;
    bool seen = false;

    void snap (double v)
    {
        value = stage = v;
        seen = true;
    }

    void restart() { seen = false; }

    // One step toward target with the per-step coefficient c; true when the value moved.
    bool step (double target, double c)
    {
        if (! seen)
        {
            snap (target);
            return true;
        }

        const double tolerance = 1.0e-7 * std::max (1.0, std::abs (target));
        if (std::abs (target - value) <= tolerance && std::abs (target - stage) <= tolerance)
        {
            const bool moved = value != target;
            value = stage = target;
            return moved;
        }

        stage += (target - stage) * c;
        value += (stage - value) * c;
        return true;
    }
};

// Per-step coefficient of each Glide stage: a jump settles within about 20 ms.
inline double glideCoefficient (double stepsPerSecond)
{
    return onePoleCoefficient (0.005, stepsPerSecond);
}

// Controls that redesign filters glide at this many samples per step.
constexpr int glideControlSamples = 16;

// Fades a block's feed into its delay lines in after a reset, so that the delayed part
// arrives faded in rather than as a step out of an emptied line.
struct FeedFadeIn
{
    float gain = 1.0f;
    float step = 0.01f;

    void prepare (double sampleRate, double seconds = 0.01) { step = (float) (1.0 / (seconds * sampleRate)); }
    void restart() { gain = 0.0f; }
    // The next sample's weight: the linear ramp eased in and out (smoothstep), so that
    // neither end of the fade has a kink.
    float next()
    {
        if (gain >= 1.0f)
            return 1.0f;
        gain = std::min (1.0f, gain + step);
        return gain * gain * (3.0f - 2.0f * gain);
    }
};

// First-order low-pass in topology-preserving form. x minus its output is the matching high-pass.
struct OnePole
{
    double G = 0.0;
    double s = 0.0;

    void setCutoff (double cutoffHz, double rate)
    {
        const double fc = std::clamp (cutoffHz, 1.0, 0.45 * rate);
        const double t = std::tan (3.14159265358979323846 * fc / rate);
        G = t / (1.0 + t);
    }

    void reset() { s = 0.0; }

    double process (double x)
    {
        const double v = (x - s) * G;
        const double y = s + v;
        s = y + v;
        return y;
    }
};

// Inverting soft clipper: tanh above zero, k-times softer below. Zero in, zero out; callers
// undo the inversion (or let a second stage do it).
inline double asymmetricClip (double u, double bias, double k)
{
    const auto shape = [k] (double t) { return t >= 0.0 ? std::tanh (t) : k * std::tanh (t / k); };
    return shape (bias) - shape (u + bias);
}

// The peak of each channel over a block; a mono block counts as both channels.
struct BlockPeaks
{
    float left = 0.0f, right = 0.0f;
};

inline BlockPeaks blockPeaks (const float* left, const float* right, int numSamples, bool stereo)
{
    BlockPeaks peaks;
    for (int i = 0; i < numSamples; ++i)
    {
        peaks.left = std::max (peaks.left, std::abs (left[i]));
        if (stereo)
            peaks.right = std::max (peaks.right, std::abs (right[i]));
    }
    if (! stereo)
        peaks.right = peaks.left;
    return peaks;
}
} // namespace zephrane
