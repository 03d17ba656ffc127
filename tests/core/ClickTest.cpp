/*
 * Runs tables of cases through measureClick and checks that none of them leaves an audible click.
 * Each row holds a starting setup built from clean, withCapture or withAmp, plus one parameter id
 * and the plain value it jumps to. expectNoClick turns that row into an event applied between two
 * audio blocks, then compares the burst with the steady level. Setups list values that
 * measureClick sets in order before prepareToPlay, so a later entry for the same id wins over an
 * earlier one. The preset test instead loads a preset through the pending-preset path, so its
 * burst window runs until the processor has applied the change.
 */
#include "ClickHarness.h"
#include "PresetIndex.h"
#include "core/FactoryPresets.h"

#include <gtest/gtest.h>

// Every control a player moves while playing, every block switched on, quality changes and
// preset changes: none may leave a burst above 3 kHz more than 6 dB over the steady level of
// that band around it (or, where the steady band is nearly empty, above -70 dBFS: 63 dB
// under the sine's peak, far below anything heard next to it).

namespace
{
using vorn::test::ClickSetup;
using vorn::test::measureClick;
using vorn::test::moveParameter;
using vorn::test::presetIndex;

// Headroom over the louder of the two steady windows: with a steady band at -40 dBFS, a burst of
// up to -34 dBFS passes.
constexpr double allowedOverSteadyDb = 6.0;
// Lower bound on the limit, through the std::max in the checks: with the steady band at -90 dBFS
// the limit is -70 dBFS rather than -84, so near-silent setups do not fail on tiny residues.
constexpr double quietFloorDb = -70.0;

// Every block of the rig stands in this layout; only the ones a row switches on are heard.
constexpr const char* everyBlock = "pre=gate,comp,oct,synth,env,pitch;a=grind,fuzz,nam;b=warm;post=amp,cab,eq,chorus,delay,reverb";

// A clean rig with no drive, amp or cabinet: the plainest surroundings, where a click stands out.
ClickSetup clean (std::vector<std::pair<const char*, float>> extra)
{
    // No preset is set, so the values below act on the processor's defaults.
    ClickSetup setup;
    // Every block is already placed in the chain, so a row can switch a block on through its power
    // parameter alone without changing the layout.
    setup.chain = everyBlock;
    // These base values come first. measureClick sets values in list order, so an extra entry for
    // the same id, such as withAmp's ampOn or the Split On row's ampOn, overrides these zeroes.
    setup.values = { { "grindOn", 0 }, { "ampOn", 0 }, { "cabOn", 0 }, { "splitOn", 0 }, { "namOn", 0 } };
    setup.values.insert (setup.values.end(), extra.begin(), extra.end());
    return setup;
}

// Same as clean, but a capture is installed after prepareToPlay. namOn is still 0 from clean, so
// each row switches it on itself, except the NAM On row, which moves it.
ClickSetup withCapture (std::vector<std::pair<const char*, float>> extra)
{
    auto setup = clean (extra);
    setup.capture = true;
    return setup;
}

// One case of the tables: label names the case in failure messages, and id and value are the
// parameter and the plain value it jumps to at the event.
struct ClickRow
{
    const char* label;
    ClickSetup setup;
    const char* id;
    float value;
    // Length of the burst window after the event. The Reverb On row widens it to 0.3 s and the
    // preset test uses 0.15 s.
    double burstSeconds = 0.2;
};

// otherThread goes to measureClick as presetStep. The table tests leave it false, so the event
// runs directly between two blocks and the burst window starts at once.
void expectNoClick (const ClickRow& row, const std::function<void (ZephraneProcessor&)>& event, bool otherThread = false)
{
    const auto figures = measureClick (row.setup, event, otherThread, row.burstSeconds);
    // A NaN or infinity anywhere in the output fails the row, apart from the level check.
    EXPECT_TRUE (figures.finite) << row.label;
    // Worked example: a steady band at -52 dBFS gives max(-46, -70) = -46, so a burst of -45 dBFS
    // fails; a steady band at -95 gives max(-89, -70) = -70.
    EXPECT_TRUE (figures.burstDb <= std::max (figures.steadyDb + allowedOverSteadyDb, quietFloorDb))
        << row.label << ": burst " << figures.burstDb << " dBFS over a steady " << figures.steadyDb << " dBFS";
}

// Rows are grouped by block, and each setup fixes where the control starts so that the move is a
// real jump. For example, Gate Threshold starts at -80 and jumps to -30. Rows for a block that is
// off by default, such as the octaver, synth or delay, set its power switch to 1 first.
std::vector<ClickRow> blockRows()
{
    return {
        // Gate and compressor
        { "Gate On", clean ({ { "gateOn", 0 } }), "gateOn", 1 },
        { "Gate Threshold", clean ({ { "gateThresh", -80 } }), "gateThresh", -30 },
        { "Gate Release", clean ({ { "gateRelease", 20 } }), "gateRelease", 400 },
        { "Comp On", clean ({ { "compOn", 0 } }), "compOn", 1 },
        { "Comp On (FET)", clean ({ { "compOn", 0 }, { "compMode", 2 }, { "compSustain", 8 } }), "compOn", 1 },
        { "Comp Mode OPTO to FET", clean ({ { "compSustain", 7 } }), "compMode", 2 },
        { "Comp Mode VCA to OPTO", clean ({ { "compMode", 0 }, { "compSustain", 7 } }), "compMode", 1 },
        { "Comp Sustain", clean ({ { "compSustain", 1 } }), "compSustain", 9 },
        { "Comp Attack", clean ({ { "compSustain", 7 } }), "compAttack", 50 },
        { "Comp Release", clean ({ { "compSustain", 7 } }), "compRelease", 1200 },
        { "Comp Blend", clean ({ { "compSustain", 7 } }), "compBlend", 20 },
        { "Comp Level", clean ({}), "compLevel", 9 },
        // Octaver and synth
        { "Octave On", clean ({}), "octOn", 1 },
        { "Octave -1", clean ({ { "octOn", 1 }, { "octSub1", 0 } }), "octSub1", 100 },
        { "Octave -2", clean ({ { "octOn", 1 } }), "octSub2", 100 },
        { "Octave Up", clean ({ { "octOn", 1 } }), "octUp", 100 },
        { "Octave Dry", clean ({ { "octOn", 1 } }), "octDry", 0 },
        { "Octave Tone", clean ({ { "octOn", 1 }, { "octTone", 1 } }), "octTone", 9 },
        { "Synth On", clean ({}), "synthOn", 1 },
        { "Synth Wave", clean ({ { "synthOn", 1 } }), "synthWave", 1 },
        { "Synth Octave", clean ({ { "synthOn", 1 } }), "synthOctave", 1 },
        { "Synth Cutoff", clean ({ { "synthOn", 1 }, { "synthCutoff", 1 } }), "synthCutoff", 8 },
        { "Synth Resonance", clean ({ { "synthOn", 1 } }), "synthReso", 9 },
        { "Synth Envelope", clean ({ { "synthOn", 1 } }), "synthEnv", 1 },
        { "Synth Decay", clean ({ { "synthOn", 1 } }), "synthDecay", 1500 },
        { "Synth Level", clean ({ { "synthOn", 1 } }), "synthLevel", 10 },
        { "Synth Dry", clean ({ { "synthOn", 1 } }), "synthDry", 100 },
        // Envelope filter and pitch
        { "Env Filter On", clean ({}), "envOn", 1 },
        { "Env Filter Mode", clean ({ { "envOn", 1 } }), "envMode", 1 },
        { "Env Sensitivity", clean ({ { "envOn", 1 } }), "envSens", 10 },
        { "Env Start", clean ({ { "envOn", 1 } }), "envFreq", 900 },
        { "Env Range", clean ({ { "envOn", 1 } }), "envRange", 1 },
        { "Env Resonance", clean ({ { "envOn", 1 } }), "envReso", 1 },
        { "Env Decay", clean ({ { "envOn", 1 } }), "envDecay", 800 },
        { "Env Down", clean ({ { "envOn", 1 } }), "envDown", 1 },
        { "Env Mix", clean ({ { "envOn", 1 } }), "envMix", 30 },
        { "Pitch On", clean ({}), "pitchOn", 1 },
        { "Pitch Shift up to down", clean ({ { "pitchOn", 1 } }), "pitchSemis", -5 },
        { "Pitch Shift", clean ({ { "pitchOn", 1 } }), "pitchSemis", 7 },
        { "Pitch Fine", clean ({ { "pitchOn", 1 } }), "pitchFine", 40 },
        { "Pitch Mix", clean ({ { "pitchOn", 1 } }), "pitchMix", 100 },
        // Neural capture: its own controls, with a capture loaded
        { "NAM On", withCapture ({}), "namOn", 1 },
        { "NAM Input", withCapture ({ { "namOn", 1 } }), "namInput", 12 },
        { "NAM Output", withCapture ({ { "namOn", 1 } }), "namOutput", -12 },
        { "NAM Blend", withCapture ({ { "namOn", 1 } }), "namBlend", 30 },
        { "NAM Normalise", withCapture ({ { "namOn", 1 } }), "namNormalise", 0 },
        // EQ
        { "EQ On", clean ({ { "eq640", 9 }, { "eq2k5", -6 } }), "eqOn", 1 },
        { "EQ 40", clean ({ { "eqOn", 1 } }), "eq40", 12 },
        { "EQ 160", clean ({ { "eqOn", 1 } }), "eq160", -12 },
        { "EQ 640", clean ({ { "eqOn", 1 } }), "eq640", 12 },
        { "EQ 5k", clean ({ { "eqOn", 1 } }), "eq5k", 12 },
        { "EQ Level", clean ({ { "eqOn", 1 } }), "eqLevel", 9 },
        // Chorus
        { "Chorus On", clean ({}), "chorusOn", 1 },
        { "Chorus On (flanger)", clean ({ { "chorusMode", 1 } }), "chorusOn", 1 },
        { "Chorus Mode", clean ({ { "chorusOn", 1 } }), "chorusMode", 1 },
        { "Chorus Rate", clean ({ { "chorusOn", 1 } }), "chorusRate", 6 },
        { "Chorus Depth", clean ({ { "chorusOn", 1 } }), "chorusDepth", 10 },
        { "Chorus Mix", clean ({ { "chorusOn", 1 } }), "chorusMix", 100 },
        { "Chorus Low Cut", clean ({ { "chorusOn", 1 }, { "chorusLowCut", 40 } }), "chorusLowCut", 600 },
        // Delay (short, so that echoes reach the measured span)
        { "Delay On", clean ({ { "delayTime", 60 } }), "delayOn", 1 },
        { "Delay Mode analog", clean ({ { "delayOn", 1 }, { "delayTime", 60 } }), "delayMode", 1 },
        { "Delay Mode mod", clean ({ { "delayOn", 1 }, { "delayTime", 60 } }), "delayMode", 2 },
        { "Delay Time", clean ({ { "delayOn", 1 }, { "delayTime", 60 } }), "delayTime", 200 },
        { "Delay Sync", clean ({ { "delayOn", 1 }, { "delayTime", 60 } }), "delaySync", 1 },
        { "Delay Division", clean ({ { "delayOn", 1 }, { "delaySync", 1 } }), "delayDivision", 7 },
        { "Delay Feedback", clean ({ { "delayOn", 1 }, { "delayTime", 60 } }), "delayFeedback", 90 },
        { "Delay Tone", clean ({ { "delayOn", 1 }, { "delayTime", 60 } }), "delayTone", 10 },
        { "Delay Low Cut", clean ({ { "delayOn", 1 }, { "delayTime", 60 } }), "delayLowCut", 500 },
        { "Delay Mix", clean ({ { "delayOn", 1 }, { "delayTime", 60 } }), "delayMix", 100 },
        { "Delay Ping-Pong", clean ({ { "delayOn", 1 }, { "delayTime", 60 } }), "delayPing", 1 },
        // Reverb
        { "Reverb On", clean ({ { "reverbPre", 20 } }), "reverbOn", 1, 0.3 },
        { "Reverb Mode room to hall", clean ({ { "reverbOn", 1 } }), "reverbMode", 2 },
        { "Reverb Mode hall to shimmer", clean ({ { "reverbOn", 1 }, { "reverbMode", 2 } }), "reverbMode", 3 },
        { "Reverb Size", clean ({ { "reverbOn", 1 }, { "reverbSize", 2 } }), "reverbSize", 9 },
        { "Reverb Size (hall)", clean ({ { "reverbOn", 1 }, { "reverbMode", 2 }, { "reverbSize", 2 } }), "reverbSize", 9 },
        { "Reverb Tone", clean ({ { "reverbOn", 1 } }), "reverbTone", 10 },
        { "Reverb Pre-delay", clean ({ { "reverbOn", 1 }, { "reverbPre", 5 } }), "reverbPre", 150 },
        { "Reverb Low Cut", clean ({ { "reverbOn", 1 }, { "reverbLowCut", 40 } }), "reverbLowCut", 600 },
        { "Reverb Mix", clean ({ { "reverbOn", 1 } }), "reverbMix", 100 },
        // Split
        { "Split On", clean ({ { "ampOn", 1 } }), "splitOn", 1 },
        { "Split Off", clean ({ { "splitOn", 1 }, { "warmOn", 1 } }), "splitOn", 0 },
        { "Split Blend", clean ({ { "splitOn", 1 }, { "warmOn", 1 } }), "splitBlend", 0 },
        { "Clean Lows On", clean ({ { "splitOn", 1 }, { "warmOn", 1 }, { "splitBlend", 20 } }), "splitLowsOn", 1 },
        { "Clean Lows", clean ({ { "splitOn", 1 }, { "warmOn", 1 }, { "splitLowsOn", 1 }, { "splitBlend", 20 } }), "splitLows", 900 },
        // Global controls
        { "Input", clean ({}), "inGain", 12 },
        { "Output", clean ({}), "outGain", -18 },
        { "Bypass", clean ({}), "bypass", 1 },
        { "Quality 4x to 8x", clean ({ { "grindOn", 1 } }), "quality", 2 },
        { "Quality 4x to 2x", clean ({ { "grindOn", 1 } }), "quality", 0 },
        { "Quality with every drive on", clean ({ { "grindOn", 1 }, { "warmOn", 1 }, { "fuzzOn", 1 }, { "splitOn", 1 } }), "quality", 2 },
    };
}

// Switches the amp and cabinet on. The pair goes in front of extra, and clean appends extra after
// its own zeroes, so these ones override clean's ampOn and cabOn of 0. A caller's own entry for
// either still comes later and wins.
ClickSetup withAmp (std::vector<std::pair<const char*, float>> extra)
{
    extra.insert (extra.begin(), { { "ampOn", 1 }, { "cabOn", 1 } });
    return clean (extra);
}

// Amp On switches the amp on in front of a cabinet that is already on. Cab On switches the cabinet
// on with the amp left off by clean. The drive rows use clean with their own drive switched on.
std::vector<ClickRow> ampCabinetAndDriveRows()
{
    return {
        { "Amp On", clean ({ { "cabOn", 1 } }), "ampOn", 1 },
        { "Amp model", withAmp ({}), "ampModel", 2 },
        { "Amp Gain", withAmp ({}), "ampGain", 9 },
        { "Amp Gain down", withAmp ({}), "ampGain", 0 },
        { "Amp Gain (solid state)", withAmp ({ { "ampModel", 2 } }), "ampGain", 9 },
        { "Amp Bass", withAmp ({}), "ampBass", 10 },
        { "Amp Mid", withAmp ({}), "ampMid", 0 },
        { "Amp Mid Freq", withAmp ({}), "ampMidFreq", 4 },
        { "Amp Treble", withAmp ({}), "ampTreble", 10 },
        { "Amp Master", withAmp ({}), "ampMaster", 9 },
        { "Amp Master down", withAmp ({}), "ampMaster", 0 },
        { "Amp Master (clean lows)", withAmp ({ { "ampModel", 4 } }), "ampMaster", 0 },
        { "Amp Bright", withAmp ({}), "ampBright", 1 },
        { "Amp Deep", withAmp ({}), "ampDeep", 1 },
        { "Cabinet model", withAmp ({}), "cabModel", 3 },
        { "Cab Mic", withAmp ({}), "cabMic", 90 },
        { "Cab Tweeter", withAmp ({}), "cabTweeter", 6 },
        { "Cab DI Blend", withAmp ({}), "cabDi", 90 },
        { "Cab Low Cut", withAmp ({}), "cabLowCut", 180 },
        { "Cab High Cut", withAmp ({}), "cabHighCut", 3000 },
        { "Cab On", clean ({}), "cabOn", 1 },
        { "Grind Drive", clean ({ { "grindOn", 1 } }), "grindDrive", 9 },
        { "Warm Drive", clean ({ { "warmOn", 1 }, { "splitOn", 1 }, { "splitBlend", 0 } }), "warmDrive", 9 },
        { "Fuzz Drive", clean ({ { "fuzzOn", 1 } }), "fuzzDrive", 9 },
    };
}
} // namespace

