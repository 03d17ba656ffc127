/*
 * Supplies the editor's look and feel. The constructor maps the palette onto JUCE colour IDs, and
 * the overrides draw pill-shaped buttons, rounded combo boxes with a chevron, vertical faders, and
 * rotary knobs whose coloured arc grows from zero. Accent colours are looked up on each component,
 * so a slider's rotarySliderFillColourId tints its arc, its fader fill and the outline of its open
 * value box. Slider text boxes are ValueBox labels that take the keyboard focus only to be typed
 * into. Their editor is a ValueText, which keeps a whole-value selection intact through a
 * double-click.
 */
#include "editor/ZephraneLook.h"

#include "editor/Palette.h"

#include <cmath>

namespace zephrane
{
namespace
{
const juce::Colour transparent = juce::Colours::transparentBlack;

// Rounded caps and joins for the knob arcs and the combo box chevron.
juce::PathStrokeType roundStroke (float thickness)
{
    return { thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}

// Angles run clockwise from twelve o'clock, as in juce::Path::addCentredArc.
juce::Point<float> onCircle (float cx, float cy, float distance, float angle)
{
    // Screen y grows downward, hence the minus: angle 0 is straight up at (cx, cy - distance), and
    // pi / 2 is to the right at (cx + distance, cy).
    return { cx + distance * std::sin (angle), cy - distance * std::cos (angle) };
}

// The text editor of an open value box. The box opens on the first click with its whole value
// selected; the second click of a double-click would select only the word under the pointer,
// and the typed value would then replace part of the old one ("2" over the "0" of "5.0"
// reads 5.2). While the whole value is still selected, further clicks of that double-click
// keep it so.
class ValueText final : public juce::TextEditor
{
public:
    void mouseDown (const juce::MouseEvent& e) override
    {
        // Decided on each press and kept until the next one. The drag, up and double-click
        // handlers read the same flag, so a whole-value gesture passes none of its events to the
        // base class, which would reselect a word or move the caret.
        keepingWhole = e.getNumberOfClicks() > 1 && wholeSelected();
        if (! keepingWhole)
            juce::TextEditor::mouseDown (e);
    }

    void mouseDrag (const juce::MouseEvent& e) override
    {
        if (! keepingWhole)
            juce::TextEditor::mouseDrag (e);
    }

    void mouseUp (const juce::MouseEvent& e) override
    {
        if (! keepingWhole)
            juce::TextEditor::mouseUp (e);
    }

    void mouseDoubleClick (const juce::MouseEvent& e) override
    {
        if (! keepingWhole)
            juce::TextEditor::mouseDoubleClick (e);
    }

private:
    bool wholeSelected() const
    {
        // An empty editor never counts as wholly selected, so clicks in it reach the base class.
        return getTotalNumChars() > 0 && getHighlightedRegion() == juce::Range<int> (0, getTotalNumChars());
    }

    bool keepingWhole = false;
};

// A slider's value box. It takes the keyboard focus only to be typed into: a press opens
// it on release without focusing anything first, and the focus a closing box is handed
// back goes on, so the keys the editor has no use for reach the host again.
class ValueBox final : public juce::Label
{
public:
    // No press moves the keyboard focus onto the box.
    ValueBox() { setMouseClickGrabsKeyboardFocus (false); }

    // The wheel is not the box's, as over JUCE's own.
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}

    void focusGained (FocusChangeType cause) override
    {
        juce::Label::focusGained (cause);   // the Tab key opens the box
        // If the base call left the box closed, the focus is passed on at once instead of stopping
        // here; a box open for typing keeps it.
        if (! isBeingEdited())
            giveAwayKeyboardFocus();
    }

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        // Accessibility clients are not shown this label as an element of its own.
        return createIgnoredAccessibilityHandler (*this);
    }

protected:
    juce::TextEditor* createEditorComponent() override
    {
        // As juce::Label's own editor, but one that keeps a double-click's selection.
        auto* editor = new ValueText();
        // The typed text is set in the font the look and feel reports for this label.
        editor->applyFontToAllText (getLookAndFeel().getLabelFont (*this));
        copyAllExplicitColoursTo (*editor);
        const auto copyIfSpecified = [this, editor] (int colourId, int editorColourId)
        {
            // Only colours set on the label or in the look and feel are copied; an unset ID leaves
            // the text editor's own default in place.
            if (isColourSpecified (colourId) || getLookAndFeel().isColourSpecified (colourId))
                editor->setColour (editorColourId, findColour (colourId));
        };
        // createSliderTextBox sets all three on each value box, so an open box shows the palette's
        // control colour, the palette text colour, and the slider's accent as its focused outline.
        copyIfSpecified (textWhenEditingColourId, juce::TextEditor::textColourId);
        copyIfSpecified (backgroundWhenEditingColourId, juce::TextEditor::backgroundColourId);
        copyIfSpecified (outlineWhenEditingColourId, juce::TextEditor::focusedOutlineColourId);
        editor->setJustification (juce::Justification::centred);
        editor->setIndents (2, 0);
        return editor;
    }
};
} // namespace

