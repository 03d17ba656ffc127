/*
 * Holds the factory preset table and answers which parameters a preset must leave alone.
 * buildFactoryPresets fills a fixed array once, and factoryPresets keeps the result in a
 * function-local static vector. Positions in that vector are the indices
 * ZephraneProcessor::loadPreset accepts. applyPreset then walks every ranged parameter and takes
 * the listed value, or else the default, skipping any id isGlobalParameter names. Each entry pairs
 * a category, a name, a description, chain text and a list of plain values, with choice parameters
 * given as indices into the lists built in createParameterLayout.
 */
#include "core/FactoryPresets.h"

#include "core/Parameters.h"

// Kept free of the processor so that anything needing only the preset data (the host
// test among them) can compile this file on its own.

namespace
{
// Builds the table from a local array of aggregates; using namespace ParamIDs lets each value name
// its parameter bare. A value is in the parameter's plain units and is snapped to its step and
// clamped to its range when applied. An id listed twice ends on its last value, because
// applyPreset keeps scanning after a match. Chain text is semicolon-separated sections pre, a, b
// and post, each a comma list of block names, and goes to parseChainSpec as it stands. Only an
// empty chain, as in the first entry, is replaced by defaultChainSpec.
std::vector<FactoryPreset> buildFactoryPresets()
{
    using namespace ParamIDs;

    // Every block that defaults to off is switched on explicitly by the presets that
    // use it; the ones that default to on are left to their defaults.
    const FactoryPreset presets[] = {
        { "", "Default",
          "Comp, Grind blended with your clean bass, Korval into the 8x10",
          "",
          {} },

        // GROWL
        { "GROWL", "Modern Growl",
          "The classic blend: grind on top, clean lows underneath, straight into a 4x10. No amp.",
          "pre=gate,comp;a=grind;b=;post=cab,eq",
          { { compMode, 0 }, { compSustain, 4.5f }, { compAttack, 15 }, { grindDrive, 6 }, { grindBlend, 100 },
            { grindAttack, 2 }, { grindLoMid, 2 }, { grindLoMidFreq, 1 }, { grindHiMid, 3 }, { grindHiMidFreq, 1 },
            { splitBlend, 55 }, { cabModel, 1 }, { cabDi, 30 }, { eqOn, 1 }, { eq40, -2 }, { eq80, 1.5f },
            { eq640, -1.5f }, { outGain, 0.3f } } },

        { "GROWL", "Clank & Snarl",
          "Pick-friendly metallic clank: Attack boosted, hi mids up at 3 kHz.",
          "pre=gate,comp;a=grind;b=;post=amp,cab",
          { { compMode, 2 }, { compSustain, 5 }, { compAttack, 6 }, { grindDrive, 7 }, { grindBlend, 100 },
            { grindAttack, 2 }, { grindGrunt, 0 }, { grindHiMid, 6 }, { grindHiMidFreq, 2 }, { grindTreble, 3 },
            { splitBlend, 60 }, { ampModel, 2 }, { ampGain, 4.5f }, { ampTreble, 6 }, { cabModel, 1 },
            { cabTweeter, 3 }, { outGain, -0.6f } } },

        { "GROWL", "Djent Bass",
          "Tight, gated and grindy, with only the clean lows under the dirt.",
          "pre=gate,comp;a=grind;b=;post=amp,cab,eq",
          { { gateThresh, -55 }, { gateRelease, 40 }, { compMode, 2 }, { compSustain, 6 }, { compAttack, 4 },
            { grindDrive, 7.5f }, { grindBlend, 100 }, { grindGrunt, 0 }, { grindAttack, 2 }, { grindLoMid, -3 },
            { grindHiMid, 4 }, { grindHiMidFreq, 1 }, { splitBlend, 65 }, { splitLowsOn, 1 }, { splitLows, 180 },
            { ampModel, 4 }, { ampGain, 4 }, { cabModel, 1 }, { eqOn, 1 }, { eq80, 2 }, { eq640, -3 },
            { eq2k5, 3 }, { outGain, -1.4f } } },

        { "GROWL", "Doom Fuzz",
          "Thick fuzz into a cranked British head, with a clean sub keeping the floor solid.",
          "pre=gate;a=fuzz,amp;b=;post=cab",
          { { gateThresh, -60 }, { fuzzOn, 1 }, { fuzzDrive, 8 }, { fuzzShape, 1.5f }, { fuzzTone, 3.5f },
            { fuzzBlend, 100 }, { ampModel, 3 }, { ampGain, 6 }, { ampMaster, 6.5f }, { ampTreble, 4 },
            { splitBlend, 70 }, { splitLowsOn, 1 }, { splitLows, 140 }, { cabModel, 0 }, { cabDi, 15 },
            { outGain, 2.4f } } },

        { "GROWL", "Parallel Wall",
          "Lane A: grind into Heskar. Lane B: squashed clean bass with its own EQ. Then one cab.",
          "pre=gate;a=grind,amp;b=comp,eq;post=cab",
          { { grindDrive, 6.5f }, { grindBlend, 100 }, { grindGrunt, 2 }, { ampModel, 3 }, { ampGain, 5.5f },
            { compMode, 2 }, { compSustain, 7 }, { compAttack, 20 }, { eqOn, 1 }, { eq40, 2 }, { eq80, 3 },
            { eq1k2, -4 }, { eq2k5, -6 }, { eq5k, -8 }, { splitBlend, 50 }, { cabModel, 0 }, { outGain, 3.5f } } },

        // ROCK
        { "ROCK", "Classic Rock Stack",
          "Korval into the 8x10 with a touch of DI. Dig in and it growls.",
          "pre=comp;a=;b=;post=amp,cab",
          { { splitOn, 0 }, { compMode, 1 }, { compSustain, 3.5f }, { ampModel, 0 }, { ampGain, 6.2f },
            { ampBass, 6 }, { ampMid, 5.6f }, { ampTreble, 5.4f }, { ampMaster, 6 }, { cabModel, 0 },
            { cabDi, 30 }, { outGain, -1.8f } } },

        { "ROCK", "Pick Punk",
          "Bright, compressed and mid-forward for pick playing.",
          "pre=gate,comp;a=;b=;post=amp,cab,eq",
          { { splitOn, 0 }, { compMode, 2 }, { compSustain, 6 }, { compAttack, 5 }, { ampModel, 3 },
            { ampGain, 6.5f }, { ampBright, 1 }, { ampMid, 6.5f }, { ampMidFreq, 3 }, { cabModel, 1 },
            { cabTweeter, 2 }, { eqOn, 1 }, { eq160, -2 }, { eq1k2, 2 }, { outGain, -0.8f } } },

        { "ROCK", "Deep Switch Rock",
          "The scooped rock bass sound: Deep on, mids pulled at 450 Hz.",
          "pre=comp;a=;b=;post=amp,cab",
          { { splitOn, 0 }, { compMode, 0 }, { compSustain, 4 }, { ampModel, 0 }, { ampGain, 5.5f },
            { ampDeep, 1 }, { ampMid, 4 }, { ampMidFreq, 1 }, { ampTreble, 6 }, { cabModel, 0 }, { cabDi, 20 },
            { outGain, 1.9f } } },

        { "ROCK", "Fuzz Riff Machine",
          "Octave-up fuzz for riffs that cut like a guitar, through a 4x12.",
          "pre=gate,oct;a=fuzz;b=;post=amp,cab",
          { { octSub1, 0 }, { octUp, 60 }, { octDry, 90 }, { fuzzOn, 1 }, { fuzzDrive, 7 }, { fuzzShape, 4 },
            { fuzzTone, 6 }, { fuzzBlend, 100 }, { splitBlend, 75 }, { splitLowsOn, 1 }, { splitLows, 120 },
            { ampModel, 3 }, { ampGain, 5.5f }, { cabModel, 4 }, { cabDi, 25 }, { octOn, 1 }, { outGain, 1 } } },

        // CLEAN & VINTAGE
        { "CLEAN & VINTAGE", "Sixties Soul",
          "Round and woody: Drask into a 1x15, treble rolled off.",
          "pre=comp;a=;b=;post=amp,cab",
          { { splitOn, 0 }, { compMode, 1 }, { compSustain, 3 }, { ampModel, 1 }, { ampGain, 4 }, { ampBass, 6 },
            { ampTreble, 3.5f }, { ampMidFreq, 0 }, { ampMid, 5.8f }, { cabModel, 2 }, { cabDi, 15 },
            { outGain, 0 } } },

        { "CLEAN & VINTAGE", "Studio DI + Mic",
          "Clean Veltor, half DI and half miked 8x10, like a studio session.",
          "pre=comp;a=;b=;post=amp,cab,eq",
          { { splitOn, 0 }, { compMode, 0 }, { compSustain, 3.5f }, { compAttack, 20 }, { ampModel, 2 },
            { ampGain, 4 }, { cabModel, 0 }, { cabDi, 50 }, { eqOn, 1 }, { eq320, -1.5f }, { eq2k5, 1 },
            { outGain, -0.3f } } },

        { "CLEAN & VINTAGE", "Hi-Fi Slap",
          "Bright and punchy for slap: fast FET comp, scooped mids, horn up.",
          "pre=comp;a=;b=;post=amp,cab,eq",
          { { splitOn, 0 }, { compMode, 2 }, { compSustain, 5.5f }, { compAttack, 3 }, { compRelease, 120 },
            { ampModel, 2 }, { ampGain, 4 }, { ampBass, 6.5f }, { ampMid, 3.5f }, { ampMidFreq, 1 },
            { ampTreble, 6.5f }, { ampBright, 1 }, { cabModel, 3 }, { cabTweeter, 3 }, { eqOn, 1 }, { eq80, 2 },
            { eq640, -2 }, { eq5k, 2 }, { outGain, 4.3f } } },

        { "CLEAN & VINTAGE", "Warm Tube Push",
          "Vintage-style drive just breaking up, into Drask and a 1x15.",
          "pre=comp;a=warm;b=;post=amp,cab",
          { { compMode, 1 }, { compSustain, 3 }, { warmOn, 1 }, { warmDrive, 5 }, { warmEra, 3 },
            { warmBlend, 100 }, { splitBlend, 70 }, { ampModel, 1 }, { ampGain, 4.5f }, { cabModel, 2 },
            { outGain, 0.4f } } },

        { "CLEAN & VINTAGE", "Sub Octave Clean",
          "A smooth sub an octave down (and a hint of two) under a clean amp.",
          "pre=comp,oct;a=;b=;post=amp,cab",
          { { splitOn, 0 }, { octOn, 1 }, { octSub1, 75 }, { octSub2, 25 }, { octDry, 85 }, { octTone, 3 },
            { compMode, 1 }, { compSustain, 4 }, { ampModel, 1 }, { ampGain, 3.5f }, { cabModel, 2 },
            { outGain, 1.3f } } },

        // MODERN
        { "MODERN", "Zelm Tight",
          "The modern hybrid amp: clean controlled lows, grind on top.",
          "pre=gate,comp;a=;b=;post=amp,cab,eq",
          { { splitOn, 0 }, { compMode, 0 }, { compSustain, 4 }, { ampModel, 4 }, { ampGain, 6 }, { ampMid, 5.5f },
            { ampMidFreq, 3 }, { cabModel, 1 }, { eqOn, 1 }, { eq40, -2 }, { eq320, -2 }, { eq2k5, 2 },
            { outGain, 0.5f } } },

        { "MODERN", "Wide Grind Chorus",
          "Grind with a wide chorus on top; the lows stay dry and centred.",
          "pre=gate,comp;a=grind;b=;post=cab,chorus,reverb",
          { { grindDrive, 5.5f }, { grindBlend, 100 }, { grindHiMid, 2 }, { splitBlend, 55 }, { cabModel, 1 },
            { cabDi, 35 }, { chorusOn, 1 }, { chorusRate, 0.5f }, { chorusDepth, 6 }, { chorusMix, 55 },
            { chorusLowCut, 220 }, { reverbOn, 1 }, { reverbMode, 0 }, { reverbSize, 4 }, { reverbMix, 15 },
            { outGain, 0 } } },

        // SYNTH & FILTER
        { "SYNTH & FILTER", "Auto-Wah Funk",
          "Envelope filter quack into a clean, punchy amp. Play with your fingers, hard.",
          "pre=comp,env;a=;b=;post=amp,cab",
          { { splitOn, 0 }, { compMode, 2 }, { compSustain, 5 }, { compAttack, 6 }, { envOn, 1 }, { envMode, 0 },
            { envSens, 6 }, { envFreq, 180 }, { envRange, 6.5f }, { envReso, 6.5f }, { envDecay, 140 },
            { ampModel, 2 }, { ampGain, 4 }, { cabModel, 1 }, { outGain, 8.8f } } },

        { "SYNTH & FILTER", "Sub Synth",
          "A square-wave synth an octave down, with a little of your bass on top.",
          "pre=gate,synth;a=;b=;post=amp,cab,chorus",
          { { splitOn, 0 }, { synthOn, 1 }, { synthWave, 1 }, { synthOctave, 1 }, { synthCutoff, 2.5f },
            { synthReso, 3 }, { synthEnv, 4 }, { synthDecay, 400 }, { synthLevel, 85 }, { synthDry, 35 },
            { ampModel, 2 }, { ampGain, 4 }, { cabModel, 3 }, { cabDi, 50 }, { chorusOn, 1 }, { chorusMix, 30 },
            { chorusLowCut, 300 }, { outGain, 3.6f } } },

        { "SYNTH & FILTER", "Acid Squelch",
          "Saw synth with a screaming filter sweep on every note, and a dotted echo.",
          "pre=gate,synth;a=;b=;post=eq,delay",
          { { splitOn, 0 }, { synthOn, 1 }, { synthWave, 0 }, { synthCutoff, 2 }, { synthReso, 8 }, { synthEnv, 8 },
            { synthDecay, 180 }, { synthLevel, 90 }, { synthDry, 10 }, { eqOn, 1 }, { eq40, -4 }, { eq640, 2 },
            { delayOn, 1 }, { delaySync, 1 }, { delayDivision, 4 }, { delayFeedback, 35 }, { delayMix, 20 },
            { delayLowCut, 250 }, { outGain, 2.1f } } },

        { "SYNTH & FILTER", "Octave Fuzz Synth",
          "Sub octave into a gated fuzz: the fake-synth bass of so many records.",
          "pre=gate,oct;a=fuzz;b=;post=amp,cab",
          { { octOn, 1 }, { octSub1, 80 }, { octDry, 60 }, { octTone, 5 }, { fuzzOn, 1 }, { fuzzDrive, 7.5f },
            { fuzzShape, 7 }, { fuzzGate, 4 }, { fuzzTone, 6 }, { fuzzBlend, 100 }, { splitBlend, 65 },
            { splitLowsOn, 1 }, { splitLows, 160 }, { ampModel, 2 }, { ampGain, 4.5f }, { cabModel, 1 },
            { outGain, 3.4f } } },

        { "SYNTH & FILTER", "Down Sweep",
          "The filter starts open and closes as you play harder: a reverse wah.",
          "pre=comp,env;a=;b=;post=amp,cab",
          { { splitOn, 0 }, { compSustain, 5 }, { envOn, 1 }, { envMode, 1 }, { envDown, 1 }, { envSens, 6 },
            { envFreq, 250 }, { envRange, 5 }, { envReso, 5 }, { envDecay, 220 }, { ampModel, 0 },
            { ampGain, 4.5f }, { cabModel, 1 }, { outGain, 7.8f } } },

        // SPACE
        { "SPACE", "Chorus Fretless",
          "Smooth opto comp, a lush chorus and a hall, for melodic lines.",
          "pre=comp;a=;b=;post=amp,cab,chorus,reverb",
          { { splitOn, 0 }, { compMode, 1 }, { compSustain, 5 }, { ampModel, 2 }, { ampGain, 4 },
            { ampTreble, 4.5f }, { cabModel, 3 }, { cabDi, 40 }, { chorusOn, 1 }, { chorusRate, 0.7f },
            { chorusDepth, 6.5f }, { chorusMix, 55 }, { chorusLowCut, 180 }, { reverbOn, 1 }, { reverbMode, 2 },
            { reverbSize, 5 }, { reverbMix, 22 }, { outGain, 1.2f } } },

        { "SPACE", "Post-Punk Lead Bass",
          "High on the neck with a pick: bright, chorused, a dotted-eighth echo.",
          "pre=gate,comp;a=;b=;post=amp,cab,chorus,delay,reverb",
          { { splitOn, 0 }, { compMode, 2 }, { compSustain, 5 }, { ampModel, 0 }, { ampGain, 5.5f }, { ampBass, 4 },
            { ampTreble, 7 }, { ampBright, 1 }, { cabModel, 1 }, { chorusOn, 1 }, { chorusRate, 0.9f },
            { chorusDepth, 6 }, { chorusMix, 55 }, { chorusLowCut, 250 }, { delayOn, 1 }, { delaySync, 1 },
            { delayDivision, 4 }, { delayFeedback, 30 }, { delayMix, 20 }, { reverbOn, 1 }, { reverbMode, 1 },
            { reverbSize, 4 }, { reverbMix, 15 }, { outGain, -0.3f } } },

        { "SPACE", "Jet Flanger",
          "A slow flanger sweeping over a growling amp.",
          "pre=comp;a=;b=;post=amp,cab,chorus",
          { { splitOn, 0 }, { ampModel, 0 }, { ampGain, 6 }, { cabModel, 0 }, { chorusOn, 1 }, { chorusMode, 1 },
            { chorusRate, 0.15f }, { chorusDepth, 7 }, { chorusMix, 60 }, { chorusLowCut, 150 },
            { outGain, -0.8f } } },

        { "SPACE", "Dub Echo",
          "Dark and round, with long analog echoes that stay out of the low end.",
          "pre=comp;a=;b=;post=amp,cab,delay,reverb",
          { { splitOn, 0 }, { compMode, 1 }, { ampModel, 1 }, { ampGain, 4 }, { ampTreble, 2.5f }, { ampBass, 6.5f },
            { cabModel, 2 }, { delayOn, 1 }, { delayMode, 1 }, { delaySync, 1 }, { delayDivision, 1 },
            { delayFeedback, 55 }, { delayTone, 3.5f }, { delayLowCut, 250 }, { delayMix, 30 }, { reverbOn, 1 },
            { reverbMode, 0 }, { reverbSize, 5 }, { reverbMix, 15 }, { outGain, 0.5f } } },

        { "SPACE", "Shimmer Chords",
          "For bass chords and harmonics: an octave up, chorus, and a rising shimmer.",
          "pre=comp,pitch;a=;b=;post=amp,cab,chorus,reverb",
          { { splitOn, 0 }, { compMode, 1 }, { pitchOn, 1 }, { pitchSemis, 12 }, { pitchMix, 30 }, { ampModel, 2 },
            { ampGain, 4 }, { cabModel, 3 }, { cabDi, 40 }, { chorusOn, 1 }, { chorusMix, 45 },
            { chorusLowCut, 200 }, { reverbOn, 1 }, { reverbMode, 3 }, { reverbSize, 6 }, { reverbMix, 35 },
            { reverbLowCut, 250 }, { outGain, -1.3f } } },

        { "SPACE", "Fuzz Wash",
          "Smooth fuzz into an analog delay and a huge shimmer, for drones and swells.",
          "pre=gate;a=fuzz;b=;post=amp,cab,chorus,delay,reverb",
          { { fuzzOn, 1 }, { fuzzDrive, 6.5f }, { fuzzShape, 0 }, { fuzzTone, 4 }, { fuzzBlend, 100 },
            { splitBlend, 70 }, { ampModel, 0 }, { ampGain, 4.5f }, { cabModel, 0 }, { chorusOn, 1 },
            { chorusDepth, 7 }, { chorusMix, 45 }, { delayOn, 1 }, { delayMode, 1 }, { delayTime, 520 },
            { delayFeedback, 45 }, { delayMix, 25 }, { reverbOn, 1 }, { reverbMode, 3 }, { reverbSize, 7 },
            { reverbMix, 35 }, { outGain, -7.2f } } },

        // NAM
        { "NAM", "NAM Starter",
          "Load a capture in the NAM block. Lane B keeps your clean lows; the cab is ready for amp-only captures.",
          "pre=gate,comp;a=nam;b=;post=cab,eq",
          { { splitBlend, 70 }, { splitLowsOn, 1 }, { splitLows, 150 }, { cabModel, 1 }, { outGain, 2.6f } } },
    };

    // Copies the array into the vector in declaration order, so a preset's index is its position:
    // "Default" is 0, "Modern Growl" 1 and "NAM Starter" 28 of 29. loadPreset ignores an index
    // below 0 or at or past the size. Inserting an entry shifts every later index, and that index
    // is what the processor writes as its "preset" state property. Choice values are positions
    // too: compMode 2 is FET, grindHiMidFreq 2 is 3 kHz, ampModel 3 is HESKAR and delayDivision 4
    // is 1/8 D. The table therefore follows the order of the choice lists in
    // createParameterLayout.
    return { std::begin (presets), std::end (presets) };
}
} // namespace

// Returns the one shared table. Callers hold a reference into storage that lives until static
// destruction at program exit, and they may read it from any thread because nothing writes it
// after construction.
const std::vector<FactoryPreset>& factoryPresets()
{
    // A function-local static is initialised exactly once, and since C++11 concurrent first
    // callers wait for that initialisation, so two threads asking at once both see one finished
    // table, never a partly built one. Building it here rather than as a namespace-scope object
    // also means it is never read before it is constructed, whatever order other files' static
    // objects initialise in.
    static const std::vector<FactoryPreset> presets = buildFactoryPresets();
    // The reference stays valid across calls; every call returns the same object.
    return presets;
}

// True for the three identifiers applyPreset skips: bypass, quality and input gain. Loading a
// preset never touches these. Output gain is not among them, so a preset that lists outGain, such
// as -7.2 dB in "Fuzz Wash", changes it. A preset that does not list it, such as "Default", sets
// it back to its 0 dB default, while the input stays where the player left it.
bool isGlobalParameter (const juce::String& id)
{
    // An exact, case-sensitive juce::String comparison, so an id that differs only in letter case
    // does not count as global.
    return id == ParamIDs::bypass || id == ParamIDs::quality || id == ParamIDs::inGain;
}
