/*
 * Tests the editor's controls against a parameter tree host: knob layout and its typing box, the
 * open box's colours, binding and double-click return, choice and bool pill rows, the power and
 * arrow buttons, and screenshots. Google Test builds the Controls fixture anew for each test, so
 * every test has its own host and look-and-feel, and any control that takes the look sets it back
 * to nullptr before it goes. Host-side effects are read through HostView, a parameter listener
 * that counts gestures and records normalised values. Clicks and updates from another thread only
 * land once the message loop is pumped, so checks follow pumpMessages.
 */
#include "EditorTestUtil.h"
#include "ParameterTreeHost.h"

#include "core/Parameters.h"
#include "editor/ArrowButton.h"
#include "editor/JuceShim.h"
#include "editor/Knob.h"
#include "editor/Palette.h"
#include "editor/Pills.h"
#include "editor/PowerButton.h"
#include "editor/ZephraneLook.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace zephrane;
using vorn::test::near;
using vorn::test::pumpMessages;
using vorn::test::renderOver;

namespace
{
// Records what a host would see of one parameter: gestures and values.
struct HostView final : juce::AudioProcessorParameter::Listener
{
    // Registers on construction and unregisters in the destructor, so a view must not outlive its
    // parameter.
    explicit HostView (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~HostView() override { parameter.removeListener (this); }

    // Each value change is appended in the parameter's normalised 0 to 1 range. Gesture starts and
    // ends are counted separately, so one complete gesture reads as 1 and 1.
    void parameterValueChanged (int, float value) override { values.push_back (value); }
    void parameterGestureChanged (int, bool starting) override { (starting ? begins : ends)++; }

    juce::AudioProcessorParameter& parameter;
    std::vector<float> values;
    int begins = 0, ends = 0;
};

// Gives the toggle state of each pill in button order, so a whole row can be compared at once.
std::vector<bool> lit (const Pills& row)
{
    std::vector<bool> states;
    for (auto* button : row.buttons)
        states.push_back (button->getToggleState());
    return states;
}

void click (juce::Button& button)
{
    button.triggerClick();   // delivered through the message queue, as a real click is
    // Gives the posted click, and the parameter updates it sets off, a chance to run before the
    // test reads the results.
    pumpMessages (20);
}

struct Controls : ::testing::Test
{
    vorn::test::ParameterTreeHost host;
    ZephraneLook look;
};
} // namespace

TEST_F (Controls, KnobLaysOutCaptionDialAndAValueBoxThatStaysInside)
{
    // Each case is a knob size and the slider bounds it must produce. The caption takes the top
    // min(h, 14) rows, so at 40 × 20 the slider starts at 14 and keeps 20 - 14 = 6 rows, and at
    // 300 × 10 it starts at 10 with no height.
    const struct { int w, h; juce::Rectangle<int> slider; } cases[] = {
        { 100, 180, { 0, 39, 100, 116 } },
        { 300, 180, { 75, 23, 150, 148 } },
        { 170, 150, { 25, 14, 120, 136 } },   // the drives' big knobs: the box ends at the knob's bottom
        { 150, 150, { 15, 14, 120, 136 } },
        { 96, 140, { 0, 21, 96, 112 } },      // Input and Output
        { 60, 40, { 15, 14, 30, 26 } },       // low: a 10 px dial, half the width wide
        { 40, 20, { 10, 14, 20, 6 } },        // lower than a box: what is left of it
        { 300, 10, { 75, 10, 150, 0 } },
    };
    for (const auto& c : cases)
    {
        // A new knob is built per case, so no layout carries over from the previous size.
        Knob knob (host.apvts, ParamIDs::gateThresh, "Threshold", blockColour (0));
        knob.setLookAndFeel (&look);
        knob.setBounds (0, 0, c.w, c.h);
        EXPECT_EQ (knob.label.getBounds(), juce::Rectangle<int> (0, 0, c.w, juce::jmin (c.h, 14))) << c.w << "x" << c.h;
        EXPECT_EQ (knob.slider.getBounds(), c.slider) << c.w << "x" << c.h;
        // The value box is as wide as the whole knob, not just the slider.
        EXPECT_EQ (knob.slider.getTextBoxWidth(), c.w);

        // The value box, closed and open for typing, lies inside the knob.
        ASSERT_NE (knob.valueBox(), nullptr);
        auto& box = *knob.valueBox();
        EXPECT_TRUE (knob.getLocalBounds().contains (knob.getLocalArea (&box, box.getLocalBounds())))
            << c.w << "x" << c.h << ": " << knob.getLocalArea (&box, box.getLocalBounds()).toString();
        // Opens the typing editor, whose bounds must also stay inside the knob. hideEditor(true)
        // then closes it and discards what was typed.
        box.showEditor();
        auto* editor = box.getCurrentTextEditor();
        ASSERT_NE (editor, nullptr);
        EXPECT_TRUE (knob.getLocalBounds().contains (knob.getLocalArea (editor, editor->getLocalBounds()))) << c.w << "x" << c.h;
        box.hideEditor (true);
        // The look is cleared before the knob is destroyed at the end of the iteration.
        knob.setLookAndFeel (nullptr);
    }
}

TEST_F (Controls, AnOpenValueBoxIsDrawnInThePalette)
{
    Knob knob (host.apvts, ParamIDs::grindDrive, "Drive", blockColour (6));
    knob.setLookAndFeel (&look);
    knob.setBounds (0, 0, 170, 150);
    ASSERT_NE (knob.valueBox(), nullptr);
    auto& box = *knob.valueBox();
    // The box's rectangle in the knob's coordinates, which are the rendered image's coordinates.
    const auto boxArea = knob.getLocalArea (&box, box.getLocalBounds());

    const auto closed = renderOver (knob, Palette::panel);
    // Two pixels inside the box's left edge, the closed knob shows the panel colour: nothing is
    // drawn for the box until it opens.
    EXPECT_TRUE (near (closed.getPixelAt (boxArea.getX() + 2, boxArea.getCentreY()), Palette::panel)) << "no box while closed";

    box.showEditor();
    auto* editor = box.getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    // The open editor takes its colours from the palette, with the knob's accent as the focused
    // outline.
    EXPECT_EQ (editor->findColour (juce::TextEditor::backgroundColourId), Palette::control);
    EXPECT_EQ (editor->findColour (juce::TextEditor::textColourId), Palette::text);
    EXPECT_EQ (editor->findColour (juce::TextEditor::outlineColourId), Palette::outline);
    EXPECT_EQ (editor->findColour (juce::TextEditor::focusedOutlineColourId), blockColour (6)) << "the knob's accent";
    EXPECT_EQ (editor->getJustificationType(), juce::Justification::centred);

    const auto open = renderOver (knob, Palette::panel);
    // Three pixels in lies the box's fill, and its left edge column is the outline.
    EXPECT_TRUE (near (open.getPixelAt (boxArea.getX() + 3, boxArea.getCentreY()), Palette::control))
        << "the box's inside, not JUCE's black: " << open.getPixelAt (boxArea.getX() + 3, boxArea.getCentreY()).toDisplayString (false);
    EXPECT_TRUE (near (open.getPixelAt (boxArea.getX(), boxArea.getCentreY()), Palette::outline)) << "its edge";
    box.hideEditor (true);
    knob.setLookAndFeel (nullptr);
}

TEST_F (Controls, KnobIsBoundAndReturnsToTheDefault)
{
    Knob knob (host.apvts, ParamIDs::ampBass, "Bass", ampColour (0));
    // The caption is shown in capitals and lets every click through to the slider.
    EXPECT_EQ (knob.label.getText(), "BASS");
    bool self = true, children = true;
    knob.label.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self || children);
    // A double-click returns the slider to 5.0, and the range ends at 10.
    EXPECT_TRUE (knob.slider.isDoubleClickReturnEnabled());
    EXPECT_DOUBLE_EQ (knob.slider.getDoubleClickReturnValue(), 5.0);
    EXPECT_DOUBLE_EQ (knob.slider.getMaximum(), 10.0);

