/*
 * Builds one EQ band: its caption fills the top 16 px and the slider starts 2 px below that, at 18
 * px.
 */
#include "editor/EqBand.h"

#include "editor/Palette.h"
#include "editor/TextBacking.h"

namespace zephrane
{
namespace
{
constexpr int captionHeight = 16;
constexpr int sliderTop = 18;
} // namespace

EqBand::EqBand (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                const juce::String& labelText, juce::Colour accent)
    : label (labelText)
{
    slider.setSliderStyle (juce::Slider::LinearVertical);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 60, 16);
    slider.setColour (juce::Slider::rotarySliderFillColourId, accent);
    addAndMakeVisible (slider);

    // If the ID names no parameter, the slider is left unbound.
    if (auto* parameter = state.getParameter (parameterId))
        attachment = std::make_unique<juce::SliderParameterAttachment> (*parameter, slider, state.undoManager);

    // With the Alt modifier given, an Alt-click also resets the slider to 0, not only a
    // double-click.
    slider.setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
}

void EqBand::paint (juce::Graphics& g)
{
    const juce::Rectangle<int> box (0, 0, getWidth(), juce::jmin (getHeight(), captionHeight));
    const auto font = makeFont (10.5f, juce::Font::bold);
    // Both backings are painted first, so the caption text is drawn over them.
    fillTextBacking (g, box, font, label, juce::Justification::centred);
    fillValueBacking (g, slider);
    g.setColour (Palette::textMuted);
    g.setFont (font);
    g.drawText (label, box, juce::Justification::centred, true);
}

void EqBand::resized()
{
    // Clamped so that a band shorter than 18 px gets a zero-height slider rather than a negative
    // one.
    slider.setBounds (0, sliderTop, getWidth(), juce::jmax (0, getHeight() - sliderTop));
}
} // namespace zephrane
