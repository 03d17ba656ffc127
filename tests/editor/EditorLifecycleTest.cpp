#include "EditorTestUtil.h"
#include "WindowManagerAtoms.h"

#include "core/ChainLayout.h"
#include "core/ZephraneProcessor.h"
#include "editor/ZephraneEditor.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

// The window opened, used and closed on screen, again and again, the way a host does it:
// closed with the tuner open and with a popup menu open, in the middle of a tile drag, and
// while chain changes are on their way from another thread. Built in the AddressSanitizer tree too, where a callback,
// a menu or a message that outlives the window fails.

using vorn::test::pumpMessages;

namespace
{
std::unique_ptr<ZephraneEditor> openOnScreen (ZephraneProcessor& processor)
{
    auto editor = std::make_unique<ZephraneEditor> (processor);
    editor->addToDesktop (0);
    editor->setVisible (true);
    pumpMessages (40);
    return editor;
}
} // namespace

TEST (EditorLifecycle, ClosesCleanlyWithTheTunerOrAMenuOpenAndReopens)
{
    ZephraneProcessor processor;
    processor.prepareToPlay (48000.0, 256);

    for (int round = 0; round < 4; ++round)
    {
        auto editor = openOnScreen (processor);
        ASSERT_NE (editor->getPeer(), nullptr);
        editor->setSize (round % 2 == 0 ? 944 : 1416, round % 2 == 0 ? 624 : 936);
        EXPECT_EQ (editor->view.getBounds(), juce::Rectangle<int> (0, 0, 1180, 780));

        if (round % 2 == 0)
        {
            editor->view.tunerButton.triggerClick();
            pumpMessages (80);
            EXPECT_TRUE (processor.tunerOpen.load());
            EXPECT_TRUE (editor->view.tunerOverlay.isVisible());
        }
        if (round >= 2)
        {
            // The selector takes the keyboard focus, as a click on it does.
            editor->view.presetBox.grabKeyboardFocus();
            editor->view.presetBox.showPopup();
            pumpMessages (80);
            EXPECT_TRUE (editor->view.presetBox.isPopupActive());
        }

        // A chain change reported from another thread that arrives after the window closed.
        auto chain = processor.getChain();
        if (findBlock (chain, BlockTypes::fuzz).lane < 0)
            moveBlock (chain, BlockTypes::fuzz, laneB, 0);
        else
            removeBlock (chain, BlockTypes::fuzz);
        std::thread ([&] { processor.setChain (chain); }).join();

        editor.reset();
        EXPECT_FALSE (processor.tunerOpen.load()) << round;
        EXPECT_FALSE (processor.hasOnChainChanged()) << round;
        pumpMessages (60);
    }

    // Closed with the tuner open, reopened: it starts closed and the output is not muted.
    auto editor = openOnScreen (processor);
    EXPECT_FALSE (editor->view.tunerButton.getToggleState());
    EXPECT_FALSE (editor->view.tunerOverlay.isVisible());
    EXPECT_FALSE (processor.tunerOpen.load());
}

TEST (EditorLifecycle, ClosingInTheMiddleOfATileDragLeavesNothingBehind)
{
    // A host's window outlives the editor it holds, as the VST3 wrapper's does.
    ZephraneProcessor processor;
    juce::Component hostWindow;
    auto editor = std::make_unique<ZephraneEditor> (processor);
    editor->setSize (1180, 780);
    hostWindow.setSize (1180, 780);
    hostWindow.addAndMakeVisible (*editor);
    hostWindow.addToDesktop (0);
    hostWindow.setVisible (true);
    pumpMessages (100);
    auto* peer = hostWindow.getPeer();
    ASSERT_NE (peer, nullptr);

    auto& strip = editor->view.chainView;
    const auto from = peer->getComponent().getLocalPoint (&strip, strip.tiles.front().bounds.getCentre());
    const auto time = juce::Time::currentTimeMillis();
    for (const auto& [at, down] : { std::pair { from, true }, std::pair { from + juce::Point<float> (0.0f, 20.0f), true },
                                    std::pair { from + juce::Point<float> (0.0f, 300.0f), true } })
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at,
                                down ? juce::ModifierKeys::leftButtonModifier : juce::ModifierKeys(),
                                juce::MouseInputSource::defaultPressure, 0.0f, time);
    ASSERT_TRUE (strip.dragging);

    editor.reset();
    pumpMessages (20);
    EXPECT_FALSE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey))) << "no Escape listener is left on the host's window";
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, from, juce::ModifierKeys(),
                            juce::MouseInputSource::defaultPressure, 0.0f, time + 100);
    hostWindow.removeFromDesktop();
}

TEST (EditorLifecycle, AWindowTheHostHidesNeitherAnimatesNorPaintsUntilItShowsAgain)
{
    // A host may hide its plug-in window by unmapping it and keep the view; the editor's
    // window, embedded in it, stays mapped but can't be seen. Nothing may be drawn for it then:
    // the band stands still and a repaint waits, and both go on once the host shows it again.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs an X display";

    struct PaintCounter : juce::Component
    {
        void paint (juce::Graphics&) override { ++paints; }
        int paints = 0;
    };

    const auto pumpUntil = [] (auto&& done)
    {
        for (int i = 0; i < 100 && ! done(); ++i)
            pumpMessages (20);
        return done();
    };

    ZephraneProcessor processor;
    juce::Component hostWindow;
    hostWindow.setOpaque (true);
    hostWindow.setSize (1180, 780);
    hostWindow.addToDesktop (0);
    hostWindow.setVisible (true);
    pumpMessages (100);
    ASSERT_NE (hostWindow.getPeer(), nullptr);

    ZephraneEditor editor (processor);
    PaintCounter counter;
    counter.setInterceptsMouseClicks (false, false);
    editor.addAndMakeVisible (counter);
    counter.setBounds (0, 0, 8, 8);
    editor.setVisible (true);
    editor.addToDesktop (0, hostWindow.getPeer()->getNativeHandle());
    const auto& band = editor.view.panelHost.rigVisual;
    ASSERT_TRUE (pumpUntil ([&] { return counter.paints > 0 && band.lastTimestamp > 0.0; })) << "shown, it paints and animates";

    hostWindow.setVisible (false);
    pumpMessages (400);   // the window learns it is hidden within a quarter of a second
    const auto stoodAt = band.lastTimestamp;
    const auto paints = counter.paints;
    editor.repaint();
    pumpMessages (600);
    EXPECT_EQ (band.lastTimestamp, stoodAt) << "hidden, the band stands still";
    EXPECT_EQ (counter.paints, paints) << "hidden, the repaint waits";

    hostWindow.setVisible (true);
    EXPECT_TRUE (pumpUntil ([&] { return counter.paints > paints; })) << "shown again, it paints";
    EXPECT_TRUE (pumpUntil ([&] { return band.lastTimestamp > stoodAt; })) << "shown again, the band moves";

    editor.removeFromDesktop();
    hostWindow.removeFromDesktop();
}