    // Binding runs both ways: a host value reaches the slider, and a synchronous slider change
    // reaches the raw parameter value.
    host.set (ParamIDs::ampBass, 7.5f);
    EXPECT_NEAR (knob.slider.getValue(), 7.5, 1e-6);
    knob.slider.setValue (2.0, juce::sendNotificationSync);
    EXPECT_NEAR (host.apvts.getRawParameterValue (ParamIDs::ampBass)->load(), 2.0f, 1e-4f);

    // A knob on an id that does not exist gets no double-click return, yet its slider still holds
    // any value set on it.
    Knob unbound (host.apvts, "noSuchParameter", "Nothing", ampColour (0));
    EXPECT_FALSE (unbound.slider.isDoubleClickReturnEnabled());
    unbound.slider.setValue (3.0);
    EXPECT_DOUBLE_EQ (unbound.slider.getValue(), 3.0);
}

TEST_F (Controls, ChoiceRowClickIsOneGestureAndLightsOnlyTheChoice)
{
    Pills row (host.apvts, ParamIDs::compMode, blockColour (1), "Mode");
    ASSERT_EQ (row.choices, juce::StringArray ({ "VCA", "OPTO", "FET" }));
    ASSERT_EQ (row.buttons.size(), 3);
    EXPECT_FALSE (row.isBool);
    EXPECT_EQ (row.label, "Mode");
    // Before any click, the default choice, OPTO at index 1, is lit.
    EXPECT_EQ (lit (row), (std::vector<bool> { false, true, false })) << "the default, OPTO, from the start";
    EXPECT_EQ (row.buttons[2]->findColour (juce::TextButton::buttonOnColourId), blockColour (1));

    // The view attaches after setup, so it sees only the clicks below.
    HostView view (*host.apvts.getParameter (ParamIDs::compMode));
    click (*row.buttons[2]);
    EXPECT_EQ (view.begins, 1);
    EXPECT_EQ (view.ends, 1);
    ASSERT_EQ (view.values.size(), 1u);
    EXPECT_FLOAT_EQ (view.values[0], 1.0f);   // normalised: choice 2 of 0..2
    EXPECT_EQ (host.apvts.getRawParameterValue (ParamIDs::compMode)->load(), 2.0f);
    EXPECT_EQ (lit (row), (std::vector<bool> { false, false, true }));

    // Clicking the lit pill again changes nothing that a host could see as a new value.
    click (*row.buttons[2]);
    // Choice index 2 remains, and only FET stays lit.
    EXPECT_EQ (host.apvts.getRawParameterValue (ParamIDs::compMode)->load(), 2.0f);
    EXPECT_EQ (lit (row), (std::vector<bool> { false, false, true }));
}

