/*
 * Checks the built-in cabinet impulse responses and the normalisation of loaded responses.
 * meanProbeMagnitude is the level measure: the mean single-bin DFT magnitude at 32 log-spaced
 * frequencies between 100 Hz and 2 kHz, over at most the first 80 ms. The built-ins must normalise
 * that mean to 1, be front-loaded, decay to near zero, and follow cabModelMagnitude up to a
 * constant gain.
 */
#include "rig/CabinetIrs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

double magnitudeAt (const std::vector<float>& response, double frequency, double rate, size_t length)
{
    std::complex<double> sum;
    for (size_t i = 0; i < std::min (length, response.size()); ++i)
        sum += (double) response[i] * std::polar (1.0, -2.0 * pi * frequency * (double) i / rate);
    return std::abs (sum);
}

double meanProbeMagnitude (const std::vector<float>& response, double rate)
{
    // At 48 kHz, 80 ms is 3840 samples, so the last 256 of a 4096-sample built-in are left out.
    const auto measured = std::min (response.size(), (size_t) (0.08 * rate));
    double sum = 0.0;
    int probes = 0;
    // Multiplying by 1.1 from 100 Hz gives 100 × 1.1^31 ≈ 1919 Hz as the last probe below 2000.
    // That makes 32 probes.
    for (double p = 100.0; p < 2000.0; p *= 1.1, ++probes)
        sum += magnitudeAt (response, p, rate, measured);
    EXPECT_EQ (probes, 32);
    return sum / probes;
}
} // namespace

TEST (CabinetImpulseResponses, AreMinimumPhaseNormalisedAndFollowTheirCabinetCurve)
{
    for (int model = 0; model < 5; ++model)
    {
        SCOPED_TRACE (model);
        const auto response = zephrane::buildCabImpulseResponse (model);
        ASSERT_EQ (response.size(), 4096u);

        EXPECT_NEAR (meanProbeMagnitude (response, 48000.0), 1.0, 1e-4);

        // A minimum-phase response front-loads its energy: nearly all of it in the first 5 ms.
        double total = 0.0, early = 0.0;
        for (size_t i = 0; i < response.size(); ++i)
        {
            total += (double) response[i] * response[i];
            if (i < 240)
                early += (double) response[i] * response[i];
        }
        EXPECT_GT (early / total, 0.9);
        // The last sample must be 100 dB below the root of the total energy, so the response has
        // decayed within its 4096 samples.
        EXPECT_LT (std::abs (response.back()), 1e-5f * std::sqrt ((float) total));

        // The shape, up to the normalising gain, is the cabinet's analog curve.
        std::vector<double> deviationDb;
        double meanDeviation = 0.0;
        // Each deviation is compared with the mean deviation rather than with 0 dB. Any constant
        // gain is therefore ignored, and only the shape must stay within 1 dB.
        for (double f = 100.0; f <= 5000.0; f *= 1.05)
        {
            const double d = 20.0 * std::log10 (magnitudeAt (response, f, 48000.0, response.size())
                                                / zephrane::cabModelMagnitude (model, f));
            deviationDb.push_back (d);
            meanDeviation += d;
        }
        meanDeviation /= (double) deviationDb.size();
        for (double d : deviationDb)
            EXPECT_NEAR (d, meanDeviation, 1.0);
    }

    // An out-of-range model index yields the same response as model 4.
    EXPECT_EQ (zephrane::buildCabImpulseResponse (7), zephrane::buildCabImpulseResponse (4));
}

TEST (CabinetImpulseResponses, NormalisationMeasuresTheFirst80msAndLeavesSilenceAlone)
{
    std::vector<float> silence (1000, 0.0f);
    // An all-zero response stays all zero instead of being divided by a zero level.
    zephrane::normaliseImpulseResponse (silence.data(), (int) silence.size(), 44100.0);
    EXPECT_EQ (silence, std::vector<float> (1000, 0.0f));

    // A late echo beyond 80 ms is scaled with the rest but not measured.
    std::vector<float> response (8000, 0.0f);
    // The 0.25 impulse measures 0.25 at every probe, so the gain is 4. Sample 5000 lies beyond
    // 3840 (80 ms), so it is scaled but not measured.
    response[0] = 0.25f;
    response[5000] = 1.0f;
    zephrane::normaliseImpulseResponse (response.data(), (int) response.size(), 48000.0);
    EXPECT_FLOAT_EQ (response[0], 1.0f);
    EXPECT_FLOAT_EQ (response[5000], 4.0f);
}
