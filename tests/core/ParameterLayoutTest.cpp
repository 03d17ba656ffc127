// Golden table of the 128 host parameters. Identifiers, order, ranges and defaults are
// what saved sessions, automation lanes and presets are keyed on: any change here must
// be deliberate. Numbers are written out by hand, never derived from the layout code.

#include "core/Parameters.h"
#include "core/ZephraneProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace
{
// Picks which JUCE class a row expects behind the parameter, checked through dynamic_cast in the
// main test, and so which checks run.
enum class Kind
{
    switchKind,
    choiceKind,
    floatKind
};

// One parameter as the host sees it. Rows are aggregate-initialised in field order, so the helper
// functions below must pass values in exactly this order.
struct Row
{
    const char* id;
    const char* name;
    Kind kind;
    // Plain range and step. For switches they stay 0, 1 and 1; for choices they become 0, the
    // count minus one, and 1.
    float min = 0.0f, max = 1.0f, step = 1.0f;
    // JUCE skew of the normalised range; 1 means linear.
    float skew = 1.0f;
    // The NAN default is what makes checkFloatRow skip the mid-travel check.
    float midTravel = NAN; // plain value at normalised 0.5, for skewed ranges only
    float defaultValue = 0.0f; // plain value, choice index or 0/1
    // Choice names in index order; empty for the other kinds.
    std::vector<const char*> choices;
    const char* label = "";
    const char* defaultText = ""; // the parameter's own text at its default
};

// Switches run from 0 to 1 in one step, and their default text is On or Off.
Row switchRow (const char* id, const char* name, bool on)
{
    return { id, name, Kind::switchKind, 0.0f, 1.0f, 1.0f, 1.0f, NAN, on ? 1.0f : 0.0f, {}, "", on ? "On" : "Off" };
}

// The range runs from 0 to the last index, so three choices give 0 to 2. The default text is the
// name at defaultIndex, which must be a valid index into choices.
Row choiceRow (const char* id, const char* name, std::vector<const char*> choices, int defaultIndex)
{
    const auto text = choices[(size_t) defaultIndex];
    return { id, name, Kind::choiceKind, 0.0f, (float) choices.size() - 1.0f, 1.0f, 1.0f, NAN, (float) defaultIndex, choices, "", text };
}

// Passes every field in Row's order. The named helpers below fix the common ranges, steps and
// units.
Row floatRow (const char* id, const char* name, float min, float max, float step, float skew, float midTravel,
              float defaultValue, const char* label, const char* defaultText)
{
    return { id, name, Kind::floatKind, min, max, step, skew, midTravel, defaultValue, {}, label, defaultText };
}

// Knobs from 0 to 10 in steps of 0.01, linear and with no unit label; the default text shows one
// decimal, as in 4.0.
Row amountRow (const char* id, const char* name, float defaultValue, const char* text)
{
    return floatRow (id, name, 0.0f, 10.0f, 0.01f, 1.0f, NAN, defaultValue, "", text);
}

// Linear 0 to 100 in steps of 0.1, labelled %.
Row percentRow (const char* id, const char* name, float defaultValue, const char* text)
{
    return floatRow (id, name, 0.0f, 100.0f, 0.1f, 1.0f, NAN, defaultValue, "%", text);
}

// Gains are linear in steps of 0.01 with a default of 0 dB. The text defaults to the zero text,
// which the text cases show carries no sign.
Row gainRow (const char* id, const char* name, float min, float max, const char* text = "0.0 dB")
{
    return floatRow (id, name, min, max, 0.01f, 1.0f, NAN, 0.0f, "dB", text);
}

// Skewed millisecond ranges in steps of 0.1; centre is the plain value at half travel and is
// stored as midTravel.
Row timeRow (const char* id, const char* name, float min, float max, float centre, float skew, float defaultValue, const char* text)
{
    return floatRow (id, name, min, max, 0.1f, skew, centre, defaultValue, "ms", text);
}

// The same for hertz ranges.
Row frequencyRow (const char* id, const char* name, float min, float max, float centre, float skew, float defaultValue, const char* text)
{
    return floatRow (id, name, min, max, 0.1f, skew, centre, defaultValue, "Hz", text);
}

// Built once, on the first call. The position in the vector is the parameter's index, as the index
// comments in the list mark.
const std::vector<Row>& goldenRows()
{
    // Worked skew: cabLowCut spans 20 to 200 Hz with skew 0.4861, so half travel gives 20 + 180 *
    // 0.5^(1/0.4861) = 20 + 180 * 0.2403, about 63.25 Hz. For every frequencyRow here, the centre
    // written is the geometric mean of the ends, e.g. sqrt(60 * 1000) = 244.95 for splitLows.
    static const std::vector<Row> rows {
        // 0-7: global and split
        choiceRow ("quality", "Quality", { "2x", "4x", "8x" }, 1),
        switchRow ("bypass", "Bypass", false),
        gainRow ("inGain", "Input", -24, 24),
        gainRow ("outGain", "Output", -24, 24),
        switchRow ("splitOn", "Split On", true),
        floatRow ("splitBlend", "Split Blend", 0, 100, 0.1f, 1, NAN, 60, "", "A 60 / B 40"),
        switchRow ("splitLowsOn", "Clean Lows On", false),
        frequencyRow ("splitLows", "Clean Lows", 60, 1000, 244.95f, 0.4263f, 250, "250 Hz"),
        // 8-10: gate
        switchRow ("gateOn", "Gate On", true),
        floatRow ("gateThresh", "Gate Threshold", -90, -20, 0.1f, 1, NAN, -64, "dB", "-64.0 dB"),
        timeRow ("gateRelease", "Gate Release", 5, 500, 80, 0.3673f, 100, "100 ms"),
        // 11-17: compressor
        switchRow ("compOn", "Comp On", true),
        choiceRow ("compMode", "Comp Mode", { "VCA", "OPTO", "FET" }, 1),
        amountRow ("compSustain", "Comp Sustain", 4, "4.0"),
        timeRow ("compAttack", "Comp Attack", 0.3f, 60, 8, 0.3384f, 12, "12 ms"),
        timeRow ("compRelease", "Comp Release", 30, 1500, 200, 0.3213f, 180, "180 ms"),
        percentRow ("compBlend", "Comp Blend", 100, "100%"),
        gainRow ("compLevel", "Comp Level", -12, 12),
        // 18-23: octaver
        switchRow ("octOn", "Octave On", false),
        percentRow ("octSub1", "Octave -1", 70, "70%"),
        percentRow ("octSub2", "Octave -2", 0, "0%"),
        percentRow ("octUp", "Octave Up", 0, "0%"),
        percentRow ("octDry", "Octave Dry", 80, "80%"),
        amountRow ("octTone", "Octave Tone", 4, "4.0"),
        // 24-32: synth
        switchRow ("synthOn", "Synth On", false),
        choiceRow ("synthWave", "Synth Wave", { "SAW", "SQUARE", "PULSE" }, 0),
        choiceRow ("synthOctave", "Synth Octave", { "UNISON", "-1 OCT" }, 0),
        amountRow ("synthCutoff", "Synth Cutoff", 3.5f, "3.5"),
        amountRow ("synthReso", "Synth Resonance", 5, "5.0"),
        amountRow ("synthEnv", "Synth Envelope", 6, "6.0"),
        timeRow ("synthDecay", "Synth Decay", 20, 2000, 250, 0.3220f, 300, "300 ms"),
        percentRow ("synthLevel", "Synth Level", 80, "80%"),
        percentRow ("synthDry", "Synth Dry", 30, "30%"),
        // 33-41: envelope filter
        switchRow ("envOn", "Env Filter On", false),
        choiceRow ("envMode", "Env Filter Mode", { "LOW", "BAND", "HIGH" }, 0),
        amountRow ("envSens", "Env Sensitivity", 5, "5.0"),
        frequencyRow ("envFreq", "Env Start", 80, 1500, 346.41f, 0.4142f, 220, "220 Hz"),
        amountRow ("envRange", "Env Range", 6, "6.0"),
        amountRow ("envReso", "Env Resonance", 6, "6.0"),
        timeRow ("envDecay", "Env Decay", 20, 1000, 150, 0.3431f, 120, "120 ms"),
        switchRow ("envDown", "Env Down", false),
        percentRow ("envMix", "Env Mix", 100, "100%"),
        // 42-45: pitch shifter
        switchRow ("pitchOn", "Pitch On", false),
        floatRow ("pitchSemis", "Pitch Shift", -24, 24, 1, 1, NAN, 12, "", "+1 oct"),
        floatRow ("pitchFine", "Pitch Fine", -50, 50, 1, 1, NAN, 0, "", "0 ct"),
        percentRow ("pitchMix", "Pitch Mix", 50, "50%"),
        // 46-57: grind
        switchRow ("grindOn", "Grind On", true),
        amountRow ("grindDrive", "Grind Drive", 5, "5.0"),
        percentRow ("grindBlend", "Grind Blend", 60, "60%"),
        gainRow ("grindLevel", "Grind Level", -12, 12),
        choiceRow ("grindGrunt", "Grind Grunt", { "CUT", "FLAT", "FAT" }, 1),
        choiceRow ("grindAttack", "Grind Attack", { "CUT", "FLAT", "BOOST" }, 1),
        gainRow ("grindBass", "Grind Bass", -12, 12),
        gainRow ("grindLoMid", "Grind Lo Mids", -12, 12),
        choiceRow ("grindLoMidFreq", "Grind Lo Mid Freq", { "250 Hz", "500 Hz", "1 kHz" }, 1),
        gainRow ("grindHiMid", "Grind Hi Mids", -12, 12),
        choiceRow ("grindHiMidFreq", "Grind Hi Mid Freq", { "750 Hz", "1.5 kHz", "3 kHz" }, 1),
        gainRow ("grindTreble", "Grind Treble", -12, 12),
        // 58-65: warm
        switchRow ("warmOn", "Warm On", false),
        amountRow ("warmDrive", "Warm Drive", 4, "4.0"),
        percentRow ("warmBlend", "Warm Blend", 70, "70%"),
        gainRow ("warmLevel", "Warm Level", -12, 12),
        amountRow ("warmEra", "Warm Era", 5, "5.0"),
        gainRow ("warmBass", "Warm Bass", -12, 12),
        gainRow ("warmTreble", "Warm Treble", -12, 12),
        switchRow ("warmBright", "Warm Bright", false),
        // 66-72: fuzz
        switchRow ("fuzzOn", "Fuzz On", false),
        amountRow ("fuzzDrive", "Fuzz Drive", 6, "6.0"),
        amountRow ("fuzzShape", "Fuzz Shape", 3, "3.0"),
        amountRow ("fuzzTone", "Fuzz Tone", 5, "5.0"),
        amountRow ("fuzzGate", "Fuzz Gate", 3, "3.0"),
        percentRow ("fuzzBlend", "Fuzz Blend", 50, "50%"),
        gainRow ("fuzzLevel", "Fuzz Level", -12, 12),
        // 73-82: amp
        switchRow ("ampOn", "Amp On", true),
        choiceRow ("ampModel", "Amp", { "KORVAL", "DRASK", "VELTOR", "HESKAR", "ZELM" }, 0),
        amountRow ("ampGain", "Amp Gain", 5, "5.0"),
        amountRow ("ampBass", "Amp Bass", 5, "5.0"),
        amountRow ("ampMid", "Amp Mid", 5, "5.0"),
        choiceRow ("ampMidFreq", "Amp Mid Freq", { "220 Hz", "450 Hz", "800 Hz", "1.6 kHz", "3 kHz" }, 2),
        amountRow ("ampTreble", "Amp Treble", 5, "5.0"),
        amountRow ("ampMaster", "Amp Master", 5, "5.0"),
        switchRow ("ampBright", "Amp Bright", false),
        switchRow ("ampDeep", "Amp Deep", false),
        // 83-87: neural capture
        switchRow ("namOn", "NAM On", true),
        gainRow ("namInput", "NAM Input", -24, 24),
        gainRow ("namOutput", "NAM Output", -24, 24),
        percentRow ("namBlend", "NAM Blend", 100, "100%"),
        switchRow ("namNormalise", "NAM Normalise", true),
        // 88-94: cabinet
        switchRow ("cabOn", "Cab On", true),
        choiceRow ("cabModel", "Cabinet", { "8x10 Classic", "4x10 Modern", "1x15 Vintage", "2x12 Hi-Fi", "4x12 Guitar", "Custom IR" }, 0),
        floatRow ("cabMic", "Cab Mic", 0, 100, 0.1f, 1, NAN, 30, "", "30%"),
        gainRow ("cabTweeter", "Cab Tweeter", -18, 6),
        percentRow ("cabDi", "Cab DI Blend", 25, "25%"),
        frequencyRow ("cabLowCut", "Cab Low Cut", 20, 200, 63.25f, 0.4861f, 25, "25 Hz"),
        frequencyRow ("cabHighCut", "Cab High Cut", 2000, 20000, 6324.56f, 0.4861f, 16000, "16.0 kHz"),
        // 95-104: EQ, the level after the bands
        switchRow ("eqOn", "EQ On", false),
        gainRow ("eq40", "EQ 40", -12, 12),
        gainRow ("eq80", "EQ 80", -12, 12),
        gainRow ("eq160", "EQ 160", -12, 12),
        gainRow ("eq320", "EQ 320", -12, 12),
        gainRow ("eq640", "EQ 640", -12, 12),
        gainRow ("eq1k2", "EQ 1.2k", -12, 12),
        gainRow ("eq2k5", "EQ 2.5k", -12, 12),
        gainRow ("eq5k", "EQ 5k", -12, 12),
        gainRow ("eqLevel", "EQ Level", -12, 12),
        // 105-110: chorus
        switchRow ("chorusOn", "Chorus On", false),
        choiceRow ("chorusMode", "Chorus Mode", { "CHORUS", "FLANGER" }, 0),
        floatRow ("chorusRate", "Chorus Rate", 0.05f, 10, 0.01f, 0.2951f, 1, 0.6f, "Hz", "0.60 Hz"),
        amountRow ("chorusDepth", "Chorus Depth", 5, "5.0"),
        percentRow ("chorusMix", "Chorus Mix", 50, "50%"),
        frequencyRow ("chorusLowCut", "Chorus Low Cut", 40, 600, 154.92f, 0.4377f, 180, "180 Hz"),
        // 111-120: delay
        switchRow ("delayOn", "Delay On", false),
        choiceRow ("delayMode", "Delay Mode", { "DIGITAL", "ANALOG", "MOD" }, 0),
        timeRow ("delayTime", "Delay Time", 20, 1500, 350, 0.4619f, 380, "380 ms"),
        switchRow ("delaySync", "Delay Sync", false),
        choiceRow ("delayDivision", "Delay Division", { "1/2", "1/4 D", "1/4", "1/4 T", "1/8 D", "1/8", "1/8 T", "1/16" }, 4),
        percentRow ("delayFeedback", "Delay Feedback", 30, "30%"),
        amountRow ("delayTone", "Delay Tone", 5, "5.0"),
        frequencyRow ("delayLowCut", "Delay Low Cut", 20, 500, 100, 0.3869f, 150, "150 Hz"),
        percentRow ("delayMix", "Delay Mix", 25, "25%"),
        switchRow ("delayPing", "Delay Ping-Pong", false),
        // 121-127: reverb
        switchRow ("reverbOn", "Reverb On", false),
        choiceRow ("reverbMode", "Reverb Mode", { "ROOM", "PLATE", "HALL", "SHIMMER" }, 0),
        amountRow ("reverbSize", "Reverb Size", 5, "5.0"),
        amountRow ("reverbTone", "Reverb Tone", 5, "5.0"),
        timeRow ("reverbPre", "Reverb Pre-delay", 0, 200, 40, 0.4307f, 15, "15 ms"),
        frequencyRow ("reverbLowCut", "Reverb Low Cut", 40, 600, 154.92f, 0.4377f, 180, "180 Hz"),
        percentRow ("reverbMix", "Reverb Mix", 20, "20%"),
    };
    return rows;
}

// Builds one JUCE GUI initialiser and one processor for all the tests in the suite. Later tests
// read the same processor, so the test that moves parameters sets each one back to its default
// before it ends.
class ParameterLayoutTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The initialiser is created before the processor and, in TearDownTestSuite, destroyed
        // after it.
        juceInit = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        processor = std::make_unique<ZephraneProcessor>();
    }

    static void TearDownTestSuite()
    {
        processor.reset();
        juceInit.reset();
    }

    // Static inline members, so SetUpTestSuite and the tests share them without a separate
    // definition.
    static inline std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInit;
    static inline std::unique_ptr<ZephraneProcessor> processor;
};

