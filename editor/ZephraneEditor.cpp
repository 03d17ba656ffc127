#include "editor/ZephraneEditor.h"

#include "core/ZephraneProcessor.h"

ZephraneEditor::ZephraneEditor (ZephraneProcessor& p) : juce::AudioProcessorEditor (p)
{
    setSize (640, 360);
}

void ZephraneEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff16181c));
    g.setColour (juce::Colours::white);
    g.setFont (28.0f);
    g.drawFittedText ("Vorn", getLocalBounds(), juce::Justification::centred, 1);
}
