#include "EditorTestUtil.h"
#include "OnScreen.h"

#include "core/ChainLayout.h"
#include "core/Parameters.h"
#include "core/ZephraneProcessor.h"
#include "editor/EditorSettings.h"
#include "editor/Palette.h"
#include "editor/ZephraneEditor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <typeinfo>
#include <vector>

using namespace zephrane;
using vorn::test::pumpMessages;

namespace
{
juce::Rectangle<int> area (int w, int h) { return { 0, 0, w, h }; }

std::optional<juce::Rectangle<int>> primaryUserArea()
{
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->userArea;
    return std::nullopt;
}

void writeSettings (const juce::String& text)
{
    const auto f = EditorSettings::file();
    f.getParentDirectory().createDirectory();
    ASSERT_TRUE (f.replaceWithText (text));
}

juce::String scaleEntry (const juce::String& value)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"scale\" val=\"" + value + "\"/>\n</PROPERTIES>\n";
}

struct Window : ::testing::Test
{
    Window() { EditorSettings::file().deleteFile(); }
    ~Window() override { EditorSettings::file().deleteFile(); }

    ZephraneProcessor processor;
};
} // namespace

TEST (WindowScale, FollowsTheStoredValueOrTheDisplay)
{
    const struct { double stored; std::optional<juce::Rectangle<int>> userArea; int width, height; } table[] = {
        { 0.0, area (1920, 1040), 1180, 780 },
        { 0.0, area (1280, 680), 907, 600 },
        { 0.0, area (800, 560), 726, 480 },
        { 0.0, area (640, 400), 708, 468 },          // too small: the smallest window
        { 0.0, area (0, 0), 708, 468 },
        { 0.0, std::nullopt, 1180, 780 },            // no display
        { 2.0, area (800, 560), 1888, 1248 },        // stored: the display does not matter
        { 1.6, std::nullopt, 1888, 1248 },
        { 0.8474576473236084, area (1920, 1040), 1000, 661 },
        { 0.3, area (1920, 1040), 708, 468 },
        { -1.0, area (1280, 680), 907, 600 },        // nothing usable stored: the display rule
        { 0.0, area (3840, 2100), 1180, 780 },       // the display rule never goes past 1.0
    };
    for (const auto& row : table)
    {
        const double scale = EditorSettings::initialScale (row.stored, row.userArea);
        EXPECT_EQ ((int) (scale * 1180), row.width) << row.stored;
        EXPECT_EQ ((int) (scale * 780), row.height) << row.stored;
    }
    EXPECT_DOUBLE_EQ (EditorSettings::initialScale (0.0, area (1280, 680)), 600.0 / 780.0);
    EXPECT_DOUBLE_EQ (EditorSettings::initialScale (0.0, area (800, 560)), 480.0 / 780.0);
}

TEST_F (Window, OpensAtTheDisplaysScaleStoresNothingUntilResizedThenRemembers)
{
    const double expected = EditorSettings::initialScale (0.0, primaryUserArea());
    {
        ZephraneEditor editor (processor);
        EXPECT_EQ (editor.getWidth(), (int) (expected * 1180));
        EXPECT_EQ (editor.getHeight(), (int) (expected * 780));
        EXPECT_EQ (editor.view.getBounds(), juce::Rectangle<int> (0, 0, 1180, 780));
        ASSERT_NE (editor.settings, nullptr);
        EXPECT_FALSE (editor.settings->containsKey ("scale")) << "construction stores nothing";

        EXPECT_TRUE (editor.isResizable());
        auto* constrainer = editor.getConstrainer();
        ASSERT_NE (constrainer, nullptr);
        EXPECT_EQ (constrainer->getMinimumWidth(), 708);
        EXPECT_EQ (constrainer->getMinimumHeight(), 468);
        EXPECT_EQ (constrainer->getMaximumWidth(), 1888);
        EXPECT_EQ (constrainer->getMaximumHeight(), 1248);
        EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 1180.0 / 780.0);

        editor.setSize (1000, 661);
        EXPECT_EQ (editor.settings->getDoubleValue ("scale"), 0.8474576473236084);
        EXPECT_EQ (editor.view.getBounds(), juce::Rectangle<int> (0, 0, 1180, 780));
        EXPECT_TRUE (editor.view.getTransform() == juce::AffineTransform::scale (1000.0f / 1180.0f));
        EXPECT_EQ (editor.getLocalArea (&editor.view, editor.view.getLocalBounds()).getWidth(), 1000);

        editor.setSize (944, 624);
        EXPECT_EQ (editor.settings->getDoubleValue ("scale"), 0.800000011920929);
    }
    EXPECT_TRUE (EditorSettings::file().existsAsFile()) << "pending changes are written when the window closes";

    ZephraneEditor reopened (processor);
    EXPECT_EQ (reopened.getWidth(), 944);
    EXPECT_EQ (reopened.getHeight(), 624);
}