// The parameter classes hide getDefaultValue; the host reaches it through the base class.
float defaultNormalised (const juce::AudioProcessorParameter& param)
{
    // Returns the normalised default, from 0 to 1, not a plain value.
    return param.getDefaultValue();
}

// Checks range, step, skew, mid travel and default of a float parameter against its row.
void checkFloatRow (const Row& row, juce::AudioParameterFloat& param)
{
    const auto& range = param.getNormalisableRange();
    EXPECT_FLOAT_EQ (range.start, row.min);
    EXPECT_FLOAT_EQ (range.end, row.max);
    EXPECT_FLOAT_EQ (range.interval, row.step);
    // A symmetric skew would bend the range about its centre instead, and every mid-travel value
    // would change.
    EXPECT_FALSE (range.symmetricSkew);

    // The skews are written to four decimals.
    EXPECT_NEAR (range.skew, row.skew, 0.6e-4f);

    // The tolerance is 0.1% of the value: 244.95 Hz on splitLows may read from about 244.70 to
    // 245.20.
    if (! std::isnan (row.midTravel))
        EXPECT_NEAR (range.convertFrom0to1 (0.5f), row.midTravel, row.midTravel * 1.0e-3f);

    // The default is checked twice: once as the declared normalised default converted back, and
    // once as the current value of the untouched parameter. 1e-4 of the span is 0.0048 dB on a -24
    // to 24 gain.
    EXPECT_NEAR (param.convertFrom0to1 (defaultNormalised (param)), row.defaultValue, 1.0e-4f * (row.max - row.min));
    EXPECT_NEAR (param.get(), row.defaultValue, 1.0e-4f * (row.max - row.min));
}
} // namespace

