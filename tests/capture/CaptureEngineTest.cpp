#include "CaptureTestUtil.h"

#include "AllocCounter.h"
#include "capture/CaptureEngine.h"
#include "capture/Resampler.h"
#include "capture/SharedSettings.h"

#include <cmath>
#include <vector>

using namespace vorn::capturetest;

namespace
{
std::vector<float> sine (int n, double frequency, double rate, float amplitude = 0.5f)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / rate);
    return x;
}

std::vector<float> run (CaptureEngine& engine, std::vector<float> x, int block, float inputDb = 0.0f,
                        std::optional<float> target = std::nullopt)
{
    for (size_t start = 0; start < x.size(); start += (size_t) block)
        engine.process (x.data() + start, (int) std::min<size_t> ((size_t) block, x.size() - start), inputDb, target);
    return x;
}

std::unique_ptr<Capture> identityFromFile (double hostRate)
{
    juce::String error;
    auto capture = parseCapture (toText (gainCaptureJson (1.0f)), {}, hostRate, -18.0, error);
    EXPECT_NE (capture, nullptr) << error;
    return capture;
}
} // namespace

TEST (CaptureEngine, WithoutACaptureTheInputPassesUndelayed)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        CaptureEngine engine;
        engine.prepare (rate, 256);
        EXPECT_EQ (engine.latency.load(), 0) << rate;
        const auto x = sine (2000, 100.0, rate);
        EXPECT_EQ (run (engine, x, 256), x) << rate;
    }
}

// Identity captures made at 44.1, 48 and 96 kHz, at host rates of 44.1, 48 and 96 kHz:
// each comes out exactly as late as the latency the engine reports, which is its own
// resampling delay and nothing for a capture that runs at the host rate.
TEST (CaptureEngine, ReportedLatencyIsTheDelayOfTheCaptureBeingHeard)
{
    for (double host : { 44100.0, 48000.0, 96000.0 })
        for (double made : { 44100.0, 48000.0, 96000.0 })
        {
            std::atomic<int> deaths { 0 };
            CaptureEngine engine;
            engine.prepare (host, 128);
            engine.setPendingCapture (countedCapture (deaths, 1.0, host, made));
            run (engine, std::vector<float> (8192, 0.0f), 128); // past the crossfade

            const int latency = engine.latency.load();
            EXPECT_EQ (latency, resamplerLatency (host, made)) << host << " " << made;
            EXPECT_EQ (latency == 0, made == host);

            const int n = (int) (host * 0.1);
            const auto x = sine (n, 470.0, host);
            const auto y = run (engine, x, 128);
            double worst = 0.0, shifted = 0.0;
            for (int i = latency + 400; i < n; ++i)
            {
                worst = std::max (worst, (double) std::abs (y[(size_t) i] - x[(size_t) (i - latency)]));
                shifted = std::max (shifted, (double) std::abs (y[(size_t) i] - x[(size_t) (i - latency - 1)]));
            }
            EXPECT_LT (worst, 2e-3) << host << " " << made;
            EXPECT_GT (shifted, 5.0 * worst) << host << " " << made;
        }
}

// Captures of different delays crossfade in step: both are delayed to the longer delay
// while the fade runs, so a sine comes through whole (no comb), and afterwards the
// figure settles at the new capture's own delay.
TEST (CaptureEngine, CrossfadeBetweenCapturesOfDifferentDelaysLinesUp)
{
    const double host = 48000.0;
    const double pairs[][2] = { { 48000.0, 44100.0 }, { 44100.0, 48000.0 }, { 44100.0, 96000.0 }, { 96000.0, 44100.0 } };
    for (const auto& pair : pairs)
    {
        std::atomic<int> deaths { 0 };
        CaptureEngine engine;
        engine.prepare (host, 64);
        engine.setPendingCapture (countedCapture (deaths, 1.0, host, pair[0]));

        const int total = 141 * 64;
        const auto x = sine (total, 470.0, host);
        std::vector<float> y (x);
        std::vector<int> latencies ((size_t) total);
        const int swapAt = 4096;
        for (int start = 0; start < total; start += 64)
        {
            if (start == swapAt)
                engine.setPendingCapture (countedCapture (deaths, 1.0, host, pair[1]));
            engine.process (y.data() + start, 64, 0.0f, std::nullopt);
            std::fill (latencies.begin() + start, latencies.begin() + start + 64, engine.latency.load());
        }

        // From once the new capture's kernels are filled to past the end of the fade.
        double worst = 0.0;
        for (int i = swapAt + 300; i < total; ++i)
            worst = std::max (worst, (double) std::abs (y[(size_t) i] - x[(size_t) (i - latencies[(size_t) i])]));
        EXPECT_LT (worst, 3e-3) << pair[0] << " to " << pair[1];
        EXPECT_EQ (latencies[(size_t) swapAt + 64], std::max (resamplerLatency (host, pair[0]), resamplerLatency (host, pair[1])));
        EXPECT_EQ (latencies.back(), resamplerLatency (host, pair[1]));
        engine.freeRetiredCapture();
    }
}

