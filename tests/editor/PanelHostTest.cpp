/*
 * Layout and behaviour tests for PanelHost. A table gives every part's bounds at the base panel
 * size, and the tests check it, then how showBlock maps a block to a panel and sizes the rig
 * picture. They also cover how switching a block off dims its panel within one tick, how the amp
 * model recolours controls while a value box is being typed in, and how delay sync swaps Time for
 * the division box. The static helpers layoutRow and fillChoiceBox are tested on their own with
 * loose components.
 */
#include "PanelTestUtil.h"

#include "core/ChainLayout.h"
#include "core/Parameters.h"
#include "editor/Knob.h"
#include "editor/Palette.h"
#include "editor/Pills.h"

#include <gtest/gtest.h>

using namespace zephrane;
using vorn::test::PanelFixture;

namespace
{
using R = juce::Rectangle<int>;
// A part number no panel uses, so a row holding it is checked against the panel's extraArea
// instead of a child's bounds.
constexpr int extra = -1;   // the row names the panel's extraArea, not a part

// One expected result: a panel index, a part index in creation order (or `extra`), and bounds in
// the panel's coordinates.
struct Placement
{
    int panel;
    int part;
    R bounds;
};

// Every panel's parts at the base size (a 954 x 424 panel), in their order of creation.
std::vector<Placement> basePlacements()
{
    // Parts that stand alone are listed by hand; rows of equal-width cells are added by the loop
    // below.
    std::vector<Placement> rows {
        // split
        { 16, 0, { 128, 72, 220, 190 } }, { 16, 1, { 750, 153, 130, 28 } }, { 16, 2, { 555, 110, 200, 150 } },
        { 16, extra, { 0, 86, 477, 160 } },
        // gate
        { 0, 0, { 287, 107, 190, 170 } }, { 0, 1, { 477, 107, 190, 170 } }, { 0, extra, { 0, 121, 954, 140 } },
        // compressor
        { 1, 0, { 327, 3, 300, 28 } }, { 1, 6, { 347, 234, 260, 52 } }, { 1, extra, { 0, 64, 954, 140 } },
        // synth, envelope filter
        { 3, 0, { 88, 3, 300, 28 } }, { 3, 1, { 605, 3, 220, 28 } },
        { 4, 0, { 267, 3, 260, 28 } }, { 4, 1, { 567, 3, 80, 28 } },
        { 2, extra, { 0, 117, 954, 140 } }, { 5, extra, { 0, 117, 954, 140 } },
        // grind
        { 6, 3, { 665, 11, 260, 52 } }, { 6, 4, { 665, 86, 260, 52 } }, { 6, 5, { 77, 160, 200, 230 } },
        { 6, 6, { 277, 160, 200, 230 } }, { 6, 7, { 283, 392, 188, 30 } }, { 6, 8, { 477, 160, 200, 230 } },
        { 6, 9, { 483, 392, 188, 30 } }, { 6, 10, { 677, 160, 200, 230 } }, { 6, extra, { 0, 14, 636, 120 } },
        // warm, fuzz
        { 7, 0, { 427, 3, 100, 28 } }, { 7, extra, { 0, 64, 954, 140 } }, { 8, extra, { 0, 121, 954, 140 } },
        // amp
        { 9, 0, { 0, 0, 180, 414 } }, { 9, 6, { 214, 276, 430, 56 } }, { 9, 7, { 674, 298, 110, 28 } },
        { 9, 8, { 824, 298, 110, 28 } }, { 9, extra, { 204, 76, 750, 170 } },
        // capture: LOAD CAPTURE, CLEAR, <, >, three knobs, NORMALISE, CALIBRATE, slider, label
        { 10, 0, { 706, 17, 150, 28 } }, { 10, 1, { 866, 17, 88, 28 } }, { 10, 2, { 624, 17, 34, 28 } },
        { 10, 3, { 662, 17, 34, 28 } }, { 10, 4, { 97, 84, 180, 170 } }, { 10, 6, { 457, 84, 180, 170 } },
        { 10, 7, { 779, 90, 130, 28 } }, { 10, 8, { 779, 134, 130, 28 } }, { 10, 9, { 769, 187, 150, 24 } },
        { 10, 10, { 744, 170, 200, 16 } }, { 10, extra, { 0, 98, 734, 140 } },
        // cabinet: box, LOAD IR, status, display, five knobs
        { 11, 0, { 0, 0, 337, 28 } }, { 11, 1, { 345, 0, 84, 28 } }, { 11, 2, { 0, 32, 429, 20 } },
        { 11, 3, { 0, 58, 429, 360 } }, { 11, 4, { 449, 0, 168, 212 } }, { 11, 5, { 617, 0, 168, 212 } },
        { 11, 6, { 785, 0, 168, 212 } }, { 11, 7, { 531, 212, 170, 212 } }, { 11, 8, { 701, 212, 170, 212 } },
        { 11, extra, { 449, 14, 505, 182 } },
        // EQ: display, eight bands, level
        { 12, 0, { 0, 0, 954, 110 } }, { 12, 9, { 799, 193, 150, 160 } }, { 12, extra, { 792, 273, 2, 0 } },
        // chorus, delay (mode, SYNC, PING-PONG, Time, division box), reverb
        { 13, 0, { 357, 3, 240, 28 } }, { 14, 0, { 192, 3, 330, 28 } }, { 14, 1, { 567, 3, 80, 28 } },
        { 14, 2, { 657, 3, 120, 28 } }, { 14, 3, { 52, 50, 170, 170 } }, { 14, 4, { 82, 121, 110, 28 } },
        { 15, 0, { 287, 3, 380, 28 } }, { 13, extra, { 0, 64, 954, 140 } },
    };

    // Rows of equal knobs: panel, first part, count, first x, cell, y, height.
    struct Row { int panel, first, count, x, cell, y, height; };
    // Each row places `count` parts side by side from x. For example, Row { 1, 1, 5, 52, 170, 50,
    // 170 } puts compressor parts 1 to 5 at x = 52, 222, 392, 562 and 732. EQ bands (panel 12) are
    // 83 wide inside their 99-wide cells.
    for (const auto& r : { Row { 1, 1, 5, 52, 170, 50, 170 }, Row { 2, 0, 5, 52, 170, 103, 170 }, Row { 3, 2, 6, 0, 159, 50, 170 },
                           Row { 4, 2, 6, 0, 159, 50, 170 }, Row { 5, 0, 3, 177, 200, 103, 170 }, Row { 6, 0, 3, 63, 170, 0, 150 },
                           Row { 7, 1, 6, 0, 159, 50, 170 }, Row { 8, 0, 6, 0, 159, 107, 170 }, Row { 9, 1, 5, 204, 150, 62, 200 },
                           Row { 12, 1, 8, 8, 99, 122, 302 }, Row { 13, 1, 4, 117, 180, 50, 170 }, Row { 15, 1, 5, 52, 170, 50, 170 } })
        for (int k = 0; k < r.count; ++k)
            rows.push_back ({ r.panel, r.first + k, { r.x + k * r.cell, r.y, r.panel == 12 ? 83 : r.cell, r.height } });
    // Delay parts 5 to 8 continue the row after the Time knob at x = 52, in 170-wide cells from x
    // = 222.
    for (int k = 0; k < 4; ++k)
        rows.push_back ({ 14, 5 + k, { 222 + k * 170, 50, 170, 170 } });
    return rows;
}
} // namespace

