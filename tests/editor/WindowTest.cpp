#include "EditorTestUtil.h"
#include "WindowManagerAtoms.h"

#include "core/ZephraneProcessor.h"
#include "editor/EditorSettings.h"
#include "editor/Palette.h"
#include "editor/ZephraneEditor.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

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

TEST_F (Window, PressesInsideAnOpenTextEditorKeepItOpen)
{
    ZephraneEditor editor (processor);
    editor.setSize (1180, 780);
    editor.addToDesktop (0);
    editor.setVisible (true);
    pumpMessages (100);
    auto* peer = editor.getPeer();
    ASSERT_NE (peer, nullptr);

    auto& slider = editor.view.inputKnob.slider;
    juce::Label* valueBox = nullptr;
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            valueBox = label;
    ASSERT_NE (valueBox, nullptr);

    const auto press = [&] (juce::Component& target)
    {
        const auto at = peer->getComponent().getLocalPoint (&target, target.getLocalBounds().getCentre()).toFloat();
        const auto t = juce::Time::getMillisecondCounter();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at,
                                juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure, 0.0f, t);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys(),
                                juce::MouseInputSource::defaultPressure, 0.0f, t + 10);
        pumpMessages (20);
    };

    valueBox->showEditor();
    pumpMessages (20);
    auto* textEditor = valueBox->getCurrentTextEditor();
    ASSERT_NE (textEditor, nullptr);
    press (*textEditor);
    EXPECT_TRUE (valueBox->isBeingEdited()) << "a press inside the value box leaves it open for typing";

    // A press anywhere else still takes the keyboard focus for the preset keys (once the
    // window itself has the display's focus).
    for (int i = 0; i < 50 && ! peer->isFocused(); ++i)
    {
        peer->grabFocus();
        pumpMessages (10);
    }
    press (editor.view.chainView);
    EXPECT_TRUE (editor.view.hasKeyboardFocus (false));
    EXPECT_FALSE (valueBox->isBeingEdited());

    editor.removeFromDesktop();
}
