/*
 * Drives the EQ block off the real processor's parameter tree and checks three things: at 0 dB the
 * bands are exact identities and audio passes almost unchanged, each named band lifts its own
 * centre frequency by the gain set on it, and the level parameter scales the whole output. Each
 * gain reading comes from a freshly reset block.
 */
#include "JuceTestEnvironment.h"
#include "ParameterTreeHost.h"
#include "core/Parameters.h"
#include "core/ZephraneProcessor.h"
#include "rig/EqBlock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace zephrane;

namespace
{
constexpr double rate = 48000.0;
constexpr double pi = 3.14159265358979323846;

using vorn::test::setParameter;

double gainDb (EqBlock& eq, double freq)
{
    // Reset discards filter state left by the previous measurement, and update picks up the
    // parameters that were just set.
    eq.reset();
    eq.update ({});
    // 0.5 s of settling, then 0.2 s measured. The measured span holds whole cycles at every probed
    // frequency (40 Hz gives 8, 440 Hz gives 88), so the correlation has no leftover cross terms.
    const int settle = 24000, measure = 9600;
    std::vector<float> x ((size_t) (settle + measure));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (float) std::sin (2.0 * pi * freq * (double) i / rate);
    std::vector<float> right (x);
    eq.process (x.data(), right.data(), (int) x.size(), true);
    EXPECT_EQ (x, right) << "both channels get the same EQ";

    double s = 0.0, c = 0.0;
    for (int i = settle; i < settle + measure; ++i)
    {
        s += x[(size_t) i] * std::sin (2.0 * pi * freq * i / rate);
        c += x[(size_t) i] * std::cos (2.0 * pi * freq * i / rate);
    }
    // A sine of amplitude A sums to about A * measure / 2, so a unit output reads 2 * 4800 / 9600
    // = 1, or 0 dB.
    return 20.0 * std::log10 (2.0 * std::sqrt (s * s + c * c) / measure);
}
} // namespace

TEST (EqBlock, FlatPassesUnchangedAndEachBandAnswersItsParameter)
{
    ZephraneProcessor p;
    EqBlock eq (p.apvts);
    eq.prepare (rate, 512);

    eq.update ({});
    std::vector<float> x { 0.1f, -0.7f, 0.25f, 1.0f }, original (x);
    eq.process (x.data(), nullptr, (int) x.size(), false);
    for (const auto& band : eq.graphicEq().bands[0])
        EXPECT_TRUE (band.b0 == 1.0 && band.b1 == 0.0 && band.b2 == 0.0 && band.a1 == 0.0 && band.a2 == 0.0)
            << "all bands at 0 dB are exact identities";
    // The parameters' 0.01 dB grid leaves the stored "0 dB" a hair off zero.
    for (size_t i = 0; i < x.size(); ++i)
        EXPECT_NEAR (x[i], original[i], 1e-6f);

    // The identifiers are not in frequency order by name: "eq1k2" is 1250 Hz, "eq2k5" 2500 Hz.
    const struct { const char* id; double freq; } bands[] = {
        { "eq40", 40.0 }, { "eq640", 640.0 }, { "eq1k2", 1250.0 }, { "eq2k5", 2500.0 }, { "eq5k", 5000.0 },
    };
    for (const auto& band : bands)
    {
        setParameter (p, band.id, 9.0f);
        EXPECT_NEAR (gainDb (eq, band.freq), 9.0, 0.1) << band.id;
        // Set back to 0 dB so the next band is measured with only its own band raised.
        setParameter (p, band.id, 0.0f);
    }

    setParameter (p, ParamIDs::eqLevel, -6.0f);
    EXPECT_NEAR (gainDb (eq, 440.0), -6.0, 0.01);
}