TEST (PanelHost, EveryPanelIsLaidOutAtTheBaseSize)
{
    PanelFixture f;
    // The panel area is 954 x 424 at (16, 70), the size the table is written for.
    EXPECT_EQ (f.host->panelArea, R (16, 70, 954, 424));
    for (const auto& row : basePlacements())
    {
        // The panel's parts are checked as laid out at construction, without showing any panel
        // first.
        const auto actual = row.part == extra ? f.panel (row.panel).extraArea : f.part (row.panel, row.part).getBounds();
        EXPECT_EQ (actual, row.bounds) << "panel " << row.panel << " part " << row.part;
    }
    // Every panel's power button shares one rectangle, and showBlock keeps only one of them
    // visible.
    for (int i = 0; i < PanelHost::numPanels; ++i)
        EXPECT_EQ (f.host->onButtons[(size_t) i]->getBounds(), R (908, 18, 58, 26)) << i;
}

TEST (PanelHost, ShowBlockShowsExactlyOnePanelAndPlacesTheRigVisual)
{
    PanelFixture f;
    // Before any showBlock, the host has panel 9 selected.
    EXPECT_EQ (f.host->selected, 9) << "the amp panel after construction";

    struct Case { int block, panel; R visual; float centre; };
    // Block numbers are not panel numbers: −2 shows the split panel (16), −1 shows panel 0, and 16
    // and 20 both end at panel 15. The amp panel alone narrows the rig picture and starts it at x
    // = 206.
    for (const auto& c : { Case { 9, 9, { 206, 64, 778, 440 }, 167.0f }, Case { -2, 16, { 2, 64, 982, 440 }, 172.0f },
                           Case { -1, 0, { 2, 64, 982, 440 }, 197.0f }, Case { 16, 15, { 2, 64, 982, 440 }, 140.0f },
                           Case { 20, 15, { 2, 64, 982, 440 }, 140.0f }, Case { 12, 12, { 2, 64, 982, 440 }, 218.0f } })
    {
        f.host->showBlock (c.block);
        EXPECT_EQ (f.host->selected, c.panel) << c.block;
        int panels = 0, buttons = 0;
        for (int i = 0; i < PanelHost::numPanels; ++i)
        {
            panels += f.panel (i).isVisible() ? 1 : 0;
            buttons += f.host->onButtons[(size_t) i]->isVisible() ? 1 : 0;
        }
        EXPECT_EQ (panels, 1);
        EXPECT_EQ (buttons, 1);
        EXPECT_TRUE (f.panel (c.panel).isVisible());
        EXPECT_TRUE (f.host->onButtons[(size_t) c.panel]->isVisible());
        EXPECT_EQ (f.host->rigVisual.getBounds(), c.visual) << c.block;
        EXPECT_EQ (f.host->rigVisual.centreY, c.centre) << c.block;
    }
}