TEST_F (Window, ReopensAtTheSizeItWasLeftAt)
{
    // Widths whose single-precision scale lies a hair below them, and plain ones.
    for (const int width : { 713, 944, 1059, 1299, 1887, 708, 1888 })
    {
        const int height = juce::roundToInt (width * 780.0 / 1180.0);
        {
            ZephraneEditor editor (processor);
            editor.setSize (width, height);
        }
        for (int reopen = 0; reopen < 3; ++reopen)
        {
            ZephraneEditor editor (processor);
            EXPECT_EQ (editor.getWidth(), width) << reopen;
            EXPECT_EQ (editor.getHeight(), height) << width;
        }
    }
}

TEST_F (Window, StoredValuesOutsideTheRangeAndDamagedFiles)
{
    const double display = EditorSettings::initialScale (0.0, primaryUserArea());
    const struct { juce::String file; double scale; } table[] = {
        { scaleEntry ("2.0"), 1.6 },
        { scaleEntry ("0.1"), 0.6 },
        { scaleEntry ("1.25"), 1.25 },
        { scaleEntry ("-1"), display },
        { scaleEntry ("0"), display },
        { scaleEntry ("nan"), display },
        { scaleEntry ("inf"), display },
        { scaleEntry ("much"), display },
        { "<PROPERTIES><VALUE name=\"scale\" val=\"1.2\"/>", display },          // cut short
        { scaleEntry ("1.2").replace ("PROPERTIES", "SETTINGS"), display },
        { "PROP\x7f\x7f\x7f\x7f", display },                                      // JUCE's binary form
        { "<!DOCTYPE p [<!ENTITY e SYSTEM \"/etc/hostname\">]>" + scaleEntry ("1.2").fromFirstOccurrenceOf ("\n", false, false),
          display },
    };
    for (const auto& row : table)
    {
        writeSettings (row.file);
        ZephraneEditor editor (processor);
        EXPECT_EQ (editor.getWidth(), (int) (row.scale * 1180)) << row.file;
        EXPECT_EQ (editor.getHeight(), (int) (row.scale * 780)) << row.file;
    }

    // Bytes that are not UTF-8: read as no settings, and replaced by the next resize.
    {
        const auto f = EditorSettings::file();
        const char damaged[] = "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"sc\xbb" "ale\" val=\"1.2\"/></PROPERTIES>";
        ASSERT_TRUE (f.replaceWithData (damaged, sizeof (damaged) - 1));
        ZephraneEditor editor (processor);
        EXPECT_EQ (editor.getWidth(), (int) (display * 1180));
        editor.setSize (1180, 780);
    }
    ZephraneEditor reopened (processor);
    EXPECT_EQ (reopened.getWidth(), 1180);
}

