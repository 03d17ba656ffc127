/*
 * Checks the editor's look and palette by drawing real JUCE components and reading back pixels.
 * Palette lookups are compared with fixed ARGB values. The rotary tests build a Dial that carries
 * its own ZephraneLook, render it over a chosen background, and check pixel colours or count
 * accent-coloured pixels in screen regions. Button, combo box and slider tests attach the look for
 * the render and detach it again before the component or the look goes away.
 */
#include "EditorTestUtil.h"

#include "editor/Palette.h"
#include "editor/ZephraneLook.h"

#include <gtest/gtest.h>

using namespace zephrane;
using vorn::test::countPixels;
using vorn::test::near;
using vorn::test::renderOver;

namespace
{
// An opaque red set as the knob fill colour, so any pixel drawn with it can be picked out by
// isAccent.
const juce::Colour accent { 0xffff0000 };

// Thresholds rather than equality, because antialiasing and blending over the track or background
// shift the channels; a pixel counts as accent while red dominates and green and blue stay low.
bool isAccent (juce::Colour c) { return c.getRed() > 60 && c.getGreen() < 40 && c.getBlue() < 40; }

// A bare rotary slider set up like the editor's knobs: 120 x 120, no text box.
struct Dial
{
    // Declared before the slider, so the slider is destroyed first; the destructor also detaches
    // the look before either member goes.
    ZephraneLook look;
    juce::Slider slider { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };

    Dial (double min, double max, double value)
    {
        slider.setLookAndFeel (&look);
        // The arc spans 1.5 pi, from pi * 1.25 (half past seven) to pi * 2.75 (half past four), so
        // the middle of the range lands at 2 pi, twelve o'clock. The final true makes dragging
        // stop at the ends.
        slider.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);
        slider.setColour (juce::Slider::rotarySliderFillColourId, accent);
        slider.setRange (min, max);
        slider.setValue (value, juce::dontSendNotification);
        // The centre is (60, 60), which the pixel checks below rely on.
        slider.setBounds (0, 0, 120, 120);
    }
    ~Dial() { slider.setLookAndFeel (nullptr); }

    juce::Image render (juce::Colour background = juce::Colours::black) { return renderOver (slider, background); }
};
} // namespace