TEST_F (ParameterLayoutTest, EveryParameterMatchesTheGoldenTable)
{
    const auto& params = processor->getParameters();
    const auto& rows = goldenRows();
    // Both counts are asserted so that the loop's indexing stays in range for the rows and for the
    // parameters.
    ASSERT_EQ (rows.size(), 128u);
    ASSERT_EQ (params.size(), 128);

    for (int index = 0; index < 128; ++index)
    {
        const auto& row = rows[(size_t) index];
        SCOPED_TRACE (juce::String (index) + " " + row.id);

        // Every parameter must be a ranged one. ASSERT stops at the first that is not, since the
        // checks below need it.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[index]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), row.id);
        EXPECT_EQ (ranged->getVersionHint(), 1);
        // A length limit of 100 lets the full name be compared rather than a shortened one.
        EXPECT_EQ (ranged->getName (100), row.name);
        EXPECT_EQ (ranged->getLabel(), row.label);
        // The text of the current value, which is the default text on the untouched shared
        // processor.
        EXPECT_EQ (ranged->getCurrentValueAsText(), row.defaultText);
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_FALSE (ranged->isMetaParameter());
        EXPECT_FALSE (ranged->isOrientationInverted());
        EXPECT_EQ (ranged->getCategory(), juce::AudioProcessorParameter::genericParameter);
        // The tree's lookup by id must return the same object as the index order does.
        EXPECT_EQ (processor->apvts.getParameter (row.id), ranged);

        switch (row.kind)
        {
            case Kind::switchKind:
            {
                auto* param = dynamic_cast<juce::AudioParameterBool*> (ranged);
                ASSERT_NE (param, nullptr);
                // For a switch the plain and normalised defaults coincide, so the row's 0 or 1 is
                // compared both with get and with the normalised default.
                EXPECT_EQ (param->get(), row.defaultValue != 0.0f);
                EXPECT_EQ (defaultNormalised (*param), row.defaultValue);
                break;
            }
            case Kind::choiceKind:
            {
                auto* param = dynamic_cast<juce::AudioParameterChoice*> (ranged);
                ASSERT_NE (param, nullptr);
                // Choice lists must match in length, order and spelling.
                ASSERT_EQ (param->choices.size(), (int) row.choices.size());
                for (int c = 0; c < param->choices.size(); ++c)
                    EXPECT_EQ (param->choices[c], row.choices[(size_t) c]);
                EXPECT_EQ (param->getIndex(), (int) row.defaultValue);
                // Converting the normalised default back must land exactly on the default index.
                EXPECT_FLOAT_EQ (param->convertFrom0to1 (defaultNormalised (*param)), row.defaultValue);
                // Choices move only in whole steps.
                EXPECT_FLOAT_EQ (param->getNormalisableRange().interval, 1.0f);
                break;
            }
            case Kind::floatKind:
            {
                auto* param = dynamic_cast<juce::AudioParameterFloat*> (ranged);
                ASSERT_NE (param, nullptr);
                checkFloatRow (row, *param);
                break;
            }
        }
    }
}

