#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// Parameter identifiers: the key under which the host, the saved state, the factory
// presets, the blocks and the editor all find a parameter. They must never change, or
// saved sessions and automation lose their parameters.
//
// Inline variables: any translation unit that includes this header sees them
// initialised before its own static objects, so static tables may use them.
namespace ParamIDs
{
// Global
inline const juce::String quality { "quality" };
inline const juce::String bypass { "bypass" };
inline const juce::String inGain { "inGain" };
inline const juce::String outGain { "outGain" };

// Split of lanes a and b
inline const juce::String splitOn { "splitOn" };
inline const juce::String splitBlend { "splitBlend" };
inline const juce::String splitLowsOn { "splitLowsOn" };
inline const juce::String splitLows { "splitLows" };

// Gate
inline const juce::String gateOn { "gateOn" };
inline const juce::String gateThresh { "gateThresh" };
inline const juce::String gateRelease { "gateRelease" };

// Compressor
inline const juce::String compOn { "compOn" };
inline const juce::String compMode { "compMode" };
inline const juce::String compSustain { "compSustain" };
inline const juce::String compAttack { "compAttack" };
inline const juce::String compRelease { "compRelease" };
inline const juce::String compBlend { "compBlend" };
inline const juce::String compLevel { "compLevel" };

// Octaver
inline const juce::String octOn { "octOn" };
inline const juce::String octSub1 { "octSub1" };
inline const juce::String octSub2 { "octSub2" };
inline const juce::String octUp { "octUp" };
inline const juce::String octDry { "octDry" };
inline const juce::String octTone { "octTone" };

// Synth
inline const juce::String synthOn { "synthOn" };
inline const juce::String synthWave { "synthWave" };
inline const juce::String synthOctave { "synthOctave" };
inline const juce::String synthCutoff { "synthCutoff" };
inline const juce::String synthReso { "synthReso" };
inline const juce::String synthEnv { "synthEnv" };
inline const juce::String synthDecay { "synthDecay" };
inline const juce::String synthLevel { "synthLevel" };
inline const juce::String synthDry { "synthDry" };

// Envelope filter
inline const juce::String envOn { "envOn" };
inline const juce::String envMode { "envMode" };
inline const juce::String envSens { "envSens" };
inline const juce::String envFreq { "envFreq" };
inline const juce::String envRange { "envRange" };
inline const juce::String envReso { "envReso" };
inline const juce::String envDecay { "envDecay" };
inline const juce::String envDown { "envDown" };
inline const juce::String envMix { "envMix" };

// Pitch shifter
inline const juce::String pitchOn { "pitchOn" };
inline const juce::String pitchSemis { "pitchSemis" };
inline const juce::String pitchFine { "pitchFine" };
inline const juce::String pitchMix { "pitchMix" };

// Grind (modern drive)
inline const juce::String grindOn { "grindOn" };
inline const juce::String grindDrive { "grindDrive" };
inline const juce::String grindBlend { "grindBlend" };
inline const juce::String grindLevel { "grindLevel" };
inline const juce::String grindGrunt { "grindGrunt" };
inline const juce::String grindAttack { "grindAttack" };
inline const juce::String grindBass { "grindBass" };
inline const juce::String grindLoMid { "grindLoMid" };
inline const juce::String grindLoMidFreq { "grindLoMidFreq" };
inline const juce::String grindHiMid { "grindHiMid" };
inline const juce::String grindHiMidFreq { "grindHiMidFreq" };
inline const juce::String grindTreble { "grindTreble" };

// Warm (tube-style drive)
inline const juce::String warmOn { "warmOn" };
inline const juce::String warmDrive { "warmDrive" };
inline const juce::String warmBlend { "warmBlend" };
inline const juce::String warmLevel { "warmLevel" };
inline const juce::String warmEra { "warmEra" };
inline const juce::String warmBass { "warmBass" };
inline const juce::String warmTreble { "warmTreble" };
inline const juce::String warmBright { "warmBright" };

// Fuzz
inline const juce::String fuzzOn { "fuzzOn" };
inline const juce::String fuzzDrive { "fuzzDrive" };
inline const juce::String fuzzShape { "fuzzShape" };
inline const juce::String fuzzTone { "fuzzTone" };
inline const juce::String fuzzGate { "fuzzGate" };
inline const juce::String fuzzBlend { "fuzzBlend" };
inline const juce::String fuzzLevel { "fuzzLevel" };

// Amp
inline const juce::String ampOn { "ampOn" };
inline const juce::String ampModel { "ampModel" };
inline const juce::String ampGain { "ampGain" };
inline const juce::String ampBass { "ampBass" };
inline const juce::String ampMid { "ampMid" };
inline const juce::String ampMidFreq { "ampMidFreq" };
inline const juce::String ampTreble { "ampTreble" };
inline const juce::String ampMaster { "ampMaster" };
inline const juce::String ampBright { "ampBright" };
inline const juce::String ampDeep { "ampDeep" };

// Neural capture
inline const juce::String namOn { "namOn" };
inline const juce::String namInput { "namInput" };
inline const juce::String namOutput { "namOutput" };
inline const juce::String namBlend { "namBlend" };
inline const juce::String namNormalise { "namNormalise" };

// Cabinet
inline const juce::String cabOn { "cabOn" };
inline const juce::String cabModel { "cabModel" };
inline const juce::String cabMic { "cabMic" };
inline const juce::String cabTweeter { "cabTweeter" };
inline const juce::String cabDi { "cabDi" };
inline const juce::String cabLowCut { "cabLowCut" };
inline const juce::String cabHighCut { "cabHighCut" };

// EQ
inline const juce::String eqOn { "eqOn" };
inline const juce::String eq40 { "eq40" };
inline const juce::String eq80 { "eq80" };
inline const juce::String eq160 { "eq160" };
inline const juce::String eq320 { "eq320" };
inline const juce::String eq640 { "eq640" };
inline const juce::String eq1k2 { "eq1k2" };
inline const juce::String eq2k5 { "eq2k5" };
inline const juce::String eq5k { "eq5k" };
inline const juce::String eqLevel { "eqLevel" };

// Chorus
inline const juce::String chorusOn { "chorusOn" };
inline const juce::String chorusMode { "chorusMode" };
inline const juce::String chorusRate { "chorusRate" };
inline const juce::String chorusDepth { "chorusDepth" };
inline const juce::String chorusMix { "chorusMix" };
inline const juce::String chorusLowCut { "chorusLowCut" };

// Delay
inline const juce::String delayOn { "delayOn" };
inline const juce::String delayMode { "delayMode" };
inline const juce::String delayTime { "delayTime" };
inline const juce::String delaySync { "delaySync" };
inline const juce::String delayDivision { "delayDivision" };
inline const juce::String delayFeedback { "delayFeedback" };
inline const juce::String delayTone { "delayTone" };
inline const juce::String delayLowCut { "delayLowCut" };
inline const juce::String delayMix { "delayMix" };
inline const juce::String delayPing { "delayPing" };

// Reverb
inline const juce::String reverbOn { "reverbOn" };
inline const juce::String reverbMode { "reverbMode" };
inline const juce::String reverbSize { "reverbSize" };
inline const juce::String reverbTone { "reverbTone" };
inline const juce::String reverbPre { "reverbPre" };
inline const juce::String reverbLowCut { "reverbLowCut" };
inline const juce::String reverbMix { "reverbMix" };

// The graphic EQ's eight bands, lowest first: identifiers and the short frequency
// labels that name them on screen and in the host ("EQ " + label).
constexpr int numEqBands = 8;
inline constexpr const char* eqBandIds[numEqBands] = { "eq40", "eq80", "eq160", "eq320", "eq640", "eq1k2", "eq2k5", "eq5k" };
inline constexpr const char* eqBandLabels[numEqBands] = { "40", "80", "160", "320", "640", "1.2k", "2.5k", "5k" };
} // namespace ParamIDs