TEST (CaptureEngine, ResampledIdentityCaptureIsTheInputDelayedByTheLatency)
{
    for (double rate : { 44100.0, 96000.0, 192000.0 })
    {
        CaptureEngine engine;
        engine.prepare (rate, 128);
        auto capture = identityFromFile (rate);
        ASSERT_TRUE (capture->resample);
        engine.setPendingCapture (std::move (capture));

        const int n = (int) (rate * 0.25);
        const auto x = sine (n, 220.0, rate);
        run (engine, std::vector<float> (4096, 0.0f), 128); // past the crossfade from the empty engine
        const int latency = engine.latency.load();
        EXPECT_EQ (latency, resamplerLatency (rate, 48000.0));

        const auto y = run (engine, x, 128);
        for (int i = 0; i < latency; ++i)
            ASSERT_LT (std::abs (y[(size_t) i]), 1e-3f) << i; // only the kernel's far tails reach back this far
        double worst = 0.0;
        for (int i = latency + 200; i < n; ++i)
            worst = std::max (worst, (double) std::abs (y[(size_t) i] - x[(size_t) (i - latency)]));
        EXPECT_LT (worst, 2e-3) << rate;
        // One sample off would be ten times worse at this frequency.
        double shifted = 0.0;
        for (int i = latency + 200; i < n; ++i)
            shifted = std::max (shifted, (double) std::abs (y[(size_t) i] - x[(size_t) (i - latency - 1)]));
        EXPECT_GT (shifted, 5.0 * worst);
    }
}

TEST (CaptureEngine, CrossfadeIsLinearOver30msWhateverTheBlockSize)
{
    std::vector<std::vector<float>> outputs;
    for (int block : { 1, 64, 512 })
    {
        std::atomic<int> deaths { 0 };
        CaptureEngine engine;
        engine.prepare (48000.0, 512);
        engine.setPendingCapture (countedCapture (deaths, 1.0));
        run (engine, std::vector<float> (2048, 0.0f), block);
        engine.setPendingCapture (countedCapture (deaths, 3.0));
        outputs.push_back (run (engine, std::vector<float> (3000, 1.0f), block));
    }

    EXPECT_EQ (outputs[0], outputs[1]);
    EXPECT_EQ (outputs[0], outputs[2]);

    const auto& y = outputs[0];
    EXPECT_FLOAT_EQ (y[0], 1.0f); // the first sample is wholly the previous capture
    for (int i = 0; i < 1440; ++i)
        ASSERT_NEAR (y[(size_t) i], 1.0f + 2.0f * (float) i / 1440.0f, 2e-3f) << i;
    for (int i = 1442; i < 3000; ++i)
        ASSERT_FLOAT_EQ (y[(size_t) i], 3.0f) << i;
}

TEST (CaptureEngine, EveryCaptureIsDeletedExactlyOnce)
{
    std::atomic<int> deaths { 0 };
    int made = 0;
    auto make = [&] (double hostRate = 48000.0) { ++made; return countedCapture (deaths, 1.0, hostRate, hostRate); };
    const std::vector<float> block (256, 0.1f);
    {
        CaptureEngine engine;
        engine.prepare (48000.0, 256);

        engine.setPendingCapture (make());
        engine.setPendingCapture (make()); // replaces the first before it was taken
        EXPECT_EQ (deaths.load(), 1);
        run (engine, block, 256);

        engine.setPendingCapture (make());
        run (engine, block, 256);          // waits: the crossfade still runs
        engine.setPendingCapture (make()); // replaces the waiting one
        EXPECT_EQ (deaths.load(), 2);
        run (engine, std::vector<float> (4096, 0.1f), 256);

        // The one faded out waits in the retired pointer until the message thread frees it;
        // meanwhile a newer hand-over is not taken.
        engine.setPendingCapture (nullptr);
        run (engine, std::vector<float> (4096, 0.1f), 256);
        EXPECT_EQ (deaths.load(), 2);
        engine.freeRetiredCapture();
        EXPECT_EQ (deaths.load(), 3);
        run (engine, std::vector<float> (4096, 0.1f), 256);
        engine.freeRetiredCapture();
        EXPECT_EQ (deaths.load(), 4);

        // Built for another rate: parked and retired without ever running.
        engine.setPendingCapture (make (44100.0));
        run (engine, block, 256);
        run (engine, block, 256);
        engine.freeRetiredCapture();
        EXPECT_EQ (deaths.load(), 5);

        // A rate change deletes the running capture on the set-up thread.
        engine.setPendingCapture (make());
        run (engine, std::vector<float> (4096, 0.1f), 256);
        engine.prepare (96000.0, 256);
        EXPECT_EQ (deaths.load(), 6);

        // Destruction takes whatever is left: active, spare, retired and pending.
        engine.setPendingCapture (make (96000.0));
        run (engine, std::vector<float> (4096, 0.1f), 256);
        engine.setPendingCapture (make (96000.0));
        run (engine, std::vector<float> (256, 0.1f), 256);
        engine.setPendingCapture (make (96000.0));
    }
    EXPECT_EQ (deaths.load(), made);
}