// Out-of-range indices clamp rather than wrap: -1 and -100 give index 0's colours and 16 gives
// index 15's. The amp expectations are equal from index 4 upwards.
TEST (Palette, ColourLookupsClampToTheirTables)
{
    const struct { int index; juce::uint32 block, amp; } cases[] = {
        { -1, 0xff7dd3fc, 0xffff7a45 }, { 0, 0xff7dd3fc, 0xffff7a45 }, { 4, 0xffa78bfa, 0xff9b8cff },
        { 7, 0xfffbbf24, 0xff9b8cff },  { 15, 0xffffd166, 0xff9b8cff }, { 16, 0xffffd166, 0xff9b8cff },
        { -100, 0xff7dd3fc, 0xffff7a45 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (blockColour (c.index).getARGB(), c.block) << c.index;
        EXPECT_EQ (ampColour (c.index).getARGB(), c.amp) << c.index;
    }
}

TEST (Look, KnobBodyTakesItsAlphaFromTheSlider)
{
    // An unset property means fully opaque (255); a set value is scaled to 0..255 and clamped, so
    // 0.72 gives 183.6, rounded to 184, -0.5 gives 0 and 1.5 gives 255.
    const struct { bool set; double value; juce::uint8 alpha; } cases[] = {
        { false, 0.0, 255 }, { true, 0.72, 184 }, { true, 0.0, 0 }, { true, -0.5, 0 }, { true, 1.5, 255 },
    };
    for (const auto& c : cases)
    {
        Dial dial (0.0, 10.0, 0.0);
        if (c.set)
            dial.slider.getProperties().set ("bodyAlpha", c.value);
        EXPECT_EQ (ZephraneLook::bodyAlphaOf (dial.slider), c.alpha);

        // The pointer starts a quarter radius out, so the centre shows the body over white.
        const auto centre = dial.render (juce::Colours::white).getPixelAt (60, 60);
        // The body is drawn with the control colour at the computed alpha, so it blends with the
        // white render background.
        const auto expected = juce::Colours::white.overlaidWith (Palette::control.withAlpha (c.alpha));
        EXPECT_TRUE (near (centre, expected)) << c.value << ": " << centre.toDisplayString (true);
    }
}

TEST (Look, KnobValueArcStartsAtMinimumOrAtZero)
{
    // Centre x 60; the stroke is about 7 px wide, so "left" and "right" leave that margin.
    const juce::Rectangle<int> left (0, 0, 52, 120), right (68, 0, 52, 120);
    // The arc runs from the range minimum, or from zero when zero lies inside the range. With
    // -12..12, zero sits at twelve o'clock, so a positive value fills only the right half and a
    // negative one only the left.
    const struct { double min, max, value; bool leftArc, rightArc; } cases[] = {
        { 0.0, 10.0, 0.0, false, false },    // at its start: track only
        { 0.0, 10.0, 5.0, true, false },     // half past seven up to twelve o'clock
        { 0.0, 10.0, 10.0, true, true },
        { -12.0, 12.0, 0.0, false, false },  // at zero: nothing to fill
        { -12.0, 12.0, 6.0, false, true },   // from twelve o'clock to the right
        { -12.0, 12.0, -6.0, true, false },  // from twelve o'clock to the left
        { 20.0, 200.0, 20.0, false, false }, // a range without zero fills from its minimum
    };
    for (const auto& c : cases)
    {
        Dial dial (c.min, c.max, c.value);
        const auto image = dial.render();
        // More than 20 accent pixels count as an arc, which ignores stray antialiased pixels near
        // the margin.
        EXPECT_EQ (countPixels (image, isAccent, left) > 20, c.leftArc) << c.min << ".." << c.max << " at " << c.value;
        EXPECT_EQ (countPixels (image, isAccent, right) > 20, c.rightArc) << c.min << ".." << c.max << " at " << c.value;
    }
}

TEST (Look, DisabledKnobDimsItsArcAndMutesItsPointer)
{
    for (const bool enabled : { true, false })
    {
        Dial dial (0.0, 10.0, 10.0);
        dial.slider.setEnabled (enabled);
        const auto image = dial.render();

        // Tracks the reddest accent pixel, which is where the arc is drawn at its strongest.
        int brightest = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (const auto c = image.getPixelAt (x, y); isAccent (c))
                    brightest = juce::jmax (brightest, (int) c.getRed());
        // The value arc lies on the track.
        const auto arc = Palette::outline.overlaidWith (accent.withMultipliedAlpha (enabled ? 1.0f : 0.35f));
        // A disabled arc is the accent at 0.35 of its alpha over the outline-coloured track; a
        // 3-step tolerance allows for rounding in the blend.
        EXPECT_NEAR (brightest, arc.getRed(), 3);

        // At full value the pointer points to half past four; sample it half way out.
        const auto pointer = image.getPixelAt (60 + 15, 60 + 15);
        // The pointer uses the text colour when enabled and the muted text colour when disabled;
        // the tolerance of 12 allows for antialiasing along the pointer's edge.
        EXPECT_TRUE (near (pointer, enabled ? Palette::text : Palette::textMuted, 12)) << pointer.toDisplayString (true);
    }
}

TEST (Look, ButtonsAndBoxesArePillsThatDimWhenDisabled)
{
    ZephraneLook look;
    juce::TextButton button ("ON");
    button.setLookAndFeel (&look);
    button.setBounds (0, 0, 100, 24);
    // Height 24 puts y = 12 on the pill's middle row; x = 10 lies between the rounded end and the
    // label.
    const juce::Point<int> inside (10, 12);   // inside the pill, clear of the centred text

    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_TRUE (near (renderOver (button, juce::Colours::black).getPixelAt (inside.x, inside.y), Palette::textBright));
    // The label colour when toggled on is the background colour, so the text stands out against
    // the bright pill.
    EXPECT_EQ (button.findColour (juce::TextButton::textColourOnId), Palette::background);

    // Hover brightens the pill.
    juce::Image hovered (juce::Image::ARGB, 100, 24, true);
    {
        juce::Graphics g (hovered);
        // Calls the look directly with the highlighted flag set and the pressed flag clear,
        // drawing into a transparent image so that pixels outside the pill keep zero alpha.
        look.drawButtonBackground (g, button, {}, true, false);
    }
    EXPECT_TRUE (near (hovered.getPixelAt (inside.x, inside.y), Palette::textBright.brighter (0.12f)));
    EXPECT_EQ (hovered.getPixelAt (0, 0).getAlpha(), 0) << "the corner lies outside the pill";

    button.setToggleState (false, juce::dontSendNotification);
    button.setEnabled (false);
    // A disabled, untoggled pill draws the control colour at half its alpha; over black this is
    // the colour both the button and the combo box must show.
    const auto half = juce::Colours::black.overlaidWith (Palette::control.withMultipliedAlpha (0.5f));
    EXPECT_TRUE (near (renderOver (button, juce::Colours::black).getPixelAt (inside.x, inside.y), half));
    button.setLookAndFeel (nullptr);

    juce::ComboBox box;
    box.setLookAndFeel (&look);
    box.setBounds (0, 0, 120, 24);
    // The combo box body uses the same control colour as an untoggled button.
    EXPECT_TRUE (near (renderOver (box, juce::Colours::black).getPixelAt (4, 12), Palette::control));
    box.setEnabled (false);
    EXPECT_TRUE (near (renderOver (box, juce::Colours::black).getPixelAt (4, 12), half));
    box.setLookAndFeel (nullptr);
}

TEST (Look, OnlyVerticalLinearSlidersAreRestyled)
{
    ZephraneLook look;
    // JUCE's own drawing with the look's colours (the outline of a bar slider is its text box's).
    juce::LookAndFeel_V4 plain;
    // Copies the look's text-box outline colour into the plain look, so the bar styles can match
    // pixel for pixel when the look leaves them alone.
    plain.setColour (juce::Slider::textBoxOutlineColourId, look.findColour (juce::Slider::textBoxOutlineColourId));
    // Draws one slider at value 0.3 with the given look and detaches the look before the local
    // slider is destroyed.
    auto draw = [] (juce::LookAndFeel& lf, juce::Slider::SliderStyle style)
    {
        juce::Slider slider (style, juce::Slider::NoTextBox);
        slider.setLookAndFeel (&lf);
        slider.setRange (0.0, 1.0);
        slider.setValue (0.3);
        // Vertical styles get a tall 30 x 200 box and horizontal ones a wide 200 x 30 box.
        const bool upright = style == juce::Slider::LinearVertical || style == juce::Slider::LinearBarVertical;
        slider.setBounds (0, 0, upright ? 30 : 200, upright ? 200 : 30);
        auto image = renderOver (slider, juce::Colours::black);
        slider.setLookAndFeel (nullptr);
        return image;
    };
    // Counts pixels whose colours differ exactly; both images come from the same draw helper, so
    // they have the same size.
    auto differing = [] (const juce::Image& a, const juce::Image& b)
    {
        int n = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                n += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return n;
    };

    for (auto style : { juce::Slider::LinearHorizontal, juce::Slider::LinearBar, juce::Slider::LinearBarVertical })
        EXPECT_EQ (differing (draw (look, style), draw (plain, style)), 0) << (int) style;
    // Only the vertical linear slider is redrawn; more than 100 differing pixels rules out a few
    // antialiasing differences.
    EXPECT_GT (differing (draw (look, juce::Slider::LinearVertical), draw (plain, juce::Slider::LinearVertical)), 100);
}