TEST_F (Controls, BoolRowIsOneToggleThatFlipsItsParameter)
{
    Pills row (host.apvts, ParamIDs::warmBright, blockColour (7), "Bright");
    // A bool parameter gets a single toggle pill that carries the caption, with no separate label.
    ASSERT_EQ (row.buttons.size(), 1);
    EXPECT_TRUE (row.isBool);
    EXPECT_TRUE (row.label.isEmpty()) << "a bool row shows its caption on the pill only";
    EXPECT_EQ (row.buttons[0]->getButtonText(), "Bright");
    EXPECT_EQ (lit (row), (std::vector<bool> { false }));

    HostView view (*host.apvts.getParameter (ParamIDs::warmBright));
    // Each click flips the value between 0 and 1 and is its own gesture, so two clicks give two
    // begins and two ends.
    click (*row.buttons[0]);
    EXPECT_EQ (host.apvts.getRawParameterValue (ParamIDs::warmBright)->load(), 1.0f);
    EXPECT_EQ (lit (row), (std::vector<bool> { true }));
    click (*row.buttons[0]);
    EXPECT_EQ (host.apvts.getRawParameterValue (ParamIDs::warmBright)->load(), 0.0f);
    EXPECT_EQ (lit (row), (std::vector<bool> { false }));
    EXPECT_EQ (view.begins, 2);
    EXPECT_EQ (view.ends, 2);

    // With an empty caption the pill shows the parameter's own name, cut to at most 20 characters
    // by getName(20).
    Pills unnamed (host.apvts, ParamIDs::splitLowsOn, Palette::violet, {});
    ASSERT_EQ (unnamed.buttons.size(), 1);
    EXPECT_EQ (unnamed.buttons[0]->getButtonText(), host.apvts.getParameter (ParamIDs::splitLowsOn)->getName (20));
}