TEST (PanelHost, SwitchingABlockOffDimsItsPanelTitleAndPictureWithinOneTick)
{
    PanelFixture f;
    const R titleArea (20, 8, 200, 50);
    // Counts pixels within 12 of the panel's accent colour in the title corner of the host's
    // render.
    const auto accentPixels = [&] (juce::Colour accent)
    {
        return vorn::test::countPixels (vorn::test::renderOver (*f.host, Palette::background),
                                        [accent] (juce::Colour c) { return vorn::test::near (c, accent, 12); }, titleArea);
    };

    struct Case { int panel; float brightOn, brightOff; };
    // The rig picture's brightness on and off differs per panel: the amp goes from 1.0 to 0.4, and
    // the others here from 0.5 to 0.2.
    for (const auto& c : { Case { BlockTypes::oct, 0.5f, 0.2f }, Case { BlockTypes::amp, 1.0f, 0.4f }, Case { PanelHost::splitPanel, 0.5f, 0.2f } })
    {
        const auto power = PanelHost::powerParameterId (c.panel);
        f.set (power, 1.0f);
        f.host->showBlock (c.panel == PanelHost::splitPanel ? PanelHost::splitSelection : c.panel);
        const auto accent = f.host->accentColour (c.panel);
        EXPECT_EQ (f.panel (c.panel).getAlpha(), 1.0f);
        EXPECT_EQ (f.host->rigVisual.brightness, c.brightOn);
        EXPECT_GT (accentPixels (accent), 20) << "title in the accent while on, panel " << c.panel;

        f.set (power, 0.0f);
        f.host->tick();
        // One tick after power goes off, the panel is at about 0.45 alpha and its title no longer
        // uses the accent colour.
        EXPECT_NEAR (f.panel (c.panel).getAlpha(), 0.45f, 0.005f) << c.panel;
        EXPECT_EQ (f.host->rigVisual.brightness, c.brightOff);
        EXPECT_EQ (accentPixels (accent), 0) << "title muted while off, panel " << c.panel;

        f.set (power, 1.0f);
        f.host->tick();
        EXPECT_EQ (f.panel (c.panel).getAlpha(), 1.0f);
    }
}

