#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zephrane
{
// The rig picture runs behind the panels, and its band would cross the captions and values
// drawn over it. These fill a backing of the panel's own colour under a line of text, as wide
// as the text plus a small margin and as high as its box: over the bare panel it is unseen,
// over the band it keeps the text on calm ground while the band shows around it.

// Under text drawn in `box` with that justification (only its horizontal part matters).
void fillTextBacking (juce::Graphics&, juce::Rectangle<int> box, const juce::Font&, const juce::String& text,
                      juce::Justification);

// Under a label's text; `origin` is where the label's parent sits in the painting component.
void fillLabelBacking (juce::Graphics&, const juce::Label&, juce::Point<int> origin = {});

// Under the value box of a slider that is a child of the painting component.
void fillValueBacking (juce::Graphics&, const juce::Slider&);
} // namespace zephrane
