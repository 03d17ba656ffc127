#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace zephrane
{
// A row of pill buttons bound to one choice parameter (one pill per choice, the current one
// lit in the accent) or to one bool parameter (a single toggle pill carrying the caption).
// A click is one complete change gesture; the pills light only when the parameter says so.
class Pills : public juce::Component
{
public:
    Pills (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
           juce::Colour accent, const juce::String& labelText);

    // Lights the selected pill in another colour from now on.
    void setAccent (juce::Colour colour);
    void setTooltip (const juce::String& text);

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Colour accent;
    juce::String label;
    juce::StringArray choices;
    bool isBool = false;
    juce::OwnedArray<juce::TextButton> buttons;
    std::unique_ptr<juce::ParameterAttachment> attachment;

private:
    void showValue (float value);
    void clicked (int index);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Pills)
};
} // namespace zephrane