TEST_F (ParameterLayoutTest, EveryBlockHasAPowerSwitchNamedAfterItsKey)
{
    // The six blocks whose power switch starts on; every other catalogue block must start off.
    const std::set<juce::String> onByDefault { "gate", "comp", "grind", "amp", "nam", "cab" };

    for (const auto& info : blockCatalogue)
    {
        // The id is built from the catalogue key plus On, so gate gives gateOn. A block in the
        // catalogue without such a switch fails here.
        const juce::String id = juce::String (info.key) + "On";
        SCOPED_TRACE (id);
        auto* param = dynamic_cast<juce::AudioParameterBool*> (processor->apvts.getParameter (id));
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->get(), onByDefault.count (info.key) == 1);
    }
}

TEST (ParameterIds, EqBandTablesMatchTheBandIdentifiers)
{
    // The named constants and the eqBandIds table must agree position by position, and the band
    // labels must read as listed here.
    const juce::String bandConstants[] { ParamIDs::eq40, ParamIDs::eq80, ParamIDs::eq160, ParamIDs::eq320,
                                         ParamIDs::eq640, ParamIDs::eq1k2, ParamIDs::eq2k5, ParamIDs::eq5k };
    const char* labels[] { "40", "80", "160", "320", "640", "1.2k", "2.5k", "5k" };

    for (int band = 0; band < 8; ++band)
    {
        EXPECT_EQ (bandConstants[band], ParamIDs::eqBandIds[band]);
        EXPECT_STREQ (ParamIDs::eqBandLabels[band], labels[band]);
    }
}

