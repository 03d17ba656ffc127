/*
 * Measures how loud a capture plays. A seeded 1.6-second phrase of eight plucked bass notes is
 * rendered, low-passed, DC-blocked and scaled to a 0.5 peak. It is then run through the model in
 * runs of at most 512 frames, and the RMS of the output after its first 20 ms is returned in dB.
 * The fixed seed gives the same phrase on every call at a given rate.
 */
#include "capture/Loudness.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kPhraseSeconds = 1.6;
constexpr std::uint32_t kPhraseSeed = 20261112;
constexpr int kRunFrames = 512;

// Uniform on [-1, 1) from two 32-bit draws, so the phrase does not depend on how a
// standard library implements its distributions.
double drawNoise (std::mt19937& random)
{
    const std::uint64_t a = random();
    const std::uint64_t b = random();
    // Takes 21 bits of a and all 32 of b, 53 bits in all, so u fills a double's mantissa and lies
    // in [0, 1).
    const double u = (double) ((b << 21) | (a >> 11)) * 0x1.0p-53;
    return -1.0 + 2.0 * u;
}
} // namespace

void addPluck (std::vector<double>& phrase, double sampleRate, std::mt19937& random,
               double startSeconds, double frequencyHz, double durationSeconds, double loopGain, double amplitude)
{
    // One period of the note in samples, at least 2; at 48 kHz, 41.2 Hz gives round(1165.05) =
    // 1165.
    const int loopLength = std::max (2, (int) std::round (sampleRate / frequencyHz));

    std::vector<double> table ((size_t) loopLength);
    double smoothed = 0.0;
    for (auto& entry : table)
    {
        smoothed += (drawNoise (random) - smoothed) * 0.3;
        entry = smoothed * amplitude;
    }

    const auto total = (std::int64_t) phrase.size();
    const auto first = (std::int64_t) (sampleRate * startSeconds);
    const auto end = std::min ((std::int64_t) ((startSeconds + durationSeconds) * sampleRate), total);
    const double fadeSamples = sampleRate * 0.008; // the note fades out over its last 8 ms

    int t = 0;
    for (auto j = std::max<std::int64_t> (first, 0); j < end; ++j)
    {
        const double u = table[(size_t) t];
        const int next = (t + 1) % loopLength;
        // Each pass replaces an entry by the loopGain-scaled mean of it and its neighbour, so the
        // tone decays and darkens as a plucked string does.
        table[(size_t) t] = (u + table[(size_t) next]) * loopGain * 0.5;
        // At 48 kHz the fade spans 384 samples, so a sample 192 before end gets half weight.
        phrase[(size_t) j] += u * std::min ((double) (end - j) / fadeSamples, 1.0);
        t = next;
    }
}

std::vector<double> renderLoudnessRiff (double sampleRate)
{
    std::vector<double> phrase ((size_t) std::max (0.0, kPhraseSeconds * sampleRate), 0.0);
    std::mt19937 random (kPhraseSeed);

    const double frequencies[] = { 41.2, 41.2, 55.0, 41.2, 61.7, 73.4, 41.2, 82.4 };
    // Notes start every 0.19 s from 0.05 s and last 0.18 s, so the eighth ends at 1.56 s, inside
    // the phrase.
    for (int i = 0; i < 8; ++i)
        addPluck (phrase, sampleRate, random, 0.05 + 0.19 * i, frequencies[i], 0.18, 0.996, 1.0);

    // A gentle low-pass and a DC blocker make the plucks sound like a bass through a DI.
    const double a = 1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * 4000.0 / sampleRate);
    // peak starts just above zero so that a silent phrase never divides by zero.
    double lp = 0.0, lpPrevious = 0.0, hp = 0.0, peak = 1e-9;
    for (auto& x : phrase)
    {
        lp += (x - lp) * a;
        hp = (hp + lp - lpPrevious) * 0.995;
        lpPrevious = lp;
        x = hp;
        peak = std::max (peak, std::abs (hp));
    }

    const double scale = 0.5 / peak;
    for (auto& x : phrase)
        x *= scale;

    return phrase;
}

double measureLoudness (nam::DSP& model, double sampleRate, const BuildCancelled& cancelled)
{
    auto phrase = renderLoudnessRiff (sampleRate);
    std::vector<double> output (phrase.size(), 0.0);

    const auto total = (std::int64_t) phrase.size();
    for (std::int64_t start = 0; start < total; start += kRunFrames)
    {
        if (cancelled && cancelled())
            break;
        double* in = phrase.data() + start;
        double* out = output.data() + start;
        // Runs of at most 512 frames stay within the maximum buffer the model was reset with.
        model.Process (&in, &out, (int) std::min<std::int64_t> (kRunFrames, total - start));
    }

    const auto skip = (std::int64_t) (sampleRate * 0.02); // the model settles in the first 20 ms
    double sum = 0.0;
    for (auto i = skip; i < total; ++i)
        sum += output[(size_t) i] * output[(size_t) i];

    const double rms = std::sqrt (sum / (double) std::max<std::int64_t> (total - skip, 1));
    // Also catches NaN, which fails every comparison.
    if (! (rms > 0.0))
        return -120.0;
    return std::max (20.0 * std::log10 (rms), -120.0);
}
