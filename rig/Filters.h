#pragma once

// Filter sections shared by the blocks, the engine's Clean Lows and the editor's response
// curves, so a drawn curve and the sound come from the same coefficients.
// Coefficients and states are double; audio between blocks is float.

namespace zephrane
{
// One second-order section in transposed direct form II; coefficients divided by a0.
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0;
    double a1 = 0.0, a2 = 0.0;
    double s1 = 0.0, s2 = 0.0;

    double step (double x) noexcept
    {
        const double y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    void setIdentity() noexcept
    {
        b0 = 1.0;
        b1 = b2 = a1 = a2 = 0.0;
    }

    void clear() noexcept { s1 = s2 = 0.0; }

    // |H| at a frequency, from the five coefficients (for drawing response curves).
    double magnitudeAt (double frequencyHz, double sampleRate) const noexcept;
};

// Designers write the five coefficients only; the owner clears states on reset.
// Frequencies are kept within 1 Hz .. 0.45 x sampleRate. Gains below 1e-4 dB give the identity.
void makePeakingBiquad (Biquad& section, double sampleRate, double freq, double q, double gainDb) noexcept;
void makeHighShelf (Biquad& section, double sampleRate, double freq, double q, double gainDb) noexcept;
void makeLowShelf (Biquad& section, double sampleRate, double freq, double q, double gainDb) noexcept;
void makeLowPass (Biquad& section, double sampleRate, double freq, double q) noexcept;
void makeHighPass (Biquad& section, double sampleRate, double freq, double q) noexcept;

// A fourth-order Butterworth is two sections of the same type and frequency with these Qs.
constexpr double butterworth4Q1 = 0.5412;
constexpr double butterworth4Q2 = 1.3066;

// Trapezoidal state-variable filter; one step gives low, band and high at once.
struct Svf
{
    double ic1eq = 0.0, ic2eq = 0.0;
    double g = 0.0, k = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
    double low = 0.0, band = 0.0, high = 0.0;

    void step (double x) noexcept
    {
        const double v3 = x - ic2eq;
        band = a1 * ic1eq + a2 * v3;
        low = ic2eq + a2 * ic1eq + a3 * v3;
        ic1eq = 2.0 * band - ic1eq;
        ic2eq = 2.0 * low - ic2eq;
        high = x - k * band - low;
    }

    void clear() noexcept { ic1eq = ic2eq = low = band = high = 0.0; }
};

// Frequency kept within 10 Hz .. 0.42 x sampleRate; q below 0.3 counts as 0.3. States untouched.
void makeSvfCoefficients (Svf& filter, double sampleRate, double freq, double q) noexcept;

// Eight peaking bands (Q 1.3) at fixed centres, two channels with the same coefficients.
class GraphicEq
{
public:
    static constexpr int numBands = 8;
    static constexpr double bandFrequencies[numBands] = { 40.0, 80.0, 160.0, 320.0, 640.0, 1250.0, 2500.0, 5000.0 };
    static constexpr double bandQ = 1.3;

    GraphicEq() = default;

    // Stores the rate and clears the states; coefficients stay until the next setBands.
    void prepare (double newSampleRate) noexcept;
    void setBands (const float gainsDb[numBands], float outputGainDb) noexcept;
    void clear() noexcept;

    // |H| of the eight bands and the output gain at a frequency, from the current coefficients.
    double magnitudeAt (double frequencyHz) const noexcept;

    float processSample (int channel, float x) noexcept
    {
        double y = x;
        for (auto& band : bands[channel])
            y = band.step (y);
        return (float) y * outputGain;
    }

    double sampleRate = 48000.0;
    float outputGain = 1.0f;
    Biquad bands[2][numBands];
};
} // namespace zephrane