// Display texts of parameter values. Each takes the plain value in the parameter's own
// units and has the framework's string-from-value signature; the length is ignored.
juce::String amountToText (float value, int maximumLength);      // 0-10 controls: "3.5"
juce::String gainToText (float value, int maximumLength);        // "+3.0 dB", "-64.0 dB"
juce::String percentToText (float value, int maximumLength);     // "50%"
juce::String timeToText (float value, int maximumLength);        // "8.0 ms", "350 ms", "1.50 s"
juce::String frequencyToText (float value, int maximumLength);   // "0.60 Hz", "250 Hz", "2.50 kHz", "16.0 kHz"
juce::String semitonesToText (float value, int maximumLength);   // "+1 oct", "+7 st", "-5 st"
juce::String centsToText (float value, int maximumLength);       // "+3 ct", "-12 ct"
juce::String micPositionToText (float value, int maximumLength); // "Centre", "30%", "Edge"
juce::String splitBlendToText (float value, int maximumLength);  // "A 60 / B 40"

// Typed values: each reader takes a text a player typed into a value box or a host's own
// parameter editor and returns the plain value it names, or nothing when the text names
// no value of that kind. Each reads back every text of its display function above, plus
// the numbers and units a player would type ("8k", "1.2 s", "-2 oct", "+3db"), in any case,
// with or without spaces. A bare number is in the parameter's own units.
std::optional<float> textToAmount (const juce::String& text);      // "3.5"
std::optional<float> textToGain (const juce::String& text);        // "+3.0 dB", "-3"
std::optional<float> textToPercent (const juce::String& text);     // "50%", "50"
std::optional<float> textToTime (const juce::String& text);        // "350 ms", "1.50 s", "1.5s"
std::optional<float> textToFrequency (const juce::String& text);   // "250 Hz", "2.50 kHz", "8k"
std::optional<float> textToSemitones (const juce::String& text);   // "+7 st", "-2 oct"
std::optional<float> textToCents (const juce::String& text);       // "+3 ct", "-12"
std::optional<float> textToMicPosition (const juce::String& text); // "Centre", "30%", "Edge"
std::optional<float> textToSplitBlend (const juce::String& text);  // "A 60 / B 40", "B 40", "60"
std::optional<bool> textToSwitch (const juce::String& text);       // "On", "off", "yes", "1"
// A choice by its text ("4x10 Modern", "hall", "1/8 D"), by the unique
// beginning of its text or of one of its words ("8x10", "modern", "sq"), or, among
// frequencies, by the frequency it names ("1.6k" or "1600" for "1.6 kHz").
std::optional<int> textToChoice (const juce::String& text, const juce::StringArray& choices);
