// The capture panel refreshing and painting while the host restores a saved state on its
// own thread. Run in the ThreadSanitizer tree: the panel reads the capture slot only
// through its locked getters, one copy per tick or paint.

#include "PanelTestUtil.h"

#include "core/ChainLayout.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace zephrane;

TEST (PanelThreads, CapturePanelRefreshesWhileAStateIsRestoredOnAnotherThread)
{
    vorn::capturetest::TempFolder folder;
    vorn::test::PanelFixture f;
    auto& slot = f.processor.capture;

    const auto metadata = nlohmann::json { { "name", "Restored Rig" }, { "input_level_dbu", 6.0 } };
    slot.requestLoad (vorn::capturetest::writeCapture (folder.file ("Rig.nam"), vorn::capturetest::gainCaptureJson (0.5f, 48000.0, metadata)));
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while (slot.isLoading() && juce::Time::getMillisecondCounter() < deadline)
    {
        slot.poll();
        juce::Thread::sleep (5);
    }
    ASSERT_TRUE (slot.getCurrentInfo().has_value());

    juce::MemoryBlock withCapture, without;
    f.processor.getStateInformation (withCapture);
    slot.clear();
    f.processor.getStateInformation (without);

    f.host->showBlock (BlockTypes::nam);
    auto& panel = f.panel (BlockTypes::nam);
    juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);

    std::atomic<bool> finished { false };
    std::thread stateThread ([&]
    {
        for (int i = 0; i < 12; ++i)
        {
            const auto& state = i % 2 == 0 ? withCapture : without;
            f.processor.setStateInformation (state.getData(), (int) state.getSize());
        }
        finished = true;
    });

    int ticks = 0;
    while (! finished.load() || ticks < 4)
    {
        f.host->tick();
        juce::Graphics g (image);
        panel.paintEntireComponent (g, false);
        ++ticks;
    }
    stateThread.join();

    f.host->tick();
    EXPECT_FALSE (slot.getCurrentInfo().has_value()) << "the last state restored has no capture";
}