TEST_F (Controls, HostChangeFromAnotherThreadReachesThePillsThroughTheMessageLoop)
{
    Pills row (host.apvts, ParamIDs::reverbMode, blockColour (15), "Mode");
    ASSERT_EQ (row.buttons.size(), 4);
    const auto before = lit (row);

    // The value is set on a separate thread that is joined, so the change has happened before the
    // first check. The pills still show the old state because their update waits for the message
    // thread.
    std::thread automation ([&] { vorn::test::setParameter (host.apvts, ParamIDs::reverbMode, 3.0f); });
    automation.join();
    EXPECT_EQ (lit (row), before) << "nothing is touched off the message thread";

    // Pumping the loop delivers the update and lights the fourth and last mode.
    pumpMessages (30);
    EXPECT_EQ (lit (row), (std::vector<bool> { false, false, false, true }));
}

TEST_F (Controls, PillRowCentresOrShrinksItsPills)
{
    Pills row (host.apvts, ParamIDs::delayDivision, blockColour (14), "Division");
    const auto font = makeFont (11.5f, juce::Font::bold);
    int total = 5 * (row.buttons.size() - 1);
    juce::Array<int> natural;
    for (auto* b : row.buttons)
    {
        // A pill's natural width is its text width in this font plus 22, and at least 44. The
        // total also adds 5 px between neighbours.
        natural.add (juce::jmax ((int) shim::stringWidth (font, b->getButtonText()) + 22, 44));
        total += natural.getLast();
    }

    // Wide: natural widths, 5 px gaps, centred, below a 16 px caption strip.
    row.setBounds (0, 0, total + 100, 60);
    int x = 50;
    for (int i = 0; i < row.buttons.size(); ++i)
    {
        EXPECT_EQ (row.buttons[i]->getBounds(), juce::Rectangle<int> (x, 16 + (44 - 26) / 2, natural[i], 26)) << i;
        x += natural[i] + 5;
    }

    // Narrow: every pill and gap shrinks by the same factor and the row starts at 0.
    const int narrow = total / 2;
    row.setBounds (0, 0, narrow, 40);
    // At half the natural width the scale is 0.5, so each pill is natural × 0.5 truncated: 60
    // becomes 30. The start offset is half of what the truncation leaves, clipped at 0 and at most
    // 1 px.
    const double scale = (double) narrow / total;
    EXPECT_EQ (row.buttons[0]->getX(), juce::jmax ((narrow - (int) (total * scale)) / 2, 0));
    EXPECT_LE (row.buttons[0]->getX(), 1);
    for (int i = 0; i < row.buttons.size(); ++i)
        EXPECT_EQ (row.buttons[i]->getWidth(), (int) (natural[i] * scale)) << i;
    // The last pill still ends inside the row.
    EXPECT_LE (row.buttons.getLast()->getRight(), narrow);
}

TEST_F (Controls, PowerButtonShowsPoweredWhileNotBypassed)
{
    PowerButton power ("Bypass");
    power.setBounds (0, 0, 40, 40);
    auto tealPixels = [] (const juce::Image& image)
    {
        return vorn::test::countPixels (image, [] (juce::Colour c) { return near (c, Palette::teal, 20); });
    };

    // The toggle state means bypassed. At (8, 20) the face shows the outline colour while running
    // and the control colour when bypassed, and the teal count drops from above 20 to 0.
    const auto active = renderOver (power, Palette::background);
    EXPECT_TRUE (near (active.getPixelAt (8, 20), Palette::outline, 4)) << "lighter face while the plug-in runs";
    EXPECT_GT (tealPixels (active), 20);

    power.setToggleState (true, juce::dontSendNotification);
    const auto bypassed = renderOver (power, Palette::background);
    EXPECT_TRUE (near (bypassed.getPixelAt (8, 20), Palette::control, 4));
    EXPECT_EQ (tealPixels (bypassed), 0);

    // The bool picks the direction: true names the button Next and false names it Previous.
    ArrowButton next (true), previous (false);
    EXPECT_EQ (next.getName(), "Next");
    EXPECT_EQ (previous.getName(), "Previous");
}