// EXPECT checks let every row run even after one fails, and each failure is tagged with its row's
// label.
TEST (Clicks, EveryBlockControlSwitchAndGlobalControlMovesWithoutAClick)
{
    for (const auto& row : blockRows())
        expectNoClick (row, moveParameter (row.id, row.value));
}

// The same check, run over the amp, cabinet and drive rows.
TEST (Clicks, AmpCabinetAndDriveControls)
{
    for (const auto& row : ampCabinetAndDriveRows())
        expectNoClick (row, moveParameter (row.id, row.value));
}

TEST (Clicks, PresetChangesWhilePlaying)
{
    // Pairs of preset names, from and to. presetIndex turns each name into its index in the
    // factory table.
    const std::pair<const char*, const char*> changes[] = {
        { "Fuzz Wash", "Auto-Wah Funk" }, { "Sub Synth", "Hi-Fi Slap" }, { "Default", "Dub Echo" },
        { "Shimmer Chords", "Doom Fuzz" }, { "Jet Flanger", "Default" },
    };
    for (const auto& [from, to] : changes)
    {
        // Empty setup, with no chain text and no values, so only the preset chosen below shapes
        // the rig. The row's label is the target preset's name.
        ClickRow row { to, {}, nullptr, 0.0f, 0.15 };
        // measureClick loads this preset before prepareToPlay. With chain left nullptr it calls no
        // setChain, so the layout is whichever one loadPreset left.
        row.setup.preset = presetIndex (from);
        const int index = presetIndex (to);
        // index is captured by value for the lambda. presetStep true makes measureClick keep
        // rendering blocks and dispatching messages while hasPendingPreset holds, and the settled
        // window starts burstSeconds after that.
        const auto figures = measureClick (row.setup, [index] (ZephraneProcessor& p) { p.loadPreset (index); }, true, row.burstSeconds);
        EXPECT_TRUE (figures.finite) << from << " to " << to;
        EXPECT_TRUE (figures.burstDb <= std::max (figures.steadyDb + allowedOverSteadyDb, quietFloorDb))
            << from << " to " << to << ": burst " << figures.burstDb << " dBFS over a steady " << figures.steadyDb << " dBFS";
    }
}
