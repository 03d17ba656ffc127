// The rig visual reading the wave feed while an audio thread fills it. Run in the
// ThreadSanitizer tree: the reader may touch only the column counter (acquire) and the
// columns below it, never the writer's running peaks or its sample counter.

#include "EditorTestUtil.h"
#include "RigVisualFeed.h"

#include "editor/Palette.h"
#include "editor/RigVisual.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace zephrane;

TEST (RigVisualThreads, FramesRunWhileTheAudioThreadFillsTheFeed)
{
    // Fewer columns than the ring holds: a slot reused while it is copied is a tear the
    // picture accepts for one frame, not something to pin here.
    constexpr int columns = 1800;
    WaveFeed feed;
    feed.prepare (48000.0);
    RigVisual visual (feed);
    visual.setBounds (0, 0, 778, 440);
    visual.centreY = 218.0f;
    visual.setStyle (1, ampColour (1));

    std::atomic<bool> finished { false };
    std::thread audio ([&]
    {
        vorn::test::BassLine bass;
        for (int c = 0; c < columns; ++c)
        {
            bass.fill (feed, 400);
            if (c % 8 == 0)
                std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
        finished = true;
    });

    juce::Image canvas (juce::Image::ARGB, 778, 440, true);
    double clock = 1.0;
    int frames = 0;
    while (! finished.load() || frames < 3)
    {
        visual.frame (clock += 1.0 / 60.0);
        ASSERT_LE (visual.consumed, (std::uint64_t) feed.columns.load (std::memory_order_acquire));
        ASSERT_LE (visual.readPosition, (double) visual.consumed);
        ASSERT_LE ((double) visual.consumed - visual.readPosition, 30.0);
        if (++frames % 4 == 0)
        {
            juce::Graphics g (canvas);
            visual.paintEntireComponent (g, false);
        }
    }
    audio.join();

    visual.frame (clock += 1.0 / 60.0);
    EXPECT_EQ (visual.consumed, (std::uint64_t) columns);
    EXPECT_GT (frames, 2);
}
