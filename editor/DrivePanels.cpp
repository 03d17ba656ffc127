/*
 * Builds the panels for the grind, warm and fuzz drives and for the amp. Each build function adds
 * its controls through the kit and keeps raw pointers to them. It then stores a layout lambda on
 * the kit's content that places those controls in whatever bounds the content is given. The amp
 * panel also installs a refresh lambda that polls the amp model parameter and recolours its
 * controls when the model changes; the lambda keeps the last fully applied model in its own
 * mutable capture.
 */
#include "editor/PanelHost.h"

#include "core/Parameters.h"
#include "core/ZephraneProcessor.h"
#include "editor/AmpSelector.h"
#include "editor/Knob.h"
#include "editor/Palette.h"
#include "editor/Pills.h"

#include <array>

// Panels of the three drives (grind, warm, fuzz) and of the amp.

namespace zephrane
{
void PanelHost::buildGrind (Kit& kit)
{
    auto& content = kit.content;
    auto* level = kit.addKnob (ParamIDs::grindLevel, "Level");
    auto* blend = kit.addKnob (ParamIDs::grindBlend, "Blend", "How much dirt: your clean signal makes up the rest, so the low end stays");
    auto* drive = kit.addKnob (ParamIDs::grindDrive, "Drive");
    auto* grunt = kit.addPills (ParamIDs::grindGrunt, "Grunt");
    auto* attack = kit.addPills (ParamIDs::grindAttack, "Attack");
    grunt->setTooltip ("Lows going into the distortion: Fat is woolly and huge, Cut is tight");
    attack->setTooltip ("Highs going into the distortion: Boost for clank and snarl");
    auto* bass = kit.addKnob (ParamIDs::grindBass, "Bass", "+/-12 dB at 100 Hz");
    auto* loMid = kit.addKnob (ParamIDs::grindLoMid, "Lo Mids");
    auto* loMidFreq = kit.addPills (ParamIDs::grindLoMidFreq);
    auto* hiMid = kit.addKnob (ParamIDs::grindHiMid, "Hi Mids");
    auto* hiMidFreq = kit.addPills (ParamIDs::grindHiMidFreq);
    auto* treble = kit.addKnob (ParamIDs::grindTreble, "Treble", "+/-12 dB at 5 kHz");

    auto* c = &content;
    // The top band (at most 150 px) is split into thirds. The left two thirds hold level, blend
    // and drive; the right third stacks the two pill rows. Below a gap of at most 10 px sit the
    // four EQ knobs across the full width, with 34 px kept free at the bottom for the frequency
    // pills. Example: w = 900 gives a3 = 300, a 600 px knob row and pills at x = 620.
    content.layout = [=] (juce::Rectangle<int> b)
    {
        const int w = b.getWidth(), h = b.getHeight();
        const int t = juce::jmin (h, 150);
        const int a3 = w / 3;
        layoutRow ({ 0, 0, w - a3, t }, { level, blend, drive }, 170);
        // Starts 14 px down and is 30 px shorter than the top band, clamped to zero height when
        // that band is under 30 px.
        c->extraArea = { 0, 14, w - a3, juce::jmax (0, t - 30) };

        // Centres the 260 px pill rows in the right third; when that third is narrower than 260
        // the offset goes negative and the pills reach left into the knob area.
        const int x = (w - a3) + (a3 - 260) / 2;
        const int half = t / 2;
        grunt->setBounds (x, (half - 52) / 2, 260, 52);
        attack->setBounds (x, half + ((t - half) - 52) / 2, 260, 52);

        const int g = juce::jmin (h - t, 10);
        const int y2 = t + g;
        layoutRow ({ 0, y2, w, (h - t - g) - 34 }, { bass, loMid, hiMid, treble }, 200);
        // This must run after the layoutRow above, since it reads the knob positions just set.
        // Each frequency row sits under its knob, inset 6 px on each side, in the bottom 32 px.
        for (auto [row, knob] : { std::pair<Pills*, Knob*> { loMidFreq, loMid }, { hiMidFreq, hiMid } })
            row->setBounds (knob->getX() + 6, h - 32, juce::jmax (0, knob->getWidth() - 12), 30);
    };
}

void PanelHost::buildWarm (Kit& kit)
{
    auto& content = kit.content;
    auto* bright = kit.addPills (ParamIDs::warmBright, "BRIGHT");
    auto* drive = kit.addKnob (ParamIDs::warmDrive, "Drive");
    auto* blend = kit.addKnob (ParamIDs::warmBlend, "Blend");
    auto* level = kit.addKnob (ParamIDs::warmLevel, "Level");
    auto* era = kit.addKnob (ParamIDs::warmEra, "Era", "0: round, soft and loose. 10: tighter, brighter, more compressed.");
    auto* bass = kit.addKnob (ParamIDs::warmBass, "Bass");
    auto* treble = kit.addKnob (ParamIDs::warmTreble, "Treble");

    auto* c = &content;
    content.layout = [=] (juce::Rectangle<int> b)
    {
        bright->setBounds ((b.getWidth() - 100) / 2, headerY (b.getHeight()), 100, 28);
        layoutHeaderRow (*c, b, 160, { drive, blend, level, era, bass, treble });
    };
}

void PanelHost::buildFuzz (Kit& kit)
{
    auto& content = kit.content;
    auto* drive = kit.addKnob (ParamIDs::fuzzDrive, "Drive");
    auto* shape = kit.addKnob (ParamIDs::fuzzShape, "Shape", "0: thick and smooth. 10: gated and splatty.");
    auto* tone = kit.addKnob (ParamIDs::fuzzTone, "Tone");
    auto* gate = kit.addKnob (ParamIDs::fuzzGate, "Gate", "Starves the splatty voice so notes sputter out");
    auto* blend = kit.addKnob (ParamIDs::fuzzBlend, "Blend", "Clean bass under the fuzz");
    auto* level = kit.addKnob (ParamIDs::fuzzLevel, "Level");

    auto* c = &content;
    // One centred row of all six knobs, with no header controls.
    content.layout = [=] (juce::Rectangle<int> b) { layoutCentredRow (*c, b, 20, 6, 160, { drive, shape, tone, gate, blend, level }); };
}

void PanelHost::buildAmp (Kit& kit)
{
    auto& content = kit.content;
    auto* selector = content.addOwned (std::make_unique<AmpSelector> (processor));
    auto* gain = kit.addKnob (ParamIDs::ampGain, "Gain", "Preamp gain. Past about 7.4 it adds a tight push into the amp.");
    auto* bass = kit.addKnob (ParamIDs::ampBass, "Bass", "Active bass, +/-15 dB");
    auto* mid = kit.addKnob (ParamIDs::ampMid, "Mid", "Active mid, +/-12 dB at the frequency below");
    auto* treble = kit.addKnob (ParamIDs::ampTreble, "Treble", "Active treble, +/-15 dB");
    auto* master = kit.addKnob (ParamIDs::ampMaster, "Master", "Power amp drive: more sag and saturation up high");
    auto* midFreq = kit.addPills (ParamIDs::ampMidFreq, "Mid Freq");
    auto* bright = kit.addPills (ParamIDs::ampBright, "BRIGHT");
    bright->setTooltip ("A lift around 6 kHz for string zing");
    auto* deep = kit.addPills (ParamIDs::ampDeep, "DEEP");
    deep->setTooltip ("More deep lows and a scooped 500 Hz, the classic rock bass switch");

    auto* c = &content;
    content.layout = [=] (juce::Rectangle<int> b)
    {
        // The selector takes a left column up to 180 px wide. The controls use what is left after
        // a gap of at most 24 px. rowY centres a 300 px block: the knob row at +0..200, the
        // mid-frequency pills at +214..270 and the two switches at +236..264. Example: h = 400
        // gives rowY = 50.
        const int w = b.getWidth(), h = b.getHeight();
        const int sw = juce::jmin (w, 180);
        selector->setBounds (0, 0, sw, juce::jmax (0, h - 10));
        const int g = juce::jmin (w - sw, 24);
        const int x2 = sw + g, w2 = w - sw - g;
        const int rowY = (h - 300) / 2;
        layoutRow ({ x2, rowY, w2, 200 }, { gain, bass, mid, treble, master }, 160);
        c->extraArea = { x2, rowY + 14, w2, 170 };

        // Mid Freq gets three fifths of the control width and the two switches share the rest in
        // equal halves, each 110 px wide and centred. Example: w2 = 700 gives w3 = 420, a 400 px
        // pill row, and two 140 px halves.
        const int w3 = juce::jmin (w2, (3 * w2) / 5);
        midFreq->setBounds (x2 + 10, rowY + 214, juce::jmax (0, w3 - 20), 56);
        const int w4 = w2 - w3, x3 = x2 + w3, hw = w4 / 2;
        bright->setBounds (x3 + (hw - 110) / 2, rowY + 236, 110, 28);
        deep->setBounds (x3 + hw + ((w4 - hw) - 110) / 2, rowY + 236, 110, 28);
    };

    // The knobs and the switches all wear the chosen amp's colour.
    const std::array<Knob*, 5> knobs { gain, bass, mid, treble, master };
    const std::array<Pills*, 3> switches { midFreq, bright, deep };
    // colouredModel starts at -1, so the first refresh always colours the controls.
    content.refresh = [this, selector, knobs, switches, colouredModel = -1]() mutable
    {
        const int model = (int) rawValue (ParamIDs::ampModel);
        // Runs on every refresh, before the early return, so the selector is checked even when the
        // colour stays the same.
        selector->repaintIfModelChanged();
        if (model == colouredModel)
            return;
        // A knob being typed into keeps its colour (and the typed text) until it closes.
        const auto colour = ampColour (model);
        bool coloured = true;
        // setAccent is called before the && so that every knob is tried even after one refuses. If
        // any knob refuses, colouredModel is left unchanged and the next refresh tries again. The
        // pill rows' setAccent result is not consulted.
        for (auto* knob : knobs)
            coloured = knob->setAccent (colour) && coloured;
        for (auto* row : switches)
            row->setAccent (colour);
        if (coloured)
            colouredModel = model;
    };
}
} // namespace zephrane
