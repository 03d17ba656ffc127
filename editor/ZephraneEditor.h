#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class ZephraneProcessor;

// The plug-in window.
class ZephraneEditor final : public juce::AudioProcessorEditor
{
public:
    explicit ZephraneEditor (ZephraneProcessor& processor);

    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZephraneEditor)
};