// Each text function is checked on chosen values, with 3 as its second argument throughout.
TEST (ParameterText, ValueTextsMatchTheirExamples)
{
    using TextFunction = juce::String (*) (float, int);
    struct Case
    {
        TextFunction function;
        float value;
        const char* text;
    };

    // The cases pin the rounding and unit changes. Times show one decimal below 10 ms and whole
    // milliseconds up to 999.9, which rounds to 1000 ms; from 1000 they show seconds with two
    // decimals. Frequencies show kHz with two decimals at 2500 Hz and one decimal from 10 kHz.
    // Whole octaves read as oct and other semitones as st. Mic positions below 15 or above 85 read
    // as Centre or Edge.
    const Case cases[] {
        { amountToText, 5.0f, "5.0" },
        { amountToText, 3.5f, "3.5" },
        { amountToText, 0.0f, "0.0" },

        { gainToText, 3.0f, "+3.0 dB" },
        { gainToText, 0.0f, "0.0 dB" },
        { gainToText, 0.04f, "0.0 dB" },
        { gainToText, 0.1f, "+0.1 dB" },
        { gainToText, -1.0e-6f, "0.0 dB" }, // what a range leaves at its zero: no "-0.0"
        { gainToText, -0.04f, "0.0 dB" },
        { gainToText, 0.0400009f, "0.0 dB" }, // 0.04 snapped on -24..24: no "+0.0"
        { gainToText, 0.05f, "+0.1 dB" },
        { gainToText, -64.0f, "-64.0 dB" },
        { gainToText, -12.0f, "-12.0 dB" },

        { percentToText, 50.0f, "50%" },
        { percentToText, 49.6f, "50%" },
        { percentToText, 2.5f, "2%" }, // halves go to the even neighbour
        { percentToText, 3.5f, "4%" },

        { timeToText, 8.0f, "8.0 ms" },
        { timeToText, 9.96f, "10.0 ms" },
        { timeToText, 10.0f, "10 ms" },
        { timeToText, 350.0f, "350 ms" },
        { timeToText, 999.9f, "1000 ms" },
        { timeToText, 1000.0f, "1.00 s" },
        { timeToText, 1500.0f, "1.50 s" },

        { frequencyToText, 0.6f, "0.60 Hz" },
        { frequencyToText, 10.0f, "10 Hz" },
        { frequencyToText, 250.0f, "250 Hz" },
        { frequencyToText, 2500.0f, "2.50 kHz" },
        { frequencyToText, 9999.9f, "10.00 kHz" },
        { frequencyToText, 10000.0f, "10.0 kHz" },
        { frequencyToText, 16000.0f, "16.0 kHz" },

        { semitonesToText, 12.0f, "+1 oct" },
        { semitonesToText, -12.0f, "-1 oct" },
        { semitonesToText, 24.0f, "+2 oct" },
        { semitonesToText, -24.0f, "-2 oct" },
        { semitonesToText, 11.0f, "+11 st" },
        { semitonesToText, 7.0f, "+7 st" },
        { semitonesToText, 0.0f, "0 st" },
        { semitonesToText, -5.0f, "-5 st" },

        { centsToText, 3.0f, "+3 ct" },
        { centsToText, 0.0f, "0 ct" },
        { centsToText, -12.0f, "-12 ct" },

        { micPositionToText, 14.9f, "Centre" },
        { micPositionToText, 15.0f, "15%" },
        { micPositionToText, 30.0f, "30%" },
        { micPositionToText, 85.0f, "85%" },
        { micPositionToText, 85.1f, "Edge" },

        { splitBlendToText, 60.0f, "A 60 / B 40" },
        { splitBlendToText, 0.0f, "A 0 / B 100" },
        { splitBlendToText, 100.0f, "A 100 / B 0" },
    };

    // A failure names the input value together with the text produced.
    for (const auto& c : cases)
        EXPECT_EQ (c.function (c.value, 3), c.text) << "value " << c.value;
}