TEST (CaptureEngine, AudioThreadNeitherAllocatesNorFreesThroughHandOvers)
{
    if (! vorn::test::allocationCountingAvailable())
        GTEST_SKIP();

    std::atomic<int> deaths { 0 };
    CaptureEngine engine;
    engine.prepare (48000.0, 512);
    std::vector<float> buffer (512, 0.25f);

    auto processBlocks = [&] (int count)
    {
        vorn::test::AllocationScope scope;
        for (int i = 0; i < count; ++i)
            engine.process (buffer.data(), 512, 3.0f, -18.0f);
        EXPECT_EQ (scope.allocations(), 0);
        EXPECT_EQ (scope.frees(), 0);
    };

    engine.setPendingCapture (countedCapture (deaths));
    processBlocks (8); // take-over and crossfade from pass-through
    engine.setPendingCapture (countedCapture (deaths, 0.5, 48000.0, 44100.0));
    processBlocks (8); // hand-back, take-over of a resampled capture, crossfade
    engine.freeRetiredCapture();
    engine.setPendingCapture (nullptr);
    processBlocks (8); // hand-back and fade to pass-through
    {
        vorn::test::AllocationScope scope;
        engine.reset();
        EXPECT_EQ (scope.allocations() + scope.frees(), 0);
    }
    EXPECT_EQ (deaths.load(), 1); // the resampled one waits in the retired pointer
}

TEST (CaptureEngine, GainsAreBoundedAndNothingNonFiniteComesOut)
{
    std::atomic<int> deaths { 0 };

    // Normalisation: -30 dB capture to -18 dB is 10^(12/20); absurd loudness values stay bounded.
    const struct { double loudness; float gain; } cases[] = {
        { -30.0, std::pow (10.0f, 0.6f) },
        { -1.0e300, std::pow (10.0f, CaptureEngine::kMaxNormaliseGainDb / 20.0f) },
        { 1.0e300, std::pow (10.0f, -CaptureEngine::kMaxNormaliseGainDb / 20.0f) },
        { std::numeric_limits<double>::quiet_NaN(), 1.0f },
    };
    for (const auto& c : cases)
    {
        CaptureEngine engine;
        engine.prepare (48000.0, 64);
        engine.setPendingCapture (countedCapture (deaths, 1.0, 48000.0, 48000.0, c.loudness));
        run (engine, std::vector<float> (4096, 0.0f), 64, 0.0f, -18.0f);
        const auto y = run (engine, std::vector<float> (64, 0.01f), 64, 0.0f, -18.0f);
        EXPECT_NEAR (y.back() / 0.01f, c.gain, c.gain * 1e-4f) << c.loudness;
    }

    // A finite but huge model output is not allowed to overflow after the gain.
    CaptureEngine engine;
    engine.prepare (48000.0, 64);
    engine.setPendingCapture (countedCapture (deaths, 1.0e37, 48000.0, 48000.0, -60.0));
    run (engine, std::vector<float> (4096, 0.0f), 64, 0.0f, -18.0f);
    const auto y = run (engine, std::vector<float> (64, 1.0f), 64, 0.0f, -18.0f);
    for (float v : y)
        ASSERT_TRUE (std::isfinite (v));
}

TEST (CaptureEngine, CalibrationFollowsTheSharedSettings)
{
    settingsFolder();
    std::atomic<int> deaths { 0 };
    auto capture = countedCapture (deaths);
    capture->inputLevelDbu = 4.0;
    CaptureInfo info = *capture;

    CaptureEngine engine;
    engine.prepare (48000.0, 64);
    engine.setPendingCapture (std::move (capture));
    run (engine, std::vector<float> (4096, 0.0f), 64);

    SharedSettings::setInterfaceDbu (12.0);
    SharedSettings::setCalibrateInput (true);
    EXPECT_FLOAT_EQ (getCalibrationOffsetDb (info), 8.0f);
    run (engine, std::vector<float> (64, 0.1f), 64); // ramps to the new gain over one block
    auto y = run (engine, std::vector<float> (64, 0.1f), 64);
    EXPECT_NEAR (y.back(), 0.1f * std::pow (10.0f, 0.4f), 1e-5f);

    info.inputLevelDbu = -1.0e300; // a recorded level from nowhere is bounded too
    EXPECT_FLOAT_EQ (getCalibrationOffsetDb (info), kMaxCalibrationOffsetDb);

    SharedSettings::setCalibrateInput (false);
    EXPECT_FLOAT_EQ (getCalibrationOffsetDb (info), 0.0f);
    run (engine, std::vector<float> (64, 0.1f), 64);
    y = run (engine, std::vector<float> (64, 0.1f), 64);
    EXPECT_NEAR (y.back(), 0.1f, 1e-6f);
}
