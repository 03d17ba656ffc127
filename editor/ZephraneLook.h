#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zephrane
{
// The editor's look: dark and flat, pill-shaped buttons, a thick arc around a translucent
// body for rotary knobs and a thin rounded track for vertical sliders. Colours come from
// the palette; a slider's value fill is its own rotarySliderFillColourId (the knob's accent).
//
// A rotary slider may carry the property "bodyAlpha" (0..1): the opacity of its body, so a
// knob can let the rig visual behind a panel show through.
class ZephraneLook : public juce::LookAndFeel_V4
{
public:
    ZephraneLook();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    juce::Font getPopupMenuFont() override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider&) override;
    // A slider's value box: plain text on the panel, and open for typing a box in the
    // palette's colours outlined in the slider's accent. It holds the keyboard focus only
    // while it is being typed into.
    juce::Label* createSliderTextBox (juce::Slider&) override;

    // The body alpha byte a knob draws for its "bodyAlpha" property (absent: opaque).
    static juce::uint8 bodyAlphaOf (const juce::Slider&);

    // The text of every text button; rows of pills measure their buttons in it.
    static juce::Font buttonFont();
};
} // namespace zephrane
