/*
 * Builds the plugin's parameter list in the fixed order the host sees it. Each parameter comes
 * from makeFloat, makeSwitch or makeChoice, which attach a text reader that falls back to the
 * parameter's current value when typed text cannot be read. Float ranges come from steppedRange,
 * which snaps to exact multiples of the step. The helper lambdas in createParameterLayout fix
 * range, step, unit label and text functions per kind, so an amount is 0 to 10 in steps of 0.01
 * and a percent 0 to 100 in steps of 0.1.
 */
#include "core/ParameterLayout.h"

#include "core/Parameters.h"

#include <cmath>
#include <iterator>
#include <memory>
#include <optional>

namespace
{
// Every identifier carries version hint 1: the parameter set as first shipped.
constexpr int parameterVersion = 1;

// A choice parameter's value is an index into its list, and the factory presets store those
// indices. Entries may be appended, but reordering or inserting shifts what each stored index
// means. Quality defaults to index 1, "4x".
constexpr const char* qualityChoices[] = { "2x", "4x", "8x" };
// Index 2, FET, is what "Hi-Fi Slap" selects for its fast comp; the layout's default is index 1,
// OPTO.
constexpr const char* compModeChoices[] = { "VCA", "OPTO", "FET" };
constexpr const char* synthWaveChoices[] = { "SAW", "SQUARE", "PULSE" };
constexpr const char* synthOctaveChoices[] = { "UNISON", "-1 OCT" };
constexpr const char* envModeChoices[] = { "LOW", "BAND", "HIGH" };
constexpr const char* gruntChoices[] = { "CUT", "FLAT", "FAT" };
constexpr const char* attackChoices[] = { "CUT", "FLAT", "BOOST" };
constexpr const char* loMidFreqChoices[] = { "250 Hz", "500 Hz", "1 kHz" };
constexpr const char* hiMidFreqChoices[] = { "750 Hz", "1.5 kHz", "3 kHz" };
// Index 3, HESKAR, is the head "Parallel Wall" names in its description; index 0, KORVAL, is the
// default.
constexpr const char* ampModelChoices[] = { "KORVAL", "DRASK", "VELTOR", "HESKAR", "ZELM" };
constexpr const char* ampMidFreqChoices[] = { "220 Hz", "450 Hz", "800 Hz", "1.6 kHz", "3 kHz" };
// Six entries: the last, Custom IR, is index 5, and the default index 0 is the 8x10.
constexpr const char* cabModelChoices[] = { "8x10 Classic", "4x10 Modern", "1x15 Vintage", "2x12 Hi-Fi", "4x12 Guitar", "Custom IR" };
constexpr const char* chorusModeChoices[] = { "CHORUS", "FLANGER" };
constexpr const char* delayModeChoices[] = { "DIGITAL", "ANALOG", "MOD" };
// Eight divisions; the default index 4 is the dotted eighth, which "Post-Punk Lead Bass" also
// selects.
constexpr const char* delayDivisionChoices[] = { "1/2", "1/4 D", "1/4", "1/4 T", "1/8 D", "1/8", "1/8 T", "1/16" };
// SHIMMER is index 3, the mode both "Shimmer Chords" and "Fuzz Wash" set.
constexpr const char* reverbModeChoices[] = { "ROOM", "PLATE", "HALL", "SHIMMER" };

// Every parameter goes through here, so all of them carry the same version hint.
juce::ParameterID makeId (const juce::String& identifier)
{
    return { identifier, parameterVersion };
}

// A stepped range whose grid points are exact multiples of the step. JUCE snaps relative
// to the range's start in single precision, which turns 0 dB on a -24..24 range into
// -2.7e-7 dB, so a control at "0 dB" would not be unity gain. The mapping to and from the
// normalised position is the plain range's, skew included.
juce::NormalisableRange<float> steppedRange (float min, float max, float step, float centre = 0.0f)
{
    // This plain JUCE range supplies only the value-to-position mapping and its skew; its own step
    // snapping is replaced by the third callback below.
    juce::NormalisableRange<float> plain (min, max, step);
    // A centre of exactly 0 is read as no skew, so a range cannot ask for 0 itself at mid-travel.
    // reverbPre's centre of 40 on 0 to 200 is non-zero and still applies.
    if (centre != 0.0f)
        plain.setSkewForCentre (centre);

    // The two conversion callbacks ignore the start and end JUCE passes them, because plain
    // carries the same bounds and skew. plain is copied into each lambda by value.
    juce::NormalisableRange<float> range (
        min, max,
        [plain] (float, float, float proportion) { return plain.convertFrom0to1 (proportion); },
        [plain] (float, float, float value) { return plain.convertTo0to1 (value); },
        [step] (float start, float end, float value)
        {
            // Rounds to the nearest multiple of the step in double precision, so 0 on a -24 to 24
            // gain comes back as exactly 0.0f. For example, 0.004 dB with step 0.01 gives
            // round(0.4) = 0, so 0 dB, and 12.6 semitones with step 1 gives 13.
            const double snapped = std::round ((double) value / (double) step) * (double) step;
            // Clamps after rounding, so 30 on a -24 to 24 range, or a grid point rounded past an
            // end, lands on that end.
            return juce::jlimit (start, end, (float) snapped);
        });
    // The function-based constructor takes no step or skew, so both are set here for code that
    // reads these fields.
    range.interval = step;
    // The conversions above already carry the skew through plain, so this field reports it without
    // applying it a second time.
    range.skew = plain.skew;
    return range;
}

// A range whose centre value sits at mid-travel of the control.
juce::NormalisableRange<float> centredRange (float min, float max, float step, float centre)
{
    // Only a readable name for steppedRange with a non-zero centre; given a centre of 0 it would
    // return an unskewed range.
    return steppedRange (min, max, step, centre);
}

// Typed text that names no value leaves a parameter where it is: its reader answers with the
// parameter's current value. The editor's value boxes and the host (VST3 reads typed text
// through the same function) call it on their own threads; the value is the parameter's
// atomic. The parameter does not exist yet when its reader is made, so the reader finds it
// through this slot, filled in as soon as the parameter is built and before anything can
// ask it for a value.
template <typename Parameter>
struct ReaderTarget
{
    // Null from the moment the reader is made until its factory stores the new parameter's
    // address. The slot only points at the parameter and never deletes it.
    const Parameter* parameter = nullptr;
};

using TextFunction = juce::String (*) (float, int);
using FloatReader = std::optional<float> (*) (const juce::String&);

// Makes a float parameter whose display text comes from toText and whose typed text goes through
// fromText. When fromText finds no number, the reader returns the parameter's current plain value,
// so applying the result leaves the parameter where it was.
std::unique_ptr<juce::AudioParameterFloat> makeFloat (const juce::String& id, const juce::String& name,
                                                      juce::NormalisableRange<float> range, float defaultValue,
                                                      const juce::String& label, TextFunction toText, FloatReader fromText)
{
    // Held by a shared_ptr because the reader lambda is copied into the attributes and then into
    // the parameter, and every copy must see the same slot filled in below.
    auto target = std::make_shared<ReaderTarget<juce::AudioParameterFloat>>();
    const auto attributes = juce::AudioParameterFloatAttributes()
                                .withLabel (label)
                                .withStringFromValueFunction (toText)
                                .withValueFromStringFunction ([target, fromText, defaultValue] (const juce::String& text)
                                {
                                    // fromText answers with an empty optional when the text names
                                    // no value.
                                    if (const auto value = fromText (text))
                                        return *value;
                                    // Before the slot is filled, the default stands in; afterwards
                                    // get() reads the current plain value on whichever thread
                                    // calls.
                                    return target->parameter != nullptr ? target->parameter->get() : defaultValue;
                                });
    // The range is moved in; the attributes, reader included, are copied into the parameter.
    auto parameter = std::make_unique<juce::AudioParameterFloat> (makeId (id), name, std::move (range), defaultValue, attributes);
    // Filled right after construction and before the parameter is returned, so nothing outside
    // this function can reach the reader while the slot is still empty.
    target->parameter = parameter.get();
    // Ownership passes to the caller, which hands it to the layout.
    return parameter;
}

// Same pattern for a switch: textToSwitch decides which texts read as on or off, and anything else
// keeps the current state.
std::unique_ptr<juce::AudioParameterBool> makeSwitch (const juce::String& id, const juce::String& name, bool defaultValue)
{
    auto target = std::make_shared<ReaderTarget<juce::AudioParameterBool>>();
    const auto attributes = juce::AudioParameterBoolAttributes()
                                .withValueFromStringFunction ([target, defaultValue] (const juce::String& text)
                                {
                                    if (const auto on = textToSwitch (text))
                                        return *on;
                                    // Falls back to the default only while the slot is empty,
                                    // otherwise to the switch's current state.
                                    return target->parameter != nullptr ? target->parameter->get() : defaultValue;
                                });
    auto parameter = std::make_unique<juce::AudioParameterBool> (makeId (id), name, defaultValue, attributes);
    target->parameter = parameter.get();
    return parameter;
}

// Same pattern for a choice, with the current index as the fallback. count must equal the array's
// length, which every caller takes from std::size.
std::unique_ptr<juce::AudioParameterChoice> makeChoice (const juce::String& id, const juce::String& name,
                                                        const char* const* texts, int count, int defaultIndex)
{
    // Copied once into a StringArray and captured by value, so the reader keeps its own list apart
    // from the source array.
    const juce::StringArray choices (texts, count);
    auto target = std::make_shared<ReaderTarget<juce::AudioParameterChoice>>();
    const auto attributes = juce::AudioParameterChoiceAttributes()
                                .withValueFromStringFunction ([target, choices, defaultIndex] (const juce::String& text)
                                {
                                    // textToChoice matches the typed text against this copy of the
                                    // list and yields an index when it finds one.
                                    if (const auto index = textToChoice (text, choices))
                                        return *index;
                                    // getIndex gives the current position, so unmatched text keeps
                                    // the selection unchanged.
                                    return target->parameter != nullptr ? target->parameter->getIndex() : defaultIndex;
                                });
    auto parameter = std::make_unique<juce::AudioParameterChoice> (makeId (id), name, choices, defaultIndex, attributes);
    target->parameter = parameter.get();
    return parameter;
}
} // namespace