// Screenshots of the controls as a panel shows them.
TEST_F (Controls, Screenshots)
{
    juce::Array<juce::Image> knobs;
    // The same eq80 knob at -12, 4.5 and 12, then at 6 while disabled. Each value is set on the
    // host before its knob is built, so the knob starts at that value.
    const struct { const char* id; float value; bool enabled; } shown[] = {
        { "eq80", -12.0f, true }, { "eq80", 4.5f, true }, { "eq80", 12.0f, true }, { "eq80", 6.0f, false },
    };
    for (const auto& k : shown)
    {
        host.set (k.id, k.value);
        Knob knob (host.apvts, k.id, "Low", blockColour (12));
        knob.setLookAndFeel (&look);
        knob.slider.getProperties().set ("bodyAlpha", 0.72);
        knob.setEnabled (k.enabled);
        knob.setBounds (0, 0, 96, 120);
        knobs.add (renderOver (knob, Palette::panel));
        knob.setLookAndFeel (nullptr);
    }
    vorn::test::saveScreenshot (vorn::test::stack (knobs, false, Palette::panel), "knob_values_and_disabled");

    juce::Array<juce::Image> rows;
    // Each row pairs a parameter id with a caption and the block index its accent colour comes
    // from.
    const struct { const char* id; const char* label; int block; } pillRows[] = {
        { "compMode", "Mode", 1 }, { "synthWave", "Wave", 3 }, { "synthOctave", "Octave", 3 },
        { "envMode", "Mode", 4 }, { "envDown", "DOWN", 4 }, { "grindGrunt", "Grunt", 6 },
        { "grindAttack", "Attack", 6 }, { "grindLoMidFreq", "Lo Mid", 6 }, { "grindHiMidFreq", "Hi Mid", 6 },
        { "warmBright", "BRIGHT", 7 }, { "ampMidFreq", "Mid Freq", 9 }, { "ampDeep", "DEEP", 9 },
        { "namNormalise", "NORMALISE", 10 }, { "chorusMode", "Mode", 13 }, { "delayMode", "Mode", 14 },
        { "delaySync", "SYNC", 14 }, { "delayDivision", "Division", 14 }, { "delayPing", "PING-PONG", 14 },
        { "reverbMode", "Mode", 15 }, { "quality", "Quality", 12 },
    };
    for (const auto& r : pillRows)
    {
        // A missing id stops the test here, before any row is built on it.
        ASSERT_NE (host.apvts.getParameter (r.id), nullptr) << r.id;
        Pills row (host.apvts, r.id, blockColour (r.block), r.label);
        row.setLookAndFeel (&look);
        // Bool rows get 30 px with no caption above. Choice rows get 46 px, which leaves room for
        // the caption strip.
        row.setBounds (0, 0, 380, row.isBool ? 30 : 46);
        rows.add (renderOver (row, Palette::panel));
        row.setLookAndFeel (nullptr);
    }
    vorn::test::saveScreenshot (vorn::test::stack (rows, true, Palette::panel), "pill_rows");

    // A row squeezed into less than its natural width.
    Pills squeezed (host.apvts, ParamIDs::delayDivision, blockColour (14), "Division");
    squeezed.setLookAndFeel (&look);
    // At 260 px the rendered row shows its scaled-down pills.
    squeezed.setBounds (0, 0, 260, 46);
    vorn::test::saveScreenshot (renderOver (squeezed, Palette::panel), "pill_row_squeezed");
    squeezed.setLookAndFeel (nullptr);

    juce::Array<juce::Image> buttons;
    // The power button running and then bypassed, followed by the Previous and Next arrows, all
    // stacked into one image.
    for (const bool bypassed : { false, true })
    {
        PowerButton power ("Bypass");
        power.setToggleState (bypassed, juce::dontSendNotification);
        power.setBounds (0, 0, 34, 34);
        buttons.add (renderOver (power, Palette::background));
    }
    for (const bool next : { false, true })
    {
        ArrowButton arrow (next);
        arrow.setBounds (0, 0, 26, 30);
        buttons.add (renderOver (arrow, Palette::background));
    }
    vorn::test::saveScreenshot (vorn::test::stack (buttons, false, Palette::background), "power_and_arrows");
}
