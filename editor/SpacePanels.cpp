/*
 * Builds the chorus, delay and reverb panels. Each build call gets its pill selectors and knobs
 * from the kit, then stores a layout lambda in the kit's content. That lambda centres the header
 * controls on one row and passes the knobs to PanelHost::layoutHeaderRow. The delay panel adds a
 * tempo-division combo box over its Time knob, plus a refresh lambda that shows one or the other
 * depending on the sync parameter.
 */
#include "editor/PanelHost.h"

#include "core/Parameters.h"
#include "core/ZephraneProcessor.h"
#include "editor/Knob.h"
#include "editor/Pills.h"

#include <memory>

// Panels of the chorus, the delay and the reverb: header controls over one row of knobs.

namespace zephrane
{
namespace
{
// One header control and the width it gets; its left edge is the centred position moved by the
// offset.
struct HeaderItem
{
    juce::Component* component;
    int width;
    int offset;   // from the centred position
};

// Every header item goes on the same row, 28 px high, at x = (w - width) / 2 + offset: with w =
// 1000, width 240 and offset 0, x is 380.
void layoutSpace (PanelHost::Content& c, juce::Rectangle<int> b, std::initializer_list<HeaderItem> header,
                  std::initializer_list<juce::Component*> knobs, int maximumCell)
{
    const int w = b.getWidth(), y = PanelHost::headerY (b.getHeight());
    for (const auto& item : header)
        item.component->setBounds ((w - item.width) / 2 + item.offset, y, item.width, 28);
    PanelHost::layoutHeaderRow (c, b, maximumCell, knobs);
}
} // namespace

void PanelHost::buildChorus (Kit& kit)
{
    auto& content = kit.content;
    auto* mode = kit.addPills (ParamIDs::chorusMode);
    auto* rate = kit.addKnob (ParamIDs::chorusRate, "Rate");
    auto* depth = kit.addKnob (ParamIDs::chorusDepth, "Depth");
    auto* mix = kit.addKnob (ParamIDs::chorusMix, "Mix");
    auto* lowCut = kit.addKnob (ParamIDs::chorusLowCut, "Low Cut", "Everything under this stays dry and centred");

    auto* c = &content;
    content.layout = [=] (juce::Rectangle<int> b) { layoutSpace (*c, b, { { mode, 240, 0 } }, { rate, depth, mix, lowCut }, 180); };
}

void PanelHost::buildDelay (Kit& kit)
{
    auto& content = kit.content;
    auto* mode = kit.addPills (ParamIDs::delayMode);
    auto* sync = kit.addPills (ParamIDs::delaySync, "SYNC");
    sync->setTooltip ("Lock the delay time to the host's tempo");
    auto* ping = kit.addPills (ParamIDs::delayPing, "PING-PONG");
    auto* time = kit.addKnob (ParamIDs::delayTime, "Time");
    auto* division = content.addOwned (std::make_unique<juce::ComboBox>());
    fillChoiceBox (*division, kit.tree, ParamIDs::delayDivision);
    // The refresh lambda below captures this pointer, which keeps the attachment alive as long as
    // that lambda lives; the local copy alone would detach the box when this function returns.
    auto divisionAttachment = std::make_shared<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (
        kit.tree, ParamIDs::delayDivision, *division);
    auto* feedback = kit.addKnob (ParamIDs::delayFeedback, "Feedback");
    auto* tone = kit.addKnob (ParamIDs::delayTone, "Tone");
    auto* lowCut = kit.addKnob (ParamIDs::delayLowCut, "Low Cut", "Keeps the repeats out of your low end");
    auto* mix = kit.addKnob (ParamIDs::delayMix, "Mix");

    auto* c = &content;
    content.layout = [=] (juce::Rectangle<int> b)
    {
        // At w = 1000 the mode pills span 215 to 545, SYNC spans 590 to 670 and PING-PONG spans
        // 680 to 800, so the offsets keep the three apart on one line.
        layoutSpace (*c, b, { { mode, 330, -120 }, { sync, 80, 130 }, { ping, 120, 240 } },
                     { time, feedback, tone, lowCut, mix }, 170);
        // This must run after layoutSpace because it reads the Time knob's new bounds: the 110 x
        // 28 box is centred on that knob, in the spot the knob gives up when synced.
        division->setBounds (time->getX() + (time->getWidth() - 110) / 2, time->getY() + (time->getHeight() - 28) / 2, 110, 28);
    };

    content.refresh = [this, time, division, divisionAttachment]
    {
        // Either Time or the division box is visible, never both; the raw sync value counts as on
        // above 0.5.
        const bool synced = rawValue (ParamIDs::delaySync) > 0.5f;
        time->setVisible (! synced);
        division->setVisible (synced);
    };
}

void PanelHost::buildReverb (Kit& kit)
{
    auto& content = kit.content;
    auto* mode = kit.addPills (ParamIDs::reverbMode);
    auto* size = kit.addKnob (ParamIDs::reverbSize, "Size");
    auto* tone = kit.addKnob (ParamIDs::reverbTone, "Tone");
    auto* pre = kit.addKnob (ParamIDs::reverbPre, "Pre-delay");
    auto* lowCut = kit.addKnob (ParamIDs::reverbLowCut, "Low Cut", "Keeps the low end dry");
    auto* mix = kit.addKnob (ParamIDs::reverbMix, "Mix");

    auto* c = &content;
    content.layout = [=] (juce::Rectangle<int> b)
    { layoutSpace (*c, b, { { mode, 380, 0 } }, { size, tone, pre, lowCut, mix }, 170); };
}
} // namespace zephrane
