/*
 * Builds the split panel. Blend goes in the left half of a 190 px tall block, and the Clean Lows
 * knob and its on/off pill share the right half. paintExtra then draws a hint text in a strip up
 * to 90 px high along the bottom.
 */
#include "editor/PanelHost.h"

#include "core/Parameters.h"
#include "editor/Knob.h"
#include "editor/Pills.h"

// The split's panel: how lanes a and b blend, and the clean-lows filter of lane b.

namespace zephrane
{
void PanelHost::buildSplit (Kit& kit)
{
    auto& content = kit.content;
    auto* blend = kit.addKnob (ParamIDs::splitBlend, "Blend", "100% is all lane A, 0% all lane B");
    auto* lowsOn = kit.addPills (ParamIDs::splitLowsOn, "CLEAN LOWS");
    lowsOn->setTooltip ("Filter lane B so only its low end comes through: grit on top, a solid clean bottom");
    auto* lows = kit.addKnob (ParamIDs::splitLows, "Clean Lows", "Lane B is filtered down to just the low end below this");

    auto* c = &content;
    content.layout = [c, blend, lowsOn, lows] (juce::Rectangle<int> b)
    {
        const int x = b.getX(), y = b.getY(), w = b.getWidth(), h = b.getHeight();
        const int h90 = juce::jmin (h, 90);
        // Centres the 190 px block in the height the hint strip leaves: h = 400 gives h90 = 90 and
        // y2 = y + 60.
        const int y2 = y + (h - h90 - 190) / 2;
        const int half = juce::jmin (w, w / 2);
        const int left = w - half;
        layoutRow ({ x, y2, left, 190 }, { blend }, 220);
        lows->setBounds (x + left + (half - 200) / 2 - 60, y2 + 38, 200, 150);
        lowsOn->setBounds (x + left + (half - 130) / 2 + 100, y2 + 81, 130, 28);
        c->extraArea = { x, y2 + 14, left, 160 };
    };

    content.paintExtra = [c] (juce::Graphics& g)
    {
        const int w = c->getWidth(), h = c->getHeight();
        const int s = juce::jmin (h, 90);
        // Uses the same height rule as h90 in the layout, so the hint fills the strip under the
        // controls; it has 60 px side insets, and its width is clamped at 0.
        drawHint (g, { 60, h - s, juce::jmax (w - 120, 0), s },
                  "Lane A and lane B run side by side and Blend mixes them back together. With nothing in lane B "
                  "it's your clean bass: put a drive or amp in lane A and blend in grit while the low end stays "
                  "solid. Drag blocks into lane B to process it too. Double-click the split to switch it off.");
    };
}
} // namespace zephrane