// Grid points are exact multiples of the step, so "0 dB" is unity gain and a value typed
// or automated onto the grid reads back exactly.
TEST (ParameterLayout, SteppedValuesLieExactlyOnTheGrid)
{
    // A processor of its own, outside the fixture, so the shared one keeps its defaults.
    ZephraneProcessor processor;
    // Values on each range's grid: steps of 0.01 dB for the gains and 0.1 dB for gateThresh.
    const struct { const char* id; float value; } cases[] = {
        { "inGain", 0.0f }, { "outGain", 0.0f }, { "eqLevel", 0.0f }, { "eq40", 0.0f },
        { "inGain", -0.5f }, { "outGain", 12.25f }, { "gateThresh", -64.0f },
    };

    for (const auto& c : cases)
    {
        auto* p = dynamic_cast<juce::AudioParameterFloat*> (processor.apvts.getParameter (c.id));
        ASSERT_NE (p, nullptr) << c.id;
        // Exact float equality: a round trip through the normalised value must return the grid
        // value bit for bit, not merely close to it.
        EXPECT_EQ (p->convertFrom0to1 (p->convertTo0to1 (c.value)), c.value) << c.id;
    }

    // The raw values read through the tree must be exactly zero at these defaults, not a tiny
    // residue.
    EXPECT_EQ (processor.apvts.getRawParameterValue ("inGain")->load(), 0.0f);
    EXPECT_EQ (processor.apvts.getRawParameterValue ("eq40")->load(), 0.0f);
}

