// The window driven through its peer, the way the display server's events arrive: a press
// goes to the component under the pointer and the drag stays with it wherever the pointer
// goes, clicks close together in time and place make a double-click, and keys go from the
// focused component up to the window.

#include "EditorTestUtil.h"
#include "ParameterTreeHost.h"
#include "WindowManagerAtoms.h"

#include "capture/SharedSettings.h"
#include "core/ChainLayout.h"
#include "core/Parameters.h"
#include "core/ZephraneProcessor.h"
#include "editor/EditorSettings.h"
#include "editor/Palette.h"
#include "editor/ZephraneEditor.h"

#include <gtest/gtest.h>

using namespace zephrane;
using vorn::test::pumpMessages;

namespace
{
struct OnDesktop : ::testing::Test
{
    OnDesktop()
    {
        EditorSettings::file().deleteFile();
        editor.view.stopTimer();   // the tests step it themselves
        editor.setSize (1180, 780);   // the view at scale 1: view and window points agree
        editor.addToDesktop (0);
        editor.setVisible (true);
        pumpMessages (100);
        peer = editor.getPeer();
    }

    ~OnDesktop() override
    {
        editor.removeFromDesktop();
        EditorSettings::file().deleteFile();
    }

    void pointer (juce::Point<float> at, bool buttonDown)
    {
        time += 20;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at,
                                buttonDown ? juce::ModifierKeys::leftButtonModifier : juce::ModifierKeys(),
                                juce::MouseInputSource::defaultPressure, 0.0f, time);
    }

    // A press, far enough in time from the last one not to make a double-click with it.
    void press (juce::Point<float> at)
    {
        time += 1000;
        pointer (at, false);
        pointer (at, true);
    }

    void release (juce::Point<float> at)
    {
        pointer (at, false);
        pumpMessages (10);
    }

    juce::Point<float> centreOf (juce::Component& c) const
    {
        return peer->getComponent().getLocalPoint (&c, c.getLocalBounds().getCentre()).toFloat();
    }

    juce::Point<float> tileCentre (int blockType) const
    {
        for (const auto& tile : editor.view.chainView.tiles)
            if (tile.blockType == blockType)
                return tile.bounds.getCentre() + editor.view.chainView.getPosition().toFloat();
        ADD_FAILURE() << "no tile for block " << blockType;
        return {};
    }

    ZephraneProcessor processor;
    ZephraneEditor editor { processor };
    juce::ComponentPeer* peer = nullptr;
    juce::int64 time = juce::Time::currentTimeMillis();
};
} // namespace

