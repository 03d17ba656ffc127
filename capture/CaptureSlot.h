#pragma once

#include "capture/CaptureEngine.h"

#include <juce_data_structures/juce_data_structures.h>

// The processor's capture state: requests, installation and saved-state properties.
class CaptureSlot
{
public:
    CaptureSlot (CaptureEngine& engine, const juce::String& prefix);

    void poll();
    void setSampleRate (double rate);
    void saveState (juce::ValueTree& tree) const;
    void restoreState (const juce::ValueTree& tree);

private:
    CaptureEngine& engine;
    juce::String prefix;
    double sampleRate = 48000.0;
};
