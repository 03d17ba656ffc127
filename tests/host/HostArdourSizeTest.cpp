#include "HostFixture.h"
#include "HostWindow.h"

#include <gtest/gtest.h>

// Ardour takes the size a view reports as its window's smallest size and never asks for the
// size constraints: there the view reports its smallest size, so that the player can shrink
// the window down to the limits (Ardour opens the window at the size the view asks for with
// resizeView when it is attached). The plug-in knows its host by the host program's file
// name, which for this test contains "ardour".

using namespace vorn::host;

TEST (HostEditorInArdour, ReportsItsSmallestSize)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    ASSERT_TRUE (juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFileName().containsIgnoreCase ("ardour"));

    auto plugin = instantiate (48000.0, 256);
    ASSERT_NE (plugin, nullptr);
    HostWindow host (*plugin);
    ASSERT_NE (host.editor, nullptr);
    EXPECT_EQ (host.reportedSize, juce::Rectangle<int> (708, 468));
}