TEST_F (Window, AnySizeShowsTheWholeViewCentredAndOnlyZoomsWithinTheLimitsAreKept)
{
    ZephraneEditor editor (processor);
    editor.setSize (1000, 661);
    ASSERT_EQ (editor.settings->getDoubleValue ("scale"), 0.8474576473236084);

    // Sizes a host imposes (JUCE's VST3 wrapper passes them on without the limits).
    const struct { int w, h; double kept; } table[] = {
        { 1800, 966, 966.5 / 780.0 },   // wider than the design: bands left and right
        { 1180, 1200, 1.0 },            // taller: bands above and below
        { 885, 619, 0.75 },
        { 600, 430, 0.75 },             // below the limits: shown, not kept
        { 2400, 1600, 0.75 },           // above them
        { 0, 780, 0.75 },               // nothing to show
        { 1180, 0, 0.75 },
        { 944, 624, 0.8 },              // the design's own shape, after all that
    };
    for (const auto& row : table)
    {
        editor.setSize (row.w, row.h);
        EXPECT_NEAR (editor.settings->getDoubleValue ("scale"), row.kept, 1.0e-6) << row.w << "x" << row.h;
        EXPECT_EQ (editor.view.getBounds(), juce::Rectangle<int> (0, 0, 1180, 780));
        if (row.w == 0 || row.h == 0)
            continue;

        const auto shown = editor.getLocalArea (&editor.view, editor.view.getLocalBounds().toFloat());
        const float zoom = juce::jmin ((float) row.w / 1180.0f, ((float) row.h + 0.5f) / 780.0f);
        EXPECT_NEAR (shown.getWidth(), 1180.0f * zoom, 0.01f) << row.w << "x" << row.h;
        EXPECT_NEAR (shown.getX(), (float) row.w - shown.getRight(), 1.0f) << "centred across, " << row.w << "x" << row.h;
        EXPECT_NEAR (shown.getY(), (float) row.h - shown.getBottom(), 1.0f) << "centred down, " << row.w << "x" << row.h;
        EXPECT_GE (shown.getX(), 0.0f);
        EXPECT_GE (shown.getY(), 0.0f);
        EXPECT_LE (shown.getBottom(), (float) row.h + 0.5f) << "nothing cut off at the bottom";
    }

    // The bands around the view are the window's background, not the host's black.
    editor.setSize (1800, 966);
    const auto wide = vorn::test::renderOver (editor, juce::Colours::black);
    for (const auto& at : { juce::Point<int> (5, 480), juce::Point<int> (1795, 10), juce::Point<int> (1795, 480) })
        EXPECT_TRUE (vorn::test::near (wide.getPixelAt (at.x, at.y), Palette::background)) << at.toString();
    editor.setSize (1180, 1200);
    const auto tall = vorn::test::renderOver (editor, juce::Colours::black);
    for (const auto& at : { juce::Point<int> (590, 5), juce::Point<int> (590, 1195) })
        EXPECT_TRUE (vorn::test::near (tall.getPixelAt (at.x, at.y), Palette::background)) << at.toString();
    vorn::test::saveScreenshot (wide.rescaled (900, 483), "window_host_size_1800x966");
}

TEST_F (Window, PressesInsideAnOpenTextEditorKeepItOpen)
{
    ZephraneEditor editor (processor);
    editor.setSize (1180, 780);
    vorn::test::OnScreen screen (editor);
    ASSERT_NE (screen.peer, nullptr);

    auto* valueBox = editor.view.inputKnob.valueBox();
    ASSERT_NE (valueBox, nullptr);

    valueBox->showEditor();
    pumpMessages (20);
    auto* textEditor = valueBox->getCurrentTextEditor();
    ASSERT_NE (textEditor, nullptr);
    screen.click (*textEditor);
    EXPECT_TRUE (valueBox->isBeingEdited()) << "a press inside the value box leaves it open for typing";

    // A press anywhere else closes it and leaves the keys to the host.
    screen.click (editor.view.chainView);
    EXPECT_FALSE (valueBox->isBeingEdited());
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), nullptr);
}

namespace
{
float raw (ZephraneProcessor& p, const juce::String& id) { return p.apvts.getRawParameterValue (id)->load(); }

std::vector<float> allValues (ZephraneProcessor& p)
{
    std::vector<float> values;
    for (auto* parameter : p.getParameters())
        values.push_back (parameter->getValue());
    return values;
}

// The window on the display, at the design size, with the display's keyboard focus.
struct OnScreenWindow : Window
{
    OnScreenWindow() { editor.setSize (1180, 780); }

    ZephraneEditor editor { processor };
    vorn::test::OnScreen screen { editor };
    ZephraneView& view = editor.view;
};
} // namespace