TEST (PanelHost, AmpModelRecoloursTheAmpsOnButtonWhicheverPanelIsShown)
{
    PanelFixture f;
    const auto onColour = [&] { return f.host->onButtons[(size_t) BlockTypes::amp]->findColour (juce::TextButton::buttonOnColourId); };

    f.host->showBlock (BlockTypes::reverb);
    f.set (ParamIDs::ampModel, 3.0f);
    f.host->tick();
    // The amp's power button takes the model's colour at the next tick, even while the reverb
    // panel is shown.
    EXPECT_EQ (onColour(), ampColour (3));
    // The rig picture takes an amp style only while the amp panel is shown; elsewhere it stays at
    // −1.
    EXPECT_EQ (f.host->rigVisual.style, -1) << "other panels keep the default picture";

    f.host->showBlock (BlockTypes::amp);
    EXPECT_EQ (f.host->rigVisual.style, 3);
    auto& gain = dynamic_cast<Knob&> (f.part (BlockTypes::amp, 1));
    EXPECT_EQ (gain.slider.findColour (juce::Slider::rotarySliderFillColourId), ampColour (3));

    f.set (ParamIDs::ampModel, 1.0f);
    // Two model changes before one tick: only the last one, model 4, must show.
    f.set (ParamIDs::ampModel, 4.0f);
    f.host->tick();
    EXPECT_EQ (onColour(), ampColour (4));
    EXPECT_EQ (f.host->rigVisual.style, 4);
    // Amp parts 1 to 5 are Knobs, and every one of them must carry the model's fill colour.
    for (int k = 1; k <= 5; ++k)
        EXPECT_EQ (dynamic_cast<Knob&> (f.part (BlockTypes::amp, k)).slider.findColour (juce::Slider::rotarySliderFillColourId), ampColour (4));

    // Mid Freq, BRIGHT and DEEP light in the amp's colour like the knobs.
    f.set (ParamIDs::ampBright, 1.0f);
    f.set (ParamIDs::ampDeep, 1.0f);
    f.playBass();
    const auto image = vorn::test::renderOver (*f.host, Palette::background);
    vorn::test::saveScreenshot (image, "panel_amp_zelm");
    for (int k = 6; k <= 8; ++k)
    {
        auto& row = dynamic_cast<Pills&> (f.part (BlockTypes::amp, k));
        for (auto* pill : row.buttons)
        {
            EXPECT_EQ (pill->findColour (juce::TextButton::buttonOnColourId), ampColour (4)) << k;
            if (pill->getToggleState())
            {
                // The pill's centre is moved from row coordinates through the panel's position
                // into the host's, and the pixel is read 6 pixels inside the pill's left edge.
                const auto centre = pill->getBounds().getCentre() + row.getPosition() + f.panel (BlockTypes::amp).getPosition();
                EXPECT_TRUE (vorn::test::near (image.getPixelAt (centre.x - pill->getWidth() / 2 + 6, centre.y), ampColour (4)))
                    << pill->getButtonText();
            }
        }
    }
}