ZephraneLook::ZephraneLook()
{
    // 0x4c is 76 of 255, about 30 % opacity, shared by slider and text editor selections.
    const auto selection = Palette::textBright.withAlpha ((juce::uint8) 0x4c);

    setColour (juce::ResizableWindow::backgroundColourId, Palette::background);
    setColour (juce::Slider::textBoxTextColourId, Palette::text);
    setColour (juce::Slider::textBoxOutlineColourId, transparent);
    setColour (juce::Slider::textBoxBackgroundColourId, transparent);
    setColour (juce::Slider::textBoxHighlightColourId, selection);
    setColour (juce::Slider::rotarySliderOutlineColourId, Palette::outline);
    setColour (juce::Label::textColourId, Palette::text);
    setColour (juce::ComboBox::backgroundColourId, Palette::control);
    setColour (juce::ComboBox::textColourId, Palette::text);
    setColour (juce::ComboBox::outlineColourId, transparent);
    setColour (juce::ComboBox::arrowColourId, Palette::textMuted);
    setColour (juce::PopupMenu::backgroundColourId, Palette::panel);
    setColour (juce::PopupMenu::textColourId, Palette::text);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, Palette::outline);
    setColour (juce::PopupMenu::highlightedTextColourId, Palette::textBright);
    setColour (juce::PopupMenu::headerTextColourId, Palette::textMuted);
    setColour (juce::TextButton::buttonColourId, Palette::control);
    setColour (juce::TextButton::buttonOnColourId, Palette::textBright);
    setColour (juce::TextButton::textColourOffId, Palette::textMuted);
    setColour (juce::TextButton::textColourOnId, Palette::background);
    setColour (juce::TextEditor::backgroundColourId, Palette::panel);
    setColour (juce::TextEditor::textColourId, Palette::text);
    setColour (juce::TextEditor::highlightColourId, selection);
    setColour (juce::CaretComponent::caretColourId, Palette::textBright);
    setColour (juce::TooltipWindow::backgroundColourId, Palette::control);
    setColour (juce::TooltipWindow::textColourId, Palette::text);
    setColour (juce::TooltipWindow::outlineColourId, Palette::outline);
}

void ZephraneLook::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                         bool highlighted, bool down)
{
    // The colour comes from the toggle state, not from the colour argument: off buttons use the
    // control colour and on buttons the bright text colour. Hover or press brightens it by 12 %,
    // and a disabled button gets half the alpha.
    auto colour = button.findColour (button.getToggleState() ? juce::TextButton::buttonOnColourId
                                                             : juce::TextButton::buttonColourId);
    if (highlighted || down)
        colour = colour.brighter (0.12f);
    colour = colour.withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f);

    // Inset by half a pixel and shrunk by one, so the antialiased edge stays inside the bounds; a
    // corner radius of h / 2 rounds the ends fully into a pill.
    const float w = (float) juce::jmax (button.getWidth() - 1, 0);
    const float h = (float) juce::jmax (button.getHeight() - 1, 0);
    g.setColour (colour);
    g.fillRoundedRectangle (0.5f, 0.5f, w, h, h / 2.0f);
}

// getTextButtonFont also returns this for every text button, whatever its height.
juce::Font ZephraneLook::buttonFont()
{
    return makeFont (11.5f, juce::Font::bold);
}

juce::Font ZephraneLook::getTextButtonFont (juce::TextButton&, int)
{
    return buttonFont();
}

