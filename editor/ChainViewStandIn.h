#pragma once

// STAND-IN for the chain strip, which is being built on its own. It keeps only what the
// main view calls (onSelect, selected, refresh, addBlock) so that the window can be built
// and tested around it; the real strip replaces this file.

#include "core/ChainLayout.h"
#include "core/ZephraneProcessor.h"
#include "editor/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zephrane
{
class ChainView : public juce::Component
{
public:
    explicit ChainView (ZephraneProcessor& p) : processor (p) { refresh(); }

    void refresh()
    {
        chain = processor.getChain();
        repaint();
    }

    // Puts a block that is not in the chain at the end of the post lane, switches it on
    // and selects it.
    void addBlock (int type)
    {
        auto copy = processor.getChain();
        if (type < 0 || type >= numBlockTypes || findBlock (copy, type).lane >= 0)
            return;
        moveBlock (copy, type, lanePost, maxLaneLength);
        processor.setChain (copy);
        if (auto* power = processor.apvts.getParameter (blockPowerParamId (type)))
            power->setValueNotifyingHost (1.0f);
        selected = type;
        repaint();
        if (onSelect)
            onSelect (type);
    }

    void paint (juce::Graphics& g) override
    {
        g.setColour (Palette::panel);
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 10.0f);
        g.setColour (Palette::textMuted);
        g.setFont (makeFont (12.0f, juce::Font::plain));
        g.drawText (formatChainSpec (chain), getLocalBounds().reduced (140, 40), juce::Justification::centred, true);
    }

    int getSelected() const noexcept { return selected; }
    void setSelected (int type) { selected = type; repaint(); }

    std::function<void (int)> onSelect;
    ZephraneProcessor& processor;
    ChainLayout chain;

private:
    int selected = 9;
};
} // namespace zephrane
