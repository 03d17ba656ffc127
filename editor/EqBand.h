#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace zephrane
{
// One band of the graphic EQ: a caption over a vertical slider bound to the band's gain.
// Double-click returns it to 0 dB.
class EqBand : public juce::Component
{
public:
    EqBand (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
            const juce::String& label, juce::Colour accent);

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Slider slider;
    juce::String label;
    std::unique_ptr<juce::SliderParameterAttachment> attachment;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EqBand)
};
} // namespace zephrane