TEST_F (OnDesktop, ATileDragIsCalledOffOffTheStripOrByEscape)
{
    ASSERT_NE (peer, nullptr);
    auto& strip = editor.view.chainView;
    for (const auto& on : { ParamIDs::chorusOn, ParamIDs::reverbOn })   // their tiles' colour bars in full
        vorn::test::setParameter (processor, on, 1.0f);
    const auto chainBefore = formatChainSpec (processor.getChain());
    const auto stripArea = strip.getBounds().toFloat();
    const auto panel = editor.view.panelHost.getBounds().toFloat();

    struct Case
    {
        const char* what;
        int block;
        juce::Point<float> to;       // window points
        bool escape;
        const char* chain;           // after the release; nullptr: unchanged
    };
    const Case cases[] = {
        { "released over the panel's knobs", BlockTypes::chorus, { 560.0f, panel.getY() + 200.0f }, false, nullptr },
        { "released over the title bar", BlockTypes::reverb, { 200.0f, 30.0f }, false, nullptr },
        { "Tab and Escape, then released over lane b", BlockTypes::chorus, { 400.0f, stripArea.getY() + strip.rowB }, true, nullptr },
        { "dropped at the end of lane post", BlockTypes::gate, { stripArea.getRight() - 20.0f, stripArea.getY() + strip.rowA }, false,
          "pre=comp;a=grind;b=;post=amp,cab,eq,chorus,delay,reverb,gate" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const int selectedBefore = strip.getSelected();
        const auto childrenBefore = editor.view.getChildren();
        const auto from = tileCentre (c.block);
        press (from);
        pointer (from + juce::Point<float> (0.0f, 8.0f), true);   // past the 5 px that make it a drag
        pointer ((from + c.to) / 2.0f, true);
        pointer (c.to, true);
        ASSERT_TRUE (strip.dragging);

        if (! stripArea.contains (c.to))
        {
            // Off the strip no insertion bar shows, and the copy of the tile stays in sight.
            EXPECT_EQ (strip.drop.lane, -1);
            const juce::Component* copy = nullptr;
            for (auto* child : editor.view.getChildren())
                if (! childrenBefore.contains (child))
                    copy = child;
            ASSERT_NE (copy, nullptr);
            EXPECT_TRUE (copy->isVisible() && copy->getBounds().contains (c.to.toInt()));
            EXPECT_TRUE (copy->hasKeyboardFocus (false)) << "the window holds the keys while the drag can be called off";
            const auto shot = vorn::test::renderOver (editor, Palette::background);
            vorn::test::saveScreenshot (shot, "window_tile_drag_off_strip");
            const auto bar = copy->getPosition() + juce::Point<int> (40, 6);   // the copy's colour bar
            EXPECT_TRUE (vorn::test::near (shot.getPixelAt (bar.x, bar.y), blockColour (c.block), 60)) << bar.toString();
        }

        if (c.escape)
        {
            // Tab moves no focus into the editor (a value box would take the Escape).
            peer->handleKeyPress (juce::KeyPress (juce::KeyPress::tabKey));
            EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey)));
            EXPECT_FALSE (strip.dragging);
            pointer (c.to + juce::Point<float> (10.0f, 0.0f), true);
            EXPECT_FALSE (strip.dragging) << "the rest of the press is ignored";
        }

        release (c.to);
        EXPECT_FALSE (strip.dragging);
        EXPECT_EQ (formatChainSpec (processor.getChain()), c.chain != nullptr ? formatChainSpec (parseChainSpec (c.chain)) : chainBefore);
        EXPECT_EQ (strip.getSelected(), c.chain != nullptr ? c.block : selectedBefore);
        EXPECT_EQ (editor.view.getChildren(), childrenBefore) << "the copy is gone";
        EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), nullptr) << "and the keys are left to the host";
    }

    EXPECT_FALSE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey))) << "without a drag Escape goes to the host";
}

TEST_F (OnDesktop, InterfaceLevelDoubleClickResetsAndADragIsNotFought)
{
    ASSERT_NE (peer, nullptr);
    SharedSettings::setCalibrateInput (true);
    SharedSettings::setInterfaceDbu (20.0);
    auto& host = editor.view.panelHost;
    host.showBlock (BlockTypes::nam);
    host.tick();

    juce::Slider* level = nullptr;
    for (auto* part : host.contents[BlockTypes::nam]->parts)
        if (auto* slider = dynamic_cast<juce::Slider*> (part); slider != nullptr && slider->getSliderStyle() == juce::Slider::LinearBar)
            level = slider;
    ASSERT_NE (level, nullptr);
    ASSERT_TRUE (level->isEnabled());
    juce::Label* text = nullptr;
    for (auto* child : level->getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            text = label;
    ASSERT_NE (text, nullptr);
    const auto at = centreOf (*level);
    ASSERT_EQ (peer->getComponent().getComponentAt (at.toInt()), text) << "the text covers the bar";

    // The two clicks of a double-click: the first opens no editor, the second resets.
    press (at);
    release (at);
    EXPECT_FALSE (text->isBeingEdited());
    pointer (at, true);
    release (at);
    EXPECT_FALSE (text->isBeingEdited());
    EXPECT_EQ (level->getValue(), 12.0);
    EXPECT_EQ (SharedSettings::getInterfaceDbu(), 12.0);

    // Held on the bar, the refresh leaves the value where the pointer put it, even when
    // another instance writes a level meanwhile.
    press (at);
    pointer (at + juce::Point<float> (30.0f, 0.0f), true);
    const double dragged = level->getValue();
    EXPECT_EQ (SharedSettings::getInterfaceDbu(), dragged);
    EXPECT_EQ (std::fmod (dragged, 0.5), 0.0) << "a drag moves in half-decibel steps";
    SharedSettings::setInterfaceDbu (-4.0);
    host.tick();
    EXPECT_EQ (level->getValue(), dragged);
    release (at + juce::Point<float> (30.0f, 0.0f));
    host.tick();
    EXPECT_EQ (level->getValue(), -4.0);

    SharedSettings::setInterfaceDbu (12.0);
    SharedSettings::setCalibrateInput (false);
}