namespace
{
// Half a unit of the last digit a display text shows, in the parameter's own units: the
// most a text can hide of the value it stands for. Nothing for texts without a number.
std::optional<float> displayPrecision (const juce::String& text)
{
    // Takes the leading run of sign, digit and point characters. 16.0 kHz gives 16.0 and +1 oct
    // gives +1, while A 60 / B 40 or Centre give a run without digits, so no precision.
    const auto number = text.initialSectionContainingOnly ("+-0123456789.");
    if (! number.containsAnyOf ("0123456789"))
        return std::nullopt;

    const int point = number.indexOfChar ('.');
    // The count of digits after the point; 16.0 has one.
    const int decimals = point < 0 ? 0 : number.length() - point - 1;
    // Texts in kHz or s show thousands of the parameter's units, so the precision is scaled up.
    // 16.0 kHz gives 0.05 * 1000 = 50 Hz, 1.00 s gives 5 ms, and 350 ms gives 0.5 ms.
    const float scale = text.endsWith (" kHz") || text.endsWith (" s") ? 1000.0f : 1.0f;
    return 0.5f * std::pow (10.0f, (float) -decimals) * scale;
}
} // namespace

// Every text a parameter shows, typed back in, gives the parameter that text again, or a
// value the text cannot tell from the one shown ("1000 ms" for 999.96 reads as 1000,
// which shows as "1.00 s").
TEST_F (ParameterLayoutTest, EveryDisplayTextReadsBack)
{
    constexpr int points = 14; // both ends and twelve between
    for (auto* parameter : processor->getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        ASSERT_NE (ranged, nullptr);
        for (int k = 0; k < points; ++k)
        {
            // Normalised positions k/13, passed through the plain value and back so that they lie
            // on the step grid, as a stored value would.
            const float shown = ranged->convertTo0to1 (ranged->convertFrom0to1 ((float) k / (points - 1)));
            const auto text = ranged->getText (shown, 64);
            const float read = ranged->getValueForText (text);
            // A text that reads back to the same text passes at once.
            if (ranged->getText (read, 64) == text)
                continue;

            const auto precision = displayPrecision (text);
            // A text with no number, such as a choice name, has no tolerance and must read back to
            // its own text.
            if (! precision.has_value())
            {
                ADD_FAILURE() << ranged->getParameterID() << ": \"" << text << "\" reads as \"" << ranged->getText (read, 64) << "\"";
                continue;
            }
            // Otherwise the read value may differ only by what the text hides; for example, a
            // value shown as 16.0 kHz may read back up to 50 Hz away from it.
            EXPECT_NEAR (ranged->convertFrom0to1 (read), ranged->convertFrom0to1 (shown), *precision)
                << ranged->getParameterID() << ": \"" << text << "\"";
        }
    }
}

