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
} // namespace zephrane
