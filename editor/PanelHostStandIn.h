#pragma once

// STAND-IN for the panel host, which is being built on its own. It keeps only what the
// main view calls (showBlock, tick) so that the window can be built and tested around it;
// the real panel host replaces this file.

#include "core/ZephraneProcessor.h"
#include "editor/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace zephrane
{
class PanelHost : public juce::Component
{
public:
    explicit PanelHost (ZephraneProcessor& p) : processor (p) {}

    void showBlock (int block)
    {
        selected = block == -2 ? 16 : juce::jlimit (0, 15, block);
        repaint();
    }

    void tick() {}

    void paint (juce::Graphics& g) override
    {
        g.setColour (Palette::panel);
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 10.0f);
        g.setColour (Palette::textMuted);
        g.setFont (makeFont (13.0f, juce::Font::bold));
        g.drawText (selected == 16 ? juce::String ("SPLIT") : juce::String (blockCatalogue[(size_t) selected].title),
                    getLocalBounds().removeFromTop (62).reduced (20, 0), juce::Justification::centredLeft, true);
    }

    ZephraneProcessor& processor;
    int selected = 9;
};
} // namespace zephrane