void ZephraneLook::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                 juce::ComboBox& box)
{
    g.setColour (box.findColour (juce::ComboBox::backgroundColourId)
                     .withMultipliedAlpha (box.isEnabled() ? 1.0f : 0.5f));
    g.fillRoundedRectangle (0.5f, 0.5f, (float) juce::jmax (width - 1, 0), (float) juce::jmax (height - 1, 0), 5.0f);

    const float w = (float) width, midY = (float) height / 2.0f;
    juce::Path arrow;
    // A chevron 8 px wide and 4.5 px high, with its point 14 px from the right edge. It starts at
    // w - 18, which is where the label placed by positionComboBoxText ends (8 + width - 26).
    arrow.startNewSubPath (w - 18.0f, midY - 2.0f);
    arrow.lineTo (w - 14.0f, midY + 2.5f);
    arrow.lineTo (w - 10.0f, midY - 2.0f);
    g.setColour (box.findColour (juce::ComboBox::arrowColourId));
    g.strokePath (arrow, roundStroke (1.6f));
}

juce::Font ZephraneLook::getComboBoxFont (juce::ComboBox&)
{
    return makeFont (13.0f, juce::Font::plain);
}

void ZephraneLook::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    label.setBounds (8, 1, box.getWidth() - 26, box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
}

juce::Font ZephraneLook::getPopupMenuFont()
{
    return makeFont (14.0f, juce::Font::plain);
}

void ZephraneLook::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                     float sliderPos, float minSliderPos, float maxSliderPos,
                                     juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Only vertical faders are drawn here; every other linear style is left to LookAndFeel_V4.
    if (style != juce::Slider::LinearVertical)
    {
        LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    const float cx = (float) x + (float) width / 2.0f;
    g.setColour (Palette::outline);
    g.fillRoundedRectangle (cx - 2.5f, (float) y, 5.0f, (float) height, 2.5f);

    // For a range without 0 the zero position lies beyond one end of the track.
    const float zeroY = (float) y + (1.0f - (float) slider.valueToProportionOfLength (0.0)) * (float) height;
    g.setColour (slider.findColour (juce::Slider::rotarySliderFillColourId));
    // The fill runs between the thumb and zero in either direction. For a range of -12 to 12 the
    // zero sits at mid-height; for 0 to 1 it sits at the bottom, so the fill grows up from there.
    g.fillRoundedRectangle (cx - 2.5f, juce::jmin (sliderPos, zeroY), 5.0f, std::abs (sliderPos - zeroY), 2.5f);

    g.setColour (Palette::outline.brighter (0.25f));
    // The zero tick is snapped down to a whole pixel so the 1 px line stays sharp.
    g.fillRect (cx - 9.0f, (float) (int) zeroY, 18.0f, 1.0f);

    g.setColour (Palette::control.brighter (0.15f));
    // A 22 x 10 thumb with a 14 x 2 grip line, both centred on sliderPos.
    g.fillRoundedRectangle (cx - 11.0f, sliderPos - 5.0f, 22.0f, 10.0f, 4.0f);
    g.setColour (Palette::text);
    g.fillRoundedRectangle (cx - 7.0f, sliderPos - 1.0f, 14.0f, 2.0f, 1.0f);
}

juce::uint8 ZephraneLook::bodyAlphaOf (const juce::Slider& slider)
{
    // No property means fully opaque. Zero, negative values and NaN (which fails value > 0) give
    // 0, one and above give 255, and the rest round to the nearest step: 0.5 gives 128.
    const auto* property = slider.getProperties().getVarPointer ("bodyAlpha");
    const double value = property != nullptr ? (double) *property : 1.0;
    if (! (value > 0.0))
        return 0;
    if (value >= 1.0)
        return 255;
    return (juce::uint8) std::lround (value * 255.0);
}

void ZephraneLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                     float sliderPos, float startAngle, float endAngle, juce::Slider& slider)
{
    // There is a 4 px margin on each side, and the radius comes from the smaller side. An 80 x 80
    // knob gives outerRadius 36, a track width of 4.32 (12 % of it, at least 2.5), an arc radius
    // of 33.84 and a body radius of about 28.2.
    const float innerW = (float) juce::jmax (width - 8, 0);
    const float innerH = (float) juce::jmax (height - 8, 0);
    const float cx = (float) x + 4.0f + innerW / 2.0f;
    const float cy = (float) y + 4.0f + innerH / 2.0f;
    const float outerRadius = juce::jmin (innerW, innerH) / 2.0f;
    const float track = juce::jmax (0.12f * outerRadius, 2.5f);
    const float radius = outerRadius - track / 2.0f;
    const bool enabled = slider.isEnabled();
    const auto fill = slider.findColour (juce::Slider::rotarySliderFillColourId)
                          .withMultipliedAlpha (enabled ? 1.0f : 0.35f);
    const auto stroke = roundStroke (track);

    juce::Path trackArc;
    trackArc.addCentredArc (cx, cy, radius, radius, 0.0f, startAngle, endAngle, true);
    g.setColour (Palette::outline);
    g.strokePath (trackArc, stroke);

    // A range across zero (-12..12 dB) fills from zero; any other from its minimum.
    float zero = 0.0f;
    if (slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0)
        zero = (float) slider.valueToProportionOfLength (0.0);
    const float valueAngle = startAngle + sliderPos * (endAngle - startAngle);
    const float zeroAngle = startAngle + zero * (endAngle - startAngle);
    // No value arc is drawn when the value sits at the zero angle, so a zero-length arc is never
    // stroked.
    if (std::abs (valueAngle - zeroAngle) > 0.001f)
    {
        juce::Path valueArc;
        valueArc.addCentredArc (cx, cy, radius, radius, 0.0f,
                                juce::jmin (valueAngle, zeroAngle), juce::jmax (valueAngle, zeroAngle), true);
        g.setColour (fill);
        g.strokePath (valueArc, stroke);
    }

    // The body leaves a gap of 1.3 track widths inside the arc, and it is skipped on knobs too
    // small to hold one.
    const float bodyRadius = radius - 1.3f * track;
    if (bodyRadius > 0.0f)
    {
        g.setColour (Palette::control.withAlpha (bodyAlphaOf (slider)));
        g.fillEllipse (cx - bodyRadius, cy - bodyRadius, 2.0f * bodyRadius, 2.0f * bodyRadius);
    }

    g.setColour (enabled ? Palette::text : Palette::textMuted);
    // The pointer runs from 25 % to 78 % of the body radius and is at least 2 px thick.
    g.drawLine ({ onCircle (cx, cy, 0.25f * bodyRadius, valueAngle), onCircle (cx, cy, 0.78f * bodyRadius, valueAngle) },
                juce::jmax (0.55f * track, 2.0f));
}

juce::Label* ZephraneLook::createSliderTextBox (juce::Slider& slider)
{
    auto* box = new ValueBox();
    box->setJustificationType (juce::Justification::centred);
    // Asks for a numeric keypad on touch devices.
    box->setKeyboardType (juce::TextInputTarget::decimalKeyboard);
    box->setFont (makeFont (12.0f, juce::Font::plain));
    // The idle box takes the slider's text box colours at creation. With the constructor's colours
    // that means the palette text colour on a transparent background and outline, so the value is
    // drawn straight over the panel.
    box->setColour (juce::Label::textColourId, slider.findColour (juce::Slider::textBoxTextColourId));
    box->setColour (juce::Label::backgroundColourId, slider.findColour (juce::Slider::textBoxBackgroundColourId));
    box->setColour (juce::Label::outlineColourId, slider.findColour (juce::Slider::textBoxOutlineColourId));

    // Open for typing it is a control of the palette outlined in the slider's accent
    // (JUCE's own box is opaque black with its default outline).
    box->setColour (juce::Label::backgroundWhenEditingColourId, Palette::control);
    box->setColour (juce::Label::textWhenEditingColourId, Palette::text);
    // These editing colours are what createEditorComponent copies onto each ValueText when the box
    // opens.
    box->setColour (juce::Label::outlineWhenEditingColourId, slider.findColour (juce::Slider::rotarySliderFillColourId));
    box->setColour (juce::TextEditor::outlineColourId, Palette::outline);
    box->setColour (juce::TextEditor::highlightColourId, slider.findColour (juce::Slider::textBoxHighlightColourId));
    box->setColour (juce::TextEditor::highlightedTextColourId, Palette::textBright);
    return box;
}
} // namespace zephrane
