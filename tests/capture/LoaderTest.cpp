#include "CaptureTestUtil.h"

#include "capture/Loader.h"

using namespace vorn::capturetest;

namespace
{
std::optional<tolnam::LoadResult> waitForResult (tolnam::Loader& loader)
{
    for (int i = 0; i < 4000 && loader.isBusy(); ++i)
        juce::Thread::sleep (5);
    EXPECT_FALSE (loader.isBusy());
    return loader.takeResult();
}
} // namespace

TEST (Loader, NewestRequestWinsAndOlderResultsAreNeverDelivered)
{
    TempFolder temp;
    const auto good = writeCapture (temp.file ("good.nam"), gainCaptureJson (0.5f));
    const auto missing = temp.file ("missing.nam");

    tolnam::Loader loader;
    EXPECT_EQ (loader.getThreadName(), "NAM capture loader");

    loader.submit (missing.getFullPathName(), 48000.0);
    loader.submit (good.getFullPathName(), 44100.0);
    auto result = waitForResult (loader);
    ASSERT_TRUE (result.has_value());
    ASSERT_NE (result->capture, nullptr) << result->error;
    EXPECT_TRUE (result->error.isEmpty());
    EXPECT_DOUBLE_EQ (result->capture->hostRate, 44100.0);
    EXPECT_FALSE (loader.takeResult().has_value());

    // A failure is a result too.
    loader.submit (missing.getFullPathName(), 48000.0);
    result = waitForResult (loader);
    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (result->capture, nullptr);
    EXPECT_EQ (result->error, "File not found");

    // A result nobody took is dropped by the next request.
    loader.submit (good.getFullPathName(), 48000.0);
    for (int i = 0; i < 4000 && loader.isBusy(); ++i)
        juce::Thread::sleep (5);
    loader.submit (missing.getFullPathName(), 48000.0);
    result = loader.takeResult();
    EXPECT_TRUE (! result.has_value() || result->capture == nullptr);

    // Rebuilds from text reuse the known loudness instead of measuring.
    loader.submitRebuild (good.loadFileAsString(), good.getFullPathName(), 96000.0, -31.5);
    result = waitForResult (loader);
    ASSERT_TRUE (result.has_value());
    ASSERT_NE (result->capture, nullptr) << result->error;
    EXPECT_DOUBLE_EQ (result->capture->loudness, -31.5);
    EXPECT_DOUBLE_EQ (result->capture->hostRate, 96000.0);

    // Destroyed with a request still waiting: it is dropped, nothing leaks (the asan tree checks).
    loader.submit (good.getFullPathName(), 48000.0);
}