// Adds every parameter in host order and returns the layout. The lambdas capture layout by
// reference and differ only in range, step, label and text functions. Parameters whose range or
// text functions fit none of them are added with makeFloat or makeChoice directly.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    auto addBoolParameter = [&] (const juce::String& id, const juce::String& name, bool defaultValue)
    {
        layout.add (makeSwitch (id, name, defaultValue));
    };

    auto addChoiceParameter = [&] (const juce::String& id, const juce::String& name,
                                   const char* const* texts, int count, int defaultIndex)
    {
        layout.add (makeChoice (id, name, texts, count, defaultIndex));
    };

    auto addAmountParameter = [&] (const juce::String& id, const juce::String& name, float defaultValue)
    {
        // Amount: 0 to 10 in steps of 0.01, unskewed, with no unit label.
        layout.add (makeFloat (id, name, steppedRange (0.0f, 10.0f, 0.01f), defaultValue, {}, amountToText, textToAmount));
    };

    auto addPercentParameter = [&] (const juce::String& id, const juce::String& name, float defaultValue)
    {
        // Percent: 0 to 100 in steps of 0.1, labelled %.
        layout.add (makeFloat (id, name, steppedRange (0.0f, 100.0f, 0.1f), defaultValue, "%", percentToText, textToPercent));
    };

    auto addGainParameter = [&] (const juce::String& id, const juce::String& name, float min, float max, float defaultValue)
    {
        // Gain in dB between the given bounds, steps of 0.01, unskewed, so 0 dB sits at mid-travel
        // only on a symmetric range such as -24 to 24.
        layout.add (makeFloat (id, name, steppedRange (min, max, 0.01f), defaultValue, "dB", gainToText, textToGain));
    };

    auto addTimeParameter = [&] (const juce::String& id, const juce::String& name,
                                 float min, float max, float centre, float defaultValue)
    {
        // Time in ms, steps of 0.1, with the given centre at mid-travel; for compAttack, 0.3 to 60
        // ms with centre 8, half travel reads 8 ms.
        layout.add (makeFloat (id, name, centredRange (min, max, 0.1f, centre), defaultValue, "ms", timeToText, textToTime));
    };

    // Frequencies are heard logarithmically: the geometric mean of the range sits at mid-travel.
    auto addFrequencyParameter = [&] (const juce::String& id, const juce::String& name, float min, float max, float defaultValue)
    {
        // For example, 60 to 1000 Hz puts sqrt(60000), about 244.9 Hz, at mid-travel.
        layout.add (makeFloat (id, name, centredRange (min, max, 0.1f, std::sqrt (min * max)), defaultValue, "Hz",
                               frequencyToText, textToFrequency));
    };

    // The order below is the host's parameter order: never reorder, only append.

    addChoiceParameter (ParamIDs::quality, "Quality", qualityChoices, (int) std::size (qualityChoices), 1);
    // Quality (just above), Bypass and Input are the three ids isGlobalParameter names, so loading
    // a preset skips them. Output is not global: each preset sets it to its listed value or back
    // to 0 dB.
    addBoolParameter (ParamIDs::bypass, "Bypass", false);
    addGainParameter (ParamIDs::inGain, "Input", -24.0f, 24.0f, 0.0f);
    addGainParameter (ParamIDs::outGain, "Output", -24.0f, 24.0f, 0.0f);
    addBoolParameter (ParamIDs::splitOn, "Split On", true);
    // Split Blend uses its own text functions and no unit label, on 0 to 100 with a default of 60.
    layout.add (makeFloat (ParamIDs::splitBlend, "Split Blend", steppedRange (0.0f, 100.0f, 0.1f), 60.0f, {},
                           splitBlendToText, textToSplitBlend));
    addBoolParameter (ParamIDs::splitLowsOn, "Clean Lows On", false);
    // The geometric centre, sqrt(60 × 1000) ≈ 244.9 Hz, lands close to the 250 Hz default.
    addFrequencyParameter (ParamIDs::splitLows, "Clean Lows", 60.0f, 1000.0f, 250.0f);

    addBoolParameter (ParamIDs::gateOn, "Gate On", true);
    // Built with makeFloat rather than addGainParameter because that helper fixes the step at
    // 0.01; this threshold steps by 0.1 from -90 to -20 dB.
    layout.add (makeFloat (ParamIDs::gateThresh, "Gate Threshold", steppedRange (-90.0f, -20.0f, 0.1f), -64.0f, "dB",
                           gainToText, textToGain));
    // 5 to 500 ms with 80 ms at mid-travel; default 100 ms.
    addTimeParameter (ParamIDs::gateRelease, "Gate Release", 5.0f, 500.0f, 80.0f, 100.0f);

    addBoolParameter (ParamIDs::compOn, "Comp On", true);
    // Default index 1 is OPTO.
    addChoiceParameter (ParamIDs::compMode, "Comp Mode", compModeChoices, (int) std::size (compModeChoices), 1);
    addAmountParameter (ParamIDs::compSustain, "Comp Sustain", 4.0f);
    addTimeParameter (ParamIDs::compAttack, "Comp Attack", 0.3f, 60.0f, 8.0f, 12.0f);
    addTimeParameter (ParamIDs::compRelease, "Comp Release", 30.0f, 1500.0f, 200.0f, 180.0f);
    addPercentParameter (ParamIDs::compBlend, "Comp Blend", 100.0f);
    addGainParameter (ParamIDs::compLevel, "Comp Level", -12.0f, 12.0f, 0.0f);

    addBoolParameter (ParamIDs::octOn, "Octave On", false);
    addPercentParameter (ParamIDs::octSub1, "Octave -1", 70.0f);
    addPercentParameter (ParamIDs::octSub2, "Octave -2", 0.0f);
    addPercentParameter (ParamIDs::octUp, "Octave Up", 0.0f);
    addPercentParameter (ParamIDs::octDry, "Octave Dry", 80.0f);
    addAmountParameter (ParamIDs::octTone, "Octave Tone", 4.0f);

    addBoolParameter (ParamIDs::synthOn, "Synth On", false);
    // SAW by default; for Synth Octave below, index 1 is -1 OCT.
    addChoiceParameter (ParamIDs::synthWave, "Synth Wave", synthWaveChoices, (int) std::size (synthWaveChoices), 0);
    addChoiceParameter (ParamIDs::synthOctave, "Synth Octave", synthOctaveChoices, (int) std::size (synthOctaveChoices), 0);
    addAmountParameter (ParamIDs::synthCutoff, "Synth Cutoff", 3.5f);
    addAmountParameter (ParamIDs::synthReso, "Synth Resonance", 5.0f);
    addAmountParameter (ParamIDs::synthEnv, "Synth Envelope", 6.0f);
    addTimeParameter (ParamIDs::synthDecay, "Synth Decay", 20.0f, 2000.0f, 250.0f, 300.0f);
    addPercentParameter (ParamIDs::synthLevel, "Synth Level", 80.0f);
    addPercentParameter (ParamIDs::synthDry, "Synth Dry", 30.0f);

    addBoolParameter (ParamIDs::envOn, "Env Filter On", false);
    addChoiceParameter (ParamIDs::envMode, "Env Filter Mode", envModeChoices, (int) std::size (envModeChoices), 0);
    addAmountParameter (ParamIDs::envSens, "Env Sensitivity", 5.0f);
    // 80 to 1500 Hz, with sqrt(120000) ≈ 346.4 Hz at mid-travel and a default of 220 Hz.
    addFrequencyParameter (ParamIDs::envFreq, "Env Start", 80.0f, 1500.0f, 220.0f);
    addAmountParameter (ParamIDs::envRange, "Env Range", 6.0f);
    addAmountParameter (ParamIDs::envReso, "Env Resonance", 6.0f);
    addTimeParameter (ParamIDs::envDecay, "Env Decay", 20.0f, 1000.0f, 150.0f, 120.0f);
    addBoolParameter (ParamIDs::envDown, "Env Down", false);
    addPercentParameter (ParamIDs::envMix, "Env Mix", 100.0f);

    addBoolParameter (ParamIDs::pitchOn, "Pitch On", false);
    // Whole semitones only: step 1 from -24 to 24, default 12, an octave up.
    layout.add (makeFloat (ParamIDs::pitchSemis, "Pitch Shift", steppedRange (-24.0f, 24.0f, 1.0f), 12.0f, {},
                           semitonesToText, textToSemitones));
    // Cents from -50 to 50 in steps of 1, default 0.
    layout.add (makeFloat (ParamIDs::pitchFine, "Pitch Fine", steppedRange (-50.0f, 50.0f, 1.0f), 0.0f, {},
                           centsToText, textToCents));
    addPercentParameter (ParamIDs::pitchMix, "Pitch Mix", 50.0f);

    addBoolParameter (ParamIDs::grindOn, "Grind On", true);
    addAmountParameter (ParamIDs::grindDrive, "Grind Drive", 5.0f);
    addPercentParameter (ParamIDs::grindBlend, "Grind Blend", 60.0f);
    addGainParameter (ParamIDs::grindLevel, "Grind Level", -12.0f, 12.0f, 0.0f);
    // Grunt and Attack both default to index 1, FLAT.
    addChoiceParameter (ParamIDs::grindGrunt, "Grind Grunt", gruntChoices, (int) std::size (gruntChoices), 1);
    addChoiceParameter (ParamIDs::grindAttack, "Grind Attack", attackChoices, (int) std::size (attackChoices), 1);
    addGainParameter (ParamIDs::grindBass, "Grind Bass", -12.0f, 12.0f, 0.0f);
    addGainParameter (ParamIDs::grindLoMid, "Grind Lo Mids", -12.0f, 12.0f, 0.0f);
    // Default index 1 is 500 Hz; the hi mid frequency below also defaults to index 1, 1.5 kHz.
    addChoiceParameter (ParamIDs::grindLoMidFreq, "Grind Lo Mid Freq", loMidFreqChoices, (int) std::size (loMidFreqChoices), 1);
    addGainParameter (ParamIDs::grindHiMid, "Grind Hi Mids", -12.0f, 12.0f, 0.0f);
    addChoiceParameter (ParamIDs::grindHiMidFreq, "Grind Hi Mid Freq", hiMidFreqChoices, (int) std::size (hiMidFreqChoices), 1);
    addGainParameter (ParamIDs::grindTreble, "Grind Treble", -12.0f, 12.0f, 0.0f);

    addBoolParameter (ParamIDs::warmOn, "Warm On", false);
    addAmountParameter (ParamIDs::warmDrive, "Warm Drive", 4.0f);
    addPercentParameter (ParamIDs::warmBlend, "Warm Blend", 70.0f);
    addGainParameter (ParamIDs::warmLevel, "Warm Level", -12.0f, 12.0f, 0.0f);
    addAmountParameter (ParamIDs::warmEra, "Warm Era", 5.0f);
    addGainParameter (ParamIDs::warmBass, "Warm Bass", -12.0f, 12.0f, 0.0f);
    addGainParameter (ParamIDs::warmTreble, "Warm Treble", -12.0f, 12.0f, 0.0f);
    addBoolParameter (ParamIDs::warmBright, "Warm Bright", false);

    addBoolParameter (ParamIDs::fuzzOn, "Fuzz On", false);
    addAmountParameter (ParamIDs::fuzzDrive, "Fuzz Drive", 6.0f);
    addAmountParameter (ParamIDs::fuzzShape, "Fuzz Shape", 3.0f);
    addAmountParameter (ParamIDs::fuzzTone, "Fuzz Tone", 5.0f);
    addAmountParameter (ParamIDs::fuzzGate, "Fuzz Gate", 3.0f);
    addPercentParameter (ParamIDs::fuzzBlend, "Fuzz Blend", 50.0f);
    addGainParameter (ParamIDs::fuzzLevel, "Fuzz Level", -12.0f, 12.0f, 0.0f);

    addBoolParameter (ParamIDs::ampOn, "Amp On", true);
    addChoiceParameter (ParamIDs::ampModel, "Amp", ampModelChoices, (int) std::size (ampModelChoices), 0);
    addAmountParameter (ParamIDs::ampGain, "Amp Gain", 5.0f);
    addAmountParameter (ParamIDs::ampBass, "Amp Bass", 5.0f);
    addAmountParameter (ParamIDs::ampMid, "Amp Mid", 5.0f);
    // Default index 2 is 800 Hz.
    addChoiceParameter (ParamIDs::ampMidFreq, "Amp Mid Freq", ampMidFreqChoices, (int) std::size (ampMidFreqChoices), 2);
    addAmountParameter (ParamIDs::ampTreble, "Amp Treble", 5.0f);
    addAmountParameter (ParamIDs::ampMaster, "Amp Master", 5.0f);
    addBoolParameter (ParamIDs::ampBright, "Amp Bright", false);
    addBoolParameter (ParamIDs::ampDeep, "Amp Deep", false);

    addBoolParameter (ParamIDs::namOn, "NAM On", true);
    addGainParameter (ParamIDs::namInput, "NAM Input", -24.0f, 24.0f, 0.0f);
    addGainParameter (ParamIDs::namOutput, "NAM Output", -24.0f, 24.0f, 0.0f);
    addPercentParameter (ParamIDs::namBlend, "NAM Blend", 100.0f);
    addBoolParameter (ParamIDs::namNormalise, "NAM Normalise", true);

    addBoolParameter (ParamIDs::cabOn, "Cab On", true);
    // Added through makeChoice directly, which does the same as addChoiceParameter.
    layout.add (makeChoice (ParamIDs::cabModel, "Cabinet", cabModelChoices, (int) std::size (cabModelChoices), 0));
    // Mic position 0 to 100 in 0.1 steps with its own text functions and no unit label; default
    // 30.
    layout.add (makeFloat (ParamIDs::cabMic, "Cab Mic", steppedRange (0.0f, 100.0f, 0.1f), 30.0f, {},
                           micPositionToText, textToMicPosition));
    // Asymmetric and unskewed, -18 to +6 dB, so 0 dB sits at three quarters of the travel rather
    // than the middle.
    addGainParameter (ParamIDs::cabTweeter, "Cab Tweeter", -18.0f, 6.0f, 0.0f);
    addPercentParameter (ParamIDs::cabDi, "Cab DI Blend", 25.0f);
    // Centre sqrt(20 × 200) ≈ 63.2 Hz, so the 25 Hz default sits low on the travel.
    addFrequencyParameter (ParamIDs::cabLowCut, "Cab Low Cut", 20.0f, 200.0f, 25.0f);
    // Centre sqrt(2000 × 20000) ≈ 6324.6 Hz.
    addFrequencyParameter (ParamIDs::cabHighCut, "Cab High Cut", 2000.0f, 20000.0f, 16000.0f);

    addBoolParameter (ParamIDs::eqOn, "EQ On", false);
    // One parameter per band in band order; eqBandIds and eqBandLabels must each hold at least
    // numEqBands entries. Each name is "EQ " followed by the label. A band added here lands before
    // EQ Level and shifts everything after it in host order.
    for (int band = 0; band < ParamIDs::numEqBands; ++band)
        layout.add (makeFloat (ParamIDs::eqBandIds[band], juce::String ("EQ ") + ParamIDs::eqBandLabels[band],
                               steppedRange (-12.0f, 12.0f, 0.01f), 0.0f, "dB", gainToText, textToGain));
    addGainParameter (ParamIDs::eqLevel, "EQ Level", -12.0f, 12.0f, 0.0f);

    addBoolParameter (ParamIDs::chorusOn, "Chorus On", false);
    addChoiceParameter (ParamIDs::chorusMode, "Chorus Mode", chorusModeChoices, (int) std::size (chorusModeChoices), 0);
    // Uses centredRange directly for 0.01 Hz steps and 1 Hz at mid-travel, where
    // addFrequencyParameter would put the geometric centre sqrt(0.05 × 10) ≈ 0.71 Hz there.
    layout.add (makeFloat (ParamIDs::chorusRate, "Chorus Rate", centredRange (0.05f, 10.0f, 0.01f, 1.0f), 0.6f, "Hz",
                           frequencyToText, textToFrequency));
    addAmountParameter (ParamIDs::chorusDepth, "Chorus Depth", 5.0f);
    addPercentParameter (ParamIDs::chorusMix, "Chorus Mix", 50.0f);
    // Centre sqrt(40 × 600) ≈ 154.9 Hz; Reverb Low Cut below shares this range.
    addFrequencyParameter (ParamIDs::chorusLowCut, "Chorus Low Cut", 40.0f, 600.0f, 180.0f);

    addBoolParameter (ParamIDs::delayOn, "Delay On", false);
    addChoiceParameter (ParamIDs::delayMode, "Delay Mode", delayModeChoices, (int) std::size (delayModeChoices), 0);
    // 20 to 1500 ms, 350 ms at mid-travel, default 380 ms.
    addTimeParameter (ParamIDs::delayTime, "Delay Time", 20.0f, 1500.0f, 350.0f, 380.0f);
    addBoolParameter (ParamIDs::delaySync, "Delay Sync", false);
    // Default index 4, 1/8 D.
    layout.add (makeChoice (ParamIDs::delayDivision, "Delay Division", delayDivisionChoices,
                            (int) std::size (delayDivisionChoices), 4));
    addPercentParameter (ParamIDs::delayFeedback, "Delay Feedback", 30.0f);
    addAmountParameter (ParamIDs::delayTone, "Delay Tone", 5.0f);
    // Centre sqrt(20 × 500) = 100 Hz exactly.
    addFrequencyParameter (ParamIDs::delayLowCut, "Delay Low Cut", 20.0f, 500.0f, 150.0f);
    addPercentParameter (ParamIDs::delayMix, "Delay Mix", 25.0f);
    addBoolParameter (ParamIDs::delayPing, "Delay Ping-Pong", false);

    addBoolParameter (ParamIDs::reverbOn, "Reverb On", false);
    addChoiceParameter (ParamIDs::reverbMode, "Reverb Mode", reverbModeChoices, (int) std::size (reverbModeChoices), 0);
    addAmountParameter (ParamIDs::reverbSize, "Reverb Size", 5.0f);
    addAmountParameter (ParamIDs::reverbTone, "Reverb Tone", 5.0f);
    // 0 to 200 ms with 40 ms at mid-travel; because the centre is non-zero, the skew applies even
    // though the range starts at 0.
    addTimeParameter (ParamIDs::reverbPre, "Reverb Pre-delay", 0.0f, 200.0f, 40.0f, 15.0f);
    addFrequencyParameter (ParamIDs::reverbLowCut, "Reverb Low Cut", 40.0f, 600.0f, 180.0f);
    addPercentParameter (ParamIDs::reverbMix, "Reverb Mix", 20.0f);

    // Returned by value together with every parameter it now owns.
    return layout;
}