TEST (PanelHost, AnotherAmpChosenWhileTypingIntoAnAmpKnobKeepsTheTypedText)
{
    PanelFixture f;
    f.host->showBlock (BlockTypes::amp);
    f.host->tick();
    auto& gain = dynamic_cast<Knob&> (f.part (BlockTypes::amp, 1));
    auto& bass = dynamic_cast<Knob&> (f.part (BlockTypes::amp, 2));
    auto* box = gain.valueBox();
    ASSERT_NE (box, nullptr);

    // Opening the editor and setting text puts the gain knob into typing, as a player would.
    box->showEditor();
    auto* typing = box->getCurrentTextEditor();
    ASSERT_NE (typing, nullptr);
    typing->setText ("7.5", false);
    EXPECT_TRUE (gain.isTyping());

    // This model change must recolour the other knobs but leave the open editor and its text
    // alone.
    f.set (ParamIDs::ampModel, 2.0f);   // from the host, or a click that lands elsewhere
    f.host->tick();
    EXPECT_EQ (box->getCurrentTextEditor(), typing) << "still open";
    EXPECT_EQ (typing->getText(), "7.5");
    // The bass knob recolours at once; the gain knob does so only after its box is closed.
    EXPECT_EQ (bass.slider.findColour (juce::Slider::rotarySliderFillColourId), ampColour (2));

    // hideEditor(false) commits the typed text, so the gain parameter becomes 7.5.
    box->hideEditor (false);   // Return
    EXPECT_NEAR (f.processor.apvts.getRawParameterValue (ParamIDs::ampGain)->load(), 7.5f, 1.0e-4f);
    f.host->tick();
    EXPECT_EQ (gain.slider.findColour (juce::Slider::rotarySliderFillColourId), ampColour (2)) << "once the box is closed";
}

TEST (PanelHost, SyncFromTheHostSwapsTheDelayTimeForTheDivisionWithinOneTick)
{
    PanelFixture f;
    auto& time = f.part (BlockTypes::delay, 3);
    auto& division = dynamic_cast<juce::ComboBox&> (f.part (BlockTypes::delay, 4));
    // The division box holds eight entries, and its first is 1/2.
    EXPECT_EQ (division.getNumItems(), 8);
    EXPECT_EQ (division.getItemText (0), "1/2");

    f.set (ParamIDs::delaySync, 0.0f);
    f.host->showBlock (BlockTypes::delay);
    EXPECT_TRUE (time.isVisible());
    EXPECT_FALSE (division.isVisible());

    f.set (ParamIDs::delaySync, 1.0f);
    // A single tick after sync is set from outside, the Time knob is hidden and the division box
    // is shown.
    f.host->tick();
    EXPECT_FALSE (time.isVisible());
    EXPECT_TRUE (division.isVisible());

    auto& sync = dynamic_cast<Pills&> (f.part (BlockTypes::delay, 1));
    EXPECT_EQ (sync.buttons[0]->getTooltip(), "Lock the delay time to the host's tempo");
}

TEST (PanelHost, RowAndChoiceHelpers)
{
    juce::Component a, b, c;
    // Three 200-wide cells in a 954 row leave 354 pixels, split into 177 on each side. So a sits
    // at 10 + 177, and c sits two cells later at 10 + 577.
    PanelHost::layoutRow ({ 10, 5, 954, 170 }, { &a, &b, &c }, 200);
    EXPECT_EQ (a.getBounds(), R (10 + 177, 5, 200, 170));
    EXPECT_EQ (c.getBounds(), R (10 + 577, 5, 200, 170));
    // When the cells cannot fit, each part takes a third of the row (318). A null entry still
    // keeps its cell, so c lands at 636.
    PanelHost::layoutRow ({ 0, 0, 954, 170 }, { &a, nullptr, &c }, 400);
    EXPECT_EQ (a.getBounds(), R (0, 0, 318, 170));
    EXPECT_EQ (c.getBounds(), R (636, 0, 318, 170));

    ZephraneProcessor p;
    // None of these ids fills the box, including the one that names no parameter.
    for (const auto& id : { ParamIDs::delaySync, ParamIDs::cabMic, juce::String ("noSuchParameter") })
    {
        juce::ComboBox box;
        PanelHost::fillChoiceBox (box, p.apvts, id);
        EXPECT_EQ (box.getNumItems(), 0) << id;
    }
}
