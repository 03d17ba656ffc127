/*
 * Builds the panels for the gate, compressor, octaver, synth, envelope filter and pitch shifter,
 * following the pattern of the kit adding controls and content.layout placing them. The gate and
 * compressor panels read atomics published by their blocks in the processor's engine. They do this
 * from refresh lambdas, so the view follows the audio state by polling rather than by being
 * notified. Three panels draw a fixed hint line along the bottom through the shared helper.
 */
#include "editor/PanelHost.h"

#include "core/Parameters.h"
#include "core/ZephraneProcessor.h"
#include "editor/GrMeter.h"
#include "editor/Knob.h"
#include "editor/Palette.h"
#include "editor/Pills.h"
#include "rig/CompBlock.h"
#include "rig/GateBlock.h"

// Panels of the gate, compressor, octaver, synth, envelope filter and pitch shifter.

namespace zephrane
{
namespace
{
// The lambda captures the content by reference and keeps only the text pointer, so the text must
// outlive the content; the callers here pass string literals. The hint strip is at most 44 px
// tall.
void hintAtBottom (PanelHost::Content& c, const char* text)
{
    c.paintExtra = [&c, text] (juce::Graphics& g)
    {
        const int s = juce::jmin (c.getHeight(), 44);
        PanelHost::drawHint (g, { 0, c.getHeight() - s, c.getWidth(), s }, text);
    };
}
} // namespace

void PanelHost::buildGate (Kit& kit)
{
    auto& content = kit.content;
    auto* thresh = kit.addKnob (ParamIDs::gateThresh, "Threshold", "The gate opens above this level");
    auto* release = kit.addKnob (ParamIDs::gateRelease, "Release", "How quickly it closes after you stop");

    auto* c = &content;
    content.layout = [c, thresh, release] (juce::Rectangle<int> b) { layoutCentredRow (*c, b, 20, 6, 190, { thresh, release }); };

    // The lambdas below hold this raw pointer, so they rely on the gate block living as long as
    // the panel.
    auto* gate = &processor.engine.block<GateBlock> (BlockTypes::gate);
    content.paintExtra = [c, gate] (juce::Graphics& g)
    {
        // Paint reads the flag itself rather than refresh's cached value, so it always shows the
        // current state.
        const bool open = gate->open.load();
        const int s = juce::jmin (c->getHeight(), 40);
        g.setColour (open ? blockColour (BlockTypes::gate) : Palette::textMuted);
        g.setFont (makeFont (12.0f, juce::Font::bold).withExtraKerningFactor (0.1f));
        g.drawText (open ? "OPEN" : "CLOSED", juce::Rectangle<int> (0, c->getHeight() - s, c->getWidth(), s),
                    juce::Justification::centred, true);
    };
    // shownOpen starts at -1, so the first refresh always repaints. Afterwards only a flip of the
    // flag repaints, and only the bottom strip. That strip uses the same min(height, 40) as paint,
    // so the two must stay equal.
    content.refresh = [c, gate, shownOpen = -1]() mutable
    {
        const int open = gate->open.load() ? 1 : 0;
        if (open == shownOpen)
            return;
        shownOpen = open;
        const int s = juce::jmin (c->getHeight(), 40);
        c->repaint (0, c->getHeight() - s, c->getWidth(), s);
    };
}

void PanelHost::buildCompressor (Kit& kit)
{
    auto& content = kit.content;
    auto* mode = kit.addPills (ParamIDs::compMode);
    auto* sustain = kit.addKnob (ParamIDs::compSustain, "Sustain", "How hard it squeezes. Makeup gain is automatic.");
    auto* attack = kit.addKnob (ParamIDs::compAttack, "Attack", "Slower lets the pluck through before it clamps down");
    auto* release = kit.addKnob (ParamIDs::compRelease, "Release");
    auto* blend = kit.addKnob (ParamIDs::compBlend, "Blend", "Parallel compression: 100% is all compressed");
    auto* level = kit.addKnob (ParamIDs::compLevel, "Level");
    auto* meter = content.addOwned (std::make_unique<GrMeter> (kit.accent));

    auto* c = &content;
    content.layout = [c, mode, sustain, attack, release, blend, level, meter] (juce::Rectangle<int> b)
    {
        const int w = b.getWidth();
        // The mode pills are 300 px wide and centred on the header line. The meter sits 14 px
        // below the knob row that layoutHeaderRow returns.
        mode->setBounds ((w - 300) / 2, headerY (b.getHeight()), 300, 28);
        const auto row = layoutHeaderRow (*c, b, 170, { sustain, attack, release, blend, level });
        meter->setBounds ((w - 260) / 2, row.getBottom() + 14, 260, 52);
    };

    auto* comp = &processor.engine.block<CompBlock> (BlockTypes::comp);
    // Pushes the block's current gain reduction to the meter on every refresh, with no check for
    // change.
    content.refresh = [comp, meter] { meter->setLevel (comp->gainReduction.load()); };
}

void PanelHost::buildOctaver (Kit& kit)
{
    auto& content = kit.content;
    auto* sub1 = kit.addKnob (ParamIDs::octSub1, "-1 Oct", "One octave down");
    auto* sub2 = kit.addKnob (ParamIDs::octSub2, "-2 Oct", "Two octaves down");
    auto* up = kit.addKnob (ParamIDs::octUp, "+1 Oct", "An octave up, rough and ringy");
    auto* dry = kit.addKnob (ParamIDs::octDry, "Dry");
    auto* tone = kit.addKnob (ParamIDs::octTone, "Tone", "Darkens the octave voices");

    auto* c = &content;
    content.layout = [c, sub1, sub2, up, dry, tone] (juce::Rectangle<int> b)
    { layoutCentredRow (*c, b, 24, 10, 170, { sub1, sub2, up, dry, tone }); };
    hintAtBottom (content, "Tracks single notes. Play cleanly above the 5th fret for the steadiest sub.");
}

void PanelHost::buildSynth (Kit& kit)
{
    auto& content = kit.content;
    auto* wave = kit.addPills (ParamIDs::synthWave);
    auto* octave = kit.addPills (ParamIDs::synthOctave);
    auto* cutoff = kit.addKnob (ParamIDs::synthCutoff, "Cutoff");
    auto* reso = kit.addKnob (ParamIDs::synthReso, "Resonance");
    auto* env = kit.addKnob (ParamIDs::synthEnv, "Envelope", "How far each note sweeps the filter open");
    auto* decay = kit.addKnob (ParamIDs::synthDecay, "Decay", "How fast the sweep closes again");
    auto* level = kit.addKnob (ParamIDs::synthLevel, "Synth");
    auto* dry = kit.addKnob (ParamIDs::synthDry, "Dry");

    auto* c = &content;
    content.layout = [c, wave, octave, cutoff, reso, env, decay, level, dry] (juce::Rectangle<int> b)
    {
        const int w = b.getWidth(), y = headerY (b.getHeight());
        const int half = w / 2;
        // The header is split in two: the 300 px wave pills are centred in the left half and the
        // 220 px octave pills in the right half.
        wave->setBounds ((half - 300) / 2, y, 300, 28);
        octave->setBounds (half + ((w - half) - 220) / 2, y, 220, 28);
        layoutHeaderRow (*c, b, 160, { cutoff, reso, env, decay, level, dry });
    };
    hintAtBottom (content, "Follows the note you play. Single notes only; chords confuse it.");
}

void PanelHost::buildEnvelope (Kit& kit)
{
    auto& content = kit.content;
    auto* mode = kit.addPills (ParamIDs::envMode);
    auto* down = kit.addPills (ParamIDs::envDown, "DOWN");
    auto* sens = kit.addKnob (ParamIDs::envSens, "Sens", "How much your playing opens the filter");
    auto* freq = kit.addKnob (ParamIDs::envFreq, "Start", "Where the sweep starts");
    auto* range = kit.addKnob (ParamIDs::envRange, "Range", "How far it sweeps");
    auto* reso = kit.addKnob (ParamIDs::envReso, "Resonance", "The quack");
    auto* decay = kit.addKnob (ParamIDs::envDecay, "Decay");
    auto* mix = kit.addKnob (ParamIDs::envMix, "Mix");

    auto* c = &content;
    content.layout = [c, mode, down, sens, freq, range, reso, decay, mix] (juce::Rectangle<int> b)
    {
        const int w = b.getWidth(), y = headerY (b.getHeight());
        // The mode pills sit 80 px left of centre and DOWN sits 130 px right of centre. Example: w
        // = 1000 puts mode at x 290..550 and DOWN at x 590..670, leaving a 40 px gap between them.
        mode->setBounds ((w - 260) / 2 - 80, y, 260, 28);
        down->setBounds ((w - 80) / 2 + 130, y, 80, 28);
        layoutHeaderRow (*c, b, 160, { sens, freq, range, reso, decay, mix });
    };
}

void PanelHost::buildPitch (Kit& kit)
{
    auto& content = kit.content;
    auto* semis = kit.addKnob (ParamIDs::pitchSemis, "Shift", "Semitones up or down");
    auto* fine = kit.addKnob (ParamIDs::pitchFine, "Fine", "Cents, for detuned doubling");
    auto* mix = kit.addKnob (ParamIDs::pitchMix, "Mix", "50% is a two-voice harmony; 100% is only the shifted voice");

    auto* c = &content;
    content.layout = [c, semis, fine, mix] (juce::Rectangle<int> b) { layoutCentredRow (*c, b, 24, 10, 200, { semis, fine, mix }); };
    hintAtBottom (content, "Polyphonic. Big shifts down get grainy, which can be the point.");
}
} // namespace zephrane
