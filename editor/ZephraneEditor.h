#pragma once

#include "editor/ZephraneLook.h"
#include "editor/ZephraneView.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class ZephraneProcessor;

// The plug-in window. The main view is always laid out at the design size, 1180 x 780,
// and shown through a uniform scale: the window can be resized by the host or by its
// corner grip between 0.6 and 1.6 times that size at a fixed aspect ratio, and the last
// zoom is remembered in "Vorn.settings" for the next window. A host may impose any other
// size: the whole view is shown, centred on the background.
class ZephraneEditor final : public juce::AudioProcessorEditor
{
public:
    explicit ZephraneEditor (ZephraneProcessor& processor);
    ~ZephraneEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    zephrane::ZephraneLook look;
    zephrane::ZephraneView view;
    std::unique_ptr<juce::PropertiesFile> settings;

private:
    bool constructing = true;   // the initial size is not a choice of the player's: not stored

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZephraneEditor)
};