// What a player types, per kind of parameter. Text that names no value (junk, or a unit
// of another kind) leaves the parameter where it was.
TEST_F (ParameterLayoutTest, TypedTextsReadAsAPlayerMeansThem)
{
    // NAN marks rows whose text must leave the parameter at its current value.
    constexpr float keeps = NAN;
    // Each row gives a parameter, a typed text and the plain value expected. Texts beyond the
    // range clamp to its end, so 50 kHz on cabHighCut gives 20000, and B 40 on splitBlend names
    // the A side's 60.
    const struct { const char* id; const char* text; float value; } table[] = {
        // Hz and kHz
        { "cabHighCut", "8 kHz", 8000.0f }, { "cabHighCut", "8k", 8000.0f }, { "cabHighCut", "8K", 8000.0f },
        { "cabHighCut", "8khz", 8000.0f }, { "cabHighCut", "12000 Hz", 12000.0f }, { "cabHighCut", "12000", 12000.0f },
        { "cabHighCut", "50 kHz", 20000.0f }, { "splitLows", "1.00 kHz", 1000.0f }, { "splitLows", " 150 HZ ", 150.0f },
        { "chorusRate", "0.6hz", 0.6f }, { "cabHighCut", "5 ms", keeps }, { "cabHighCut", "kHz", keeps },
        // ms and s
        { "delayTime", "1.20 s", 1200.0f }, { "delayTime", "1.2s", 1200.0f }, { "delayTime", "0.5 sec", 500.0f },
        { "delayTime", "350 MS", 350.0f }, { "delayTime", "350", 350.0f }, { "compAttack", "8.0 ms", 8.0f },
        { "delayTime", "1,2 s", keeps }, { "delayTime", "2 Hz", keeps },
        // dB
        { "gateThresh", "-55 dB", -55.0f }, { "gateThresh", "-55db", -55.0f }, { "outGain", "+3.0 dB", 3.0f },
        { "outGain", "+3", 3.0f }, { "outGain", "\xe2\x88\x92" "6 dB", -6.0f }, { "outGain", "3 %", keeps },
        // %, and the 0-10 controls
        { "compBlend", "50%", 50.0f }, { "compBlend", "50 %", 50.0f }, { "compBlend", "50", 50.0f },
        { "grindDrive", "7.5", 7.5f }, { "grindDrive", "7.5 dB", keeps },
        // semitones and octaves, cents
        { "pitchSemis", "-2 oct", -24.0f }, { "pitchSemis", "+1 oct", 12.0f }, { "pitchSemis", "1 octave", 12.0f },
        { "pitchSemis", "+7 st", 7.0f }, { "pitchSemis", "7 semitones", 7.0f }, { "pitchSemis", "-5", -5.0f },
        { "pitchFine", "+3 ct", 3.0f }, { "pitchFine", "-12 cents", -12.0f }, { "pitchSemis", "2 ct", keeps },
        // choices by name, and the mic's named ends
        { "cabMic", "Edge", 100.0f }, { "cabMic", "edge", 100.0f }, { "cabMic", "Centre", 0.0f },
        { "cabMic", "center", 0.0f }, { "cabMic", "30%", 30.0f }, { "cabModel", "4x10 Modern", 1.0f },
        { "cabModel", "custom ir", 5.0f }, { "cabModel", "modern", 1.0f }, { "cabModel", "8x10", 0.0f },
        { "cabModel", "4x1", keeps }, { "quality", "8x", 2.0f }, { "quality", "8X", 2.0f }, { "reverbMode", "hall", 2.0f },
        { "delayDivision", "1/8 D", 4.0f }, { "delayDivision", "1/8d", 4.0f }, { "delayDivision", "1/4", 2.0f },
        { "ampMidFreq", "1.6k", 3.0f }, { "ampMidFreq", "1600 Hz", 3.0f }, { "grindLoMidFreq", "1000", 2.0f },
        { "synthOctave", "-1 oct", 1.0f }, { "envMode", "Edge", keeps },
        // switches
        { "splitOn", "Off", 0.0f }, { "splitOn", "on", 1.0f }, { "splitOn", "YES", 1.0f }, { "splitOn", "0", 0.0f },
        { "delayPing", "1", 1.0f }, { "delayPing", "maybe", keeps },
        // the split's blend
        { "splitBlend", "A 60 / B 40", 60.0f }, { "splitBlend", "a70/b30", 70.0f }, { "splitBlend", "B 40", 60.0f },
        { "splitBlend", "A 25", 25.0f }, { "splitBlend", "60 / 40", 60.0f }, { "splitBlend", "A 0 / B 100", 0.0f },
        { "splitBlend", "55", 55.0f }, { "splitBlend", "A 60 / A 40", keeps }, { "splitBlend", "A 1 / B 2 / 3", keeps },
    };

    for (const auto& row : table)
    {
        auto* parameter = processor->apvts.getParameter (row.id);
        ASSERT_NE (parameter, nullptr) << row.id;
        // Somewhere other than the default, so that a reader falling back on it shows.
        const float before = parameter->getNumSteps() == 2 ? 1.0f - parameter->getDefaultValue()
                                                           : parameter->convertTo0to1 (parameter->convertFrom0to1 (0.4f));
        // Setting the value first makes before the parameter's current state, which unreadable
        // text must return.
        parameter->setValueNotifyingHost (before);

        // fromUTF8, so multi-byte characters in the table arrive as single characters rather than
        // separate bytes.
        const float read = parameter->getValueForText (juce::String::fromUTF8 (row.text));
        // Rows marked keeps compare normalised values exactly.
        if (std::isnan (row.value))
            EXPECT_EQ (read, before) << row.id << " \"" << row.text << "\"";
        else
            EXPECT_NEAR (parameter->convertFrom0to1 (read), row.value, 1.0e-3f * std::abs (row.value) + 1.0e-4f)
                << row.id << " \"" << row.text << "\"";

        // Back to the default, so later rows and later tests start from the shared processor's
        // defaults.
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
    }

    // Junk in any parameter, wherever it stands.
    for (auto* parameter : processor->getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        ASSERT_NE (ranged, nullptr);
        // Both ends and one point inside, each snapped through the plain value.
        for (const float position : { 0.0f, 1.0f, 0.7f })
        {
            ranged->setValueNotifyingHost (ranged->convertTo0to1 (ranged->convertFrom0to1 (position)));
            const float before = ranged->getValue();
            // Empty, blank and sign-only texts, the text nan and plain letters must all return the
            // current value.
            for (const auto* junk : { "abc", "", "   ", "nan", "-", "." })
                EXPECT_EQ (ranged->getValueForText (junk), before) << ranged->getParameterID() << " \"" << junk << "\"";
        }
        // Restore the default before moving on to the next parameter.
        ranged->setValueNotifyingHost (ranged->getDefaultValue());
    }
}
