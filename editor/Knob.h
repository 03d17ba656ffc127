#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace zephrane
{
// A captioned rotary control bound to one parameter: caption on top, dial, value box below.
// Double-click (or alt-click) returns it to the parameter's default. An identifier the tree
// does not know leaves the knob unbound. Caption and value sit on backings of the panel's
// colour, so the rig picture behind the panels never runs through them.
class Knob : public juce::Component
{
public:
    Knob (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
          const juce::String& labelText, juce::Colour accent);

    void paint (juce::Graphics&) override;
    void resized() override;

    // The slider's value box, the box a player types into (null while the slider has none).
    juce::Label* valueBox() const;

    // True while the value box is open for typing.
    bool isTyping() const;

    // Recolours the dial. A colour change rebuilds the slider's value box, so while the
    // player is typing into it the new accent waits: false until it could be applied.
    bool setAccent (juce::Colour accent);

    juce::Slider slider;
    juce::Label label;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};
} // namespace zephrane
