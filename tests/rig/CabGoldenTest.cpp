// The cabinet's sound, pinned: renders of a short bass-like phrase through every built-in
// response and two user responses, at mic, tweeter, DI and cut settings that reach every
// section, kept in fixtures/cab_goldens.bin. However the convolution is computed, each render
// must match its golden within 1e-5 relative RMS, at any host block size.
//
// Set VORN_WRITE_CAB_GOLDENS=1 to write the fixture anew (only on purpose: it pins the sound).

#include "RelativeRmsError.h"
#include "ToneFixture.h"

#include "rig/CabBlock.h"
#include "rig/CabinetIrs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>

using namespace tonetest;

namespace
{
using vorn::test::relativeRmsError;

constexpr size_t renderLength = 4800;
constexpr double maxRelativeRmsError = 1e-5;

struct GoldenCase
{
    const char* name;
    int builtin;          // built-in response 0..4; -1: the user response below
    double irRate;        // rate of the user response
    double hostRate;
    float mic, tweeter, di, lowCut, highCut;
};

const GoldenCase goldenCases[] = {
    { "8x10 defaults", 0, 0.0, 48000.0, 30.0f, 0.0f, 0.0f, 25.0f, 16000.0f },
    { "4x10 mic 0, tweeter +6", 1, 0.0, 48000.0, 0.0f, 6.0f, 0.0f, 25.0f, 16000.0f },
    { "1x15 mic 100, tweeter -18", 2, 0.0, 48000.0, 100.0f, -18.0f, 0.0f, 25.0f, 16000.0f },
    { "2x12 DI 25, cuts 80 to 6000", 3, 0.0, 48000.0, 30.0f, 3.0f, 25.0f, 80.0f, 6000.0f },
    { "4x12 mic 70, tweeter -6", 4, 0.0, 48000.0, 70.0f, -6.0f, 0.0f, 25.0f, 16000.0f },
    { "8x10 at 44.1 kHz", 0, 0.0, 44100.0, 30.0f, 0.0f, 0.0f, 25.0f, 16000.0f },
    { "user 44.1 kHz", -1, 44100.0, 48000.0, 50.0f, 0.0f, 0.0f, 25.0f, 16000.0f },
    { "user 44.1 kHz, DI 50, cuts 40 to 12000", -1, 44100.0, 48000.0, 0.0f, 6.0f, 50.0f, 40.0f, 12000.0f },
    { "user 96 kHz", -1, 96000.0, 48000.0, 60.0f, -3.0f, 0.0f, 25.0f, 16000.0f },
};
constexpr size_t numGoldenCases = std::size (goldenCases);

juce::File goldenFile() { return juce::File (VORN_CAB_GOLDENS); }

// A low E with its octave and a few upper harmonics, plucked at the start and again halfway.
std::vector<float> bassPhrase (double rate)
{
    std::vector<float> x (renderLength);
    std::mt19937 random (11);
    std::normal_distribution<float> noise (0.0f, 1.0f);
    for (size_t i = 0; i < renderLength; ++i)
    {
        const double t = (double) (i % (renderLength / 2)) / rate;
        const double tone = std::sin (2.0 * pi * 41.2 * t) + 0.4 * std::sin (2.0 * pi * 82.4 * t)
                          + 0.15 * std::sin (2.0 * pi * 164.8 * t + 0.3) + 0.05 * std::sin (2.0 * pi * 659.3 * t);
        const double pluck = 0.2 * noise (random) * std::exp (-t / 0.004);
        x[i] = (float) (0.4 * std::exp (-t / 0.08) * tone + pluck);
    }
    return x;
}

// A user's response: decaying seeded noise, levelled as the processor levels files.
juce::AudioBuffer<float> userResponse (double rate)
{
    const int length = (int) (0.05 * rate);
    juce::AudioBuffer<float> ir (1, length);
    std::mt19937 random (5);
    std::normal_distribution<float> noise (0.0f, 1.0f);
    for (int i = 0; i < length; ++i)
        ir.setSample (0, i, noise (random) * std::exp (-(float) i / (float) (0.006 * rate)) + (i == 3 ? 1.0f : 0.0f));
    zephrane::normaliseImpulseResponse (ir.getWritePointer (0), length, rate);
    return ir;
}

juce::AudioBuffer<float> responseFor (const GoldenCase& c, double& rate)
{
    if (c.builtin < 0)
    {
        rate = c.irRate;
        return userResponse (c.irRate);
    }
    const auto samples = zephrane::buildCabImpulseResponse (c.builtin);
    juce::AudioBuffer<float> ir (1, (int) samples.size());
    ir.copyFrom (0, 0, samples.data(), (int) samples.size());
    rate = zephrane::cabImpulseResponseRate;
    return ir;
}

// Loads the case's response, lets the hand-over and its fade finish, then renders the phrase from
// a cleared state.
std::vector<float> render (const GoldenCase& c, int hostBlock)
{
    ParameterHost host;
    host.set (ParamIDs::cabMic, c.mic);
    host.set (ParamIDs::cabTweeter, c.tweeter);
    host.set (ParamIDs::cabDi, c.di);
    host.set (ParamIDs::cabLowCut, c.lowCut);
    host.set (ParamIDs::cabHighCut, c.highCut);

    zephrane::CabBlock cab (host.apvts);
    cab.prepare (c.hostRate, hostBlock);
    double irRate = 0.0;
    auto response = responseFor (c, irRate);
    cab.loadImpulseResponse (std::move (response), irRate);

    run (cab, std::vector<float> (9600, 0.0f), 1, hostBlock); // takes the response and fades to it
    cab.reset();
    return run (cab, bassPhrase (c.hostRate), 1, hostBlock);
}
} // namespace

TEST (CabGolden, RendersMatchTheGoldensAtEveryHostBlock)
{
    if (std::getenv ("VORN_WRITE_CAB_GOLDENS") != nullptr)
    {
        std::vector<float> all;
        for (const auto& c : goldenCases)
        {
            const auto r = render (c, 256);
            all.insert (all.end(), r.begin(), r.end());
        }
        std::ofstream out (goldenFile().getFullPathName().toStdString(), std::ios::binary);
        out.write (reinterpret_cast<const char*> (all.data()), (std::streamsize) (all.size() * sizeof (float)));
        ASSERT_TRUE (out.good());
    }

    std::vector<float> goldens (numGoldenCases * renderLength);
    std::ifstream in (goldenFile().getFullPathName().toStdString(), std::ios::binary);
    in.read (reinterpret_cast<char*> (goldens.data()), (std::streamsize) (goldens.size() * sizeof (float)));
    ASSERT_TRUE (in.good() && in.peek() == std::char_traits<char>::eof()) << goldenFile().getFullPathName();

    double worst = 0.0;
    for (size_t k = 0; k < numGoldenCases; ++k)
    {
        const auto& c = goldenCases[k];
        for (const int hostBlock : { 1, 32, 256, 480 })
        {
            SCOPED_TRACE (juce::String (c.name) + ", host block " + juce::String (hostBlock));
            const auto r = render (c, hostBlock);
            const double error = relativeRmsError (r.data(), goldens.data() + k * renderLength, renderLength);
            worst = std::max (worst, error);
            EXPECT_LT (error, maxRelativeRmsError);
        }
    }
    std::printf ("worst relative RMS error against the cabinet goldens: %.3g (%.1f dB)\n", worst,
                 20.0 * std::log10 (std::max (worst, 1e-30)));
}
