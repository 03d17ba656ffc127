/*
 * Builds a captioned rotary knob. The constructor styles the slider and caption, binds the slider
 * to its parameter through an attachment and sets its double-click default. resized shares the
 * height under the caption between dial and value box, and paint only fills the backings behind
 * caption and value. setAccent recolours the dial but holds off while isTyping reports the value
 * box open; isTyping finds that box among the slider's children.
 */
#include "editor/Knob.h"

#include "editor/Palette.h"
#include "editor/TextBacking.h"

namespace zephrane
{
namespace
{
// The sweep runs from 1.25π to 2.75π radians, which is 270 degrees of travel.
constexpr float sweepStart = juce::MathConstants<float>::pi * 1.25f;   // about half past seven
constexpr float sweepEnd = juce::MathConstants<float>::pi * 2.75f;     // about half past four
constexpr int textBoxHeight = 16;
constexpr int maxDial = 132;
} // namespace

Knob::Knob (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
            const juce::String& labelText, juce::Colour accent)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // The true makes the dial stop at both ends instead of wrapping round.
    slider.setRotaryParameters (sweepStart, sweepEnd, true);
    slider.setColour (juce::Slider::rotarySliderFillColourId, accent);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, textBoxHeight);
    addAndMakeVisible (slider);

    label.setText (labelText.toUpperCase(), juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setFont (makeFont (10.5f, juce::Font::bold));
    label.setColour (juce::Label::textColourId, Palette::textMuted);
    label.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (label);

    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, parameterId, slider);

    // An unknown identifier gives a null parameter, so the knob gets no double-click default. The
    // default is stored normalised, so it is converted back to the parameter's own range.
    if (auto* parameter = state.getParameter (parameterId))
        slider.setDoubleClickReturnValue (true, parameter->convertFrom0to1 (parameter->getDefaultValue()),
                                          juce::ModifierKeys::altModifier);
}

void Knob::paint (juce::Graphics& g)
{
    fillLabelBacking (g, label);
    fillValueBacking (g, slider);
}

void Knob::resized()
{
    const int w = getWidth(), h = getHeight();
    const int caption = juce::jmin (h, 14);
    label.setBounds (0, 0, w, caption);

    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, w, textBoxHeight);

    // The dial and its value box share the height under the caption, so the box stays inside
    // the knob at every size.
    const int below = h - caption;
    // For example, with w = 100 and h = 180: caption 14, below 166, dial = min(150, 100, 132) =
    // 100, slider 100 wide and min(116, 166) = 116 high, at y = 14 + 25 = 39.
    const int dial = juce::jmax (0, juce::jmin (below - textBoxHeight, w, maxDial));
    const int sliderWidth = juce::jmax (dial, w / 2);
    const int sliderHeight = juce::jmin (dial + textBoxHeight, below);
    slider.setBounds ((w - sliderWidth) / 2, caption + (below - sliderHeight) / 2, sliderWidth, sliderHeight);
}

juce::Label* Knob::valueBox() const
{
    // The first Label child is taken as the value box; the result is null when the slider has no
    // text box.
    for (auto* child : slider.getChildren())
        if (auto* box = dynamic_cast<juce::Label*> (child))
            return box;
    return nullptr;
}

bool Knob::isTyping() const
{
    const auto* box = valueBox();
    return box != nullptr && box->isBeingEdited();
}

bool Knob::setAccent (juce::Colour accent)
{
    // An unchanged colour counts as applied and causes no repaint.
    if (slider.findColour (juce::Slider::rotarySliderFillColourId) == accent)
        return true;
    if (isTyping())
        return false;
    slider.setColour (juce::Slider::rotarySliderFillColourId, accent);
    slider.repaint();
    return true;
}
} // namespace zephrane