TEST_F (OnScreenWindow, OnlyTheBoxesAndThePresetSelectorTakeTheKeysAndOnlyWhileInUse)
{
    ASSERT_TRUE (screen.hasKeyboard());

    // What can take the focus at all: the preset selector, and value boxes, which a press
    // opens without focusing.
    std::function<void (juce::Component&)> check = [&] (juce::Component& parent)
    {
        for (auto* c : parent.getChildren())
        {
            if (c->getWantsKeyboardFocus() && c != &view.presetBox)
            {
                auto* box = dynamic_cast<juce::Label*> (c);
                EXPECT_TRUE (box != nullptr && box->isEditable() && ! box->getMouseClickGrabsKeyboardFocus())
                    << typeid (*c).name() << " \"" << c->getName() << "\"";
            }
            check (*c);
        }
    };
    check (editor);

    // The power buttons take no focus, so Space and Return (a focused button's keys) toggle
    // nothing once they are clicked; neither do presses on the background and on a dial.
    auto& ampOn = *view.panelHost.onButtons[(size_t) BlockTypes::amp];
    screen.click (view.bypassButton);
    screen.click (ampOn);
    ASSERT_GT (raw (processor, ParamIDs::bypass), 0.5f);
    ASSERT_LT (raw (processor, ParamIDs::ampOn), 0.5f);
    screen.click (view.inputKnob.slider);
    screen.click (view, { 300, 40 });
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), nullptr);

    const auto before = allValues (processor);
    const int preset = processor.currentPreset.load();
    const auto chain = formatChainSpec (processor.getChain());
    for (const int key : { juce::KeyPress::spaceKey, juce::KeyPress::returnKey, juce::KeyPress::upKey,
                           juce::KeyPress::downKey, juce::KeyPress::leftKey, juce::KeyPress::rightKey })
        screen.key (juce::KeyPress (key));
    EXPECT_EQ (allValues (processor), before);
    EXPECT_EQ (processor.currentPreset.load(), preset);
    EXPECT_EQ (formatChainSpec (processor.getChain()), chain);
}

TEST_F (OnScreenWindow, ThePresetKeysActOnlyWhileTheSelectorHasTheFocus)
{
    ASSERT_TRUE (screen.hasKeyboard());
    processor.currentPreset.store (3);
    view.timerCallback();

    view.presetBox.grabKeyboardFocus();
    ASSERT_TRUE (view.presetBox.hasKeyboardFocus (false));
    screen.key (juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_EQ (processor.currentPreset.load(), 4);
    screen.key (juce::KeyPress (juce::KeyPress::spaceKey));
    screen.key (juce::KeyPress (juce::KeyPress::leftKey));
    EXPECT_EQ (processor.currentPreset.load(), 3);

    // A press elsewhere hands the keys back.
    screen.click (view, { 300, 40 });
    EXPECT_FALSE (view.presetBox.hasKeyboardFocus (true));
    screen.key (juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_EQ (processor.currentPreset.load(), 3);
}

TEST_F (OnScreenWindow, AClickOnAValueBoxTakesTheKeysWhateverHadTheFocusBefore)
{
    ASSERT_TRUE (screen.hasKeyboard());
    auto* box = view.outputKnob.valueBox();
    ASSERT_NE (box, nullptr);

    // The selector has the focus when the window loses the keyboard (a host takes it back
    // during a drag) ...
    view.presetBox.grabKeyboardFocus();
    screen.peer->handleFocusLoss();

    // ... then a click opens the box, and the window system reports the gain that the box's
    // grab caused only afterwards.
    screen.click (*box);
    ASSERT_TRUE (box->isBeingEdited());
    auto* text = box->getCurrentTextEditor();
    EXPECT_TRUE (text->hasKeyboardFocus (false));
    screen.peer->handleFocusGain();
    EXPECT_TRUE (text->hasKeyboardFocus (false)) << "the late report does not put the selector back";

    screen.type ("-6");
    screen.key (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_FALSE (box->isBeingEdited());
    EXPECT_NEAR (raw (processor, ParamIDs::outGain), -6.0f, 1.0e-3f);
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), nullptr) << "the closed box gives the keys back";

    // The box took the focus over from the selector: neither a report of the gain that comes
    // only now nor the host taking the keyboard and handing it back brings the selector back.
    screen.peer->handleFocusGain();
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), nullptr) << "a late report";
    screen.peer->handleFocusLoss();
    screen.peer->handleFocusGain();
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), nullptr) << "the keyboard handed back";
}

TEST_F (OnScreenWindow, ADoubleClickOnAValueBoxLeavesTheWholeValueToBeTypedOver)
{
    auto* box = view.outputKnob.valueBox();
    ASSERT_NE (box, nullptr);

    // The first click opens the box with its value selected; the second must not narrow the
    // selection to the word under the pointer, or the typed text replaces only part of it.
    screen.doubleClick (*box);
    ASSERT_TRUE (box->isBeingEdited());
    auto* text = box->getCurrentTextEditor();
    EXPECT_EQ (text->getHighlightedRegion(), juce::Range<int> (0, text->getTotalNumChars()));

    screen.type ("-3");
    screen.key (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_FALSE (box->isBeingEdited());
    EXPECT_NEAR (raw (processor, ParamIDs::outGain), -3.0f, 1.0e-3f);
}
