/*
 * Checks the factory preset table and what loadPreset does with it. One test compares the table
 * with the hand-written goldenPresets list. Others check that every listed value names a real,
 * non-global parameter once, in range and on its step, and that a block a preset tunes is switched
 * on. They also check that loading sets the listed values, resets every other non-global parameter
 * to its default and leaves the globals alone. The last test counts listener callbacks through
 * GestureLog to show that only values that really change reach the host, and that out-of-range
 * indices change nothing.
 */
#include "StateFixture.h"

#include "core/FactoryPresets.h"

#include <set>

using namespace vorn::state;

namespace
{
// numValues is the length of the preset's values list, not the number of parameters that differ
// from their defaults.
struct GoldenPreset
{
    const char* category;
    const char* name;
    size_t numValues;
};

// The table as shipped. Sessions store the preset index, so order and names must only
// ever change on purpose.
const GoldenPreset goldenPresets[] = {
    { "", "Default", 0 },
    { "GROWL", "Modern Growl", 18 },
    { "GROWL", "Clank & Snarl", 17 },
    { "GROWL", "Djent Bass", 23 },
    { "GROWL", "Doom Fuzz", 16 },
    { "GROWL", "Parallel Wall", 17 },
    { "ROCK", "Classic Rock Stack", 12 },
    { "ROCK", "Pick Punk", 15 },
    { "ROCK", "Deep Switch Rock", 12 },
    { "ROCK", "Fuzz Riff Machine", 17 },
    { "CLEAN & VINTAGE", "Sixties Soul", 12 },
    { "CLEAN & VINTAGE", "Studio DI + Mic", 12 },
    { "CLEAN & VINTAGE", "Hi-Fi Slap", 19 },
    { "CLEAN & VINTAGE", "Warm Tube Push", 11 },
    { "CLEAN & VINTAGE", "Sub Octave Clean", 12 },
    { "MODERN", "Zelm Tight", 13 },
    { "MODERN", "Wide Grind Chorus", 16 },
    { "SYNTH & FILTER", "Auto-Wah Funk", 15 },
    { "SYNTH & FILTER", "Sub Synth", 18 },
    { "SYNTH & FILTER", "Acid Squelch", 19 },
    { "SYNTH & FILTER", "Octave Fuzz Synth", 17 },
    { "SYNTH & FILTER", "Down Sweep", 14 },
    { "SPACE", "Chorus Fretless", 18 },
    { "SPACE", "Post-Punk Lead Bass", 24 },
    { "SPACE", "Jet Flanger", 11 },
    { "SPACE", "Dub Echo", 20 },
    { "SPACE", "Shimmer Chords", 18 },
    { "SPACE", "Fuzz Wash", 22 },
    { "NAM", "NAM Starter", 5 },
};

const FactoryPreset& preset (int index) { return factoryPresets()[(size_t) index]; }

// An empty chain field stands for the default layout, so the comparisons below use the same text
// the tests expect loadPreset to leave.
juce::String chainTextOf (const FactoryPreset& p)
{
    return p.chain.isNotEmpty() ? p.chain : juce::String (defaultChainSpec);
}

// Linear search for the first entry with this id. nullptr means the preset leaves that parameter
// at its default.
const PresetValue* listedValue (const FactoryPreset& p, const juce::String& id)
{
    for (const auto& v : p.values)
        if (v.id == id)
            return &v;
    return nullptr;
}

// Preset values are in plain units, so the normalised getValue is converted before comparing.
float plainValue (const juce::RangedAudioParameter& parameter)
{
    return parameter.convertFrom0to1 (parameter.getValue());
}

// Counts listener callbacks. changed keeps each distinct parameter index once, while changes
// counts every call, so a parameter reported twice adds one index but two changes.
struct GestureLog final : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changed.insert (index); ++changes; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }

    // Assigns a value-initialised log, which empties the set and zeroes the counters.
    void reset() { *this = {}; }

    std::set<int> changed;
    int changes = 0, begins = 0, ends = 0;
};
} // namespace

TEST (FactoryPresets, TableMatchesTheShippedOrderNamesAndSizes)
{
    const auto& presets = factoryPresets();
    // ASSERT, so the indexed loop below never reads past the end of the golden array.
    ASSERT_EQ (presets.size(), std::size (goldenPresets));
    // Two calls must give the same object, so the table is built once and handed out by reference.
    EXPECT_EQ (&presets, &factoryPresets());

    for (size_t i = 0; i < presets.size(); ++i)
    {
        SCOPED_TRACE (presets[i].name);
        EXPECT_EQ (presets[i].category, goldenPresets[i].category);
        EXPECT_EQ (presets[i].name, goldenPresets[i].name);
        EXPECT_EQ (presets[i].values.size(), goldenPresets[i].numValues);
        EXPECT_TRUE (presets[i].description.isNotEmpty());
    }

    // Each category forms one contiguous group, so the selector can list them by heading.
    juce::StringArray seen;
    // The loop starts at 1 and compares each entry with the previous one. The first heading is
    // therefore recorded on the step from Default's empty category to GROWL, and the empty
    // category itself never enters seen.
    for (size_t i = 1; i < presets.size(); ++i)
        if (presets[i].category != presets[i - 1].category)
        {
            // A heading seen again after another one means its presets are split into two groups.
            EXPECT_FALSE (seen.contains (presets[i].category)) << presets[i].category;
            seen.add (presets[i].category);
        }
    EXPECT_EQ (seen.joinIntoString ("|"), "GROWL|ROCK|CLEAN & VINTAGE|MODERN|SYNTH & FILTER|SPACE|NAM");
}

TEST (FactoryPresets, EveryEntryNamesARealParameterOnceAndInRange)
{
    ZephraneProcessor p;

    for (const auto& preset : factoryPresets())
    {
        SCOPED_TRACE (preset.name);
        std::set<juce::String> ids;

        for (const auto& v : preset.values)
        {
            auto* parameter = p.apvts.getParameter (v.id);
            // ASSERT ends the whole test at the first unknown id, since the lookups below need the
            // parameter.
            ASSERT_NE (parameter, nullptr) << v.id;
            EXPECT_TRUE (ids.insert (v.id).second) << v.id << " listed twice";
            // Globals must stay out of presets, because loading a preset leaves them as they are.
            EXPECT_FALSE (isGlobalParameter (v.id)) << v.id;

            const auto& range = parameter->getNormalisableRange();
            EXPECT_GE (v.value, range.start) << v.id;
            EXPECT_LE (v.value, range.end) << v.id;
            // Catches values inside the range but between steps: 0.5 on a step of 1 snaps 0.5 away
            // and fails.
            EXPECT_NEAR (range.snapToLegalValue (v.value), v.value, 1.0e-4f) << v.id << " is off its step";
        }

        // Every preset but Default lists outGain exactly once; Default lists no values at all.
        if (preset.name != "Default")
            EXPECT_EQ (ids.count (ParamIDs::outGain), 1u);

        // The chain text must survive a parse unchanged: a misspelt key would silently
        // drop a block from the preset.
        EXPECT_EQ (formatChainSpec (parseChainSpec (chainTextOf (preset))), chainTextOf (preset));
    }
}

TEST (FactoryPresets, ABlockAPresetTunesIsSwitchedOnWhenItDefaultsToOff)
{
    ZephraneProcessor p;

    for (const auto& preset : factoryPresets())
    {
        const auto chain = parseChainSpec (chainTextOf (preset));

        // Only blocks present in this preset's chain are checked; findBlock reports a negative
        // lane for a block that is not there.
        for (BlockType type = 0; type < numBlockTypes; ++type)
        {
            if (findBlock (chain, type).lane < 0)
                continue;

            const auto key = juce::String (blockCatalogue[(size_t) type].key);
            const auto powerId = blockPowerParamId (type);
            bool tunesBlock = false;
            // A listed id that begins with the block's key, other than its power switch, counts as
            // tuning that block; for example, any delay setting tunes the delay block.
            for (const auto& v : preset.values)
                tunesBlock = tunesBlock || (v.id.startsWith (key) && v.id != powerId);

            const bool onByDefault = p.apvts.getParameter (powerId)->getDefaultValue() > 0.5f;
            // Nothing is required when the preset tunes nothing in the block, or when the block's
            // switch defaults to on, since loading leaves unlisted parameters at their defaults.
            if (! tunesBlock || onByDefault)
                continue;

            const auto* power = listedValue (preset, powerId);
            EXPECT_TRUE (power != nullptr && power->value > 0.5f)
                << preset.name << " tunes the " << key << " block but leaves it off";
        }
    }
}

TEST (FactoryPresets, ApplyingSetsListedValuesDefaultsTheRestAndKeepsTheGlobals)
{
    ZephraneProcessor p;
    const auto parameters = rangedParameters (p);

    for (int index = 0; index < (int) factoryPresets().size(); ++index)
    {
        const auto& preset = factoryPresets()[(size_t) index];
        SCOPED_TRACE (preset.name);

        // Parameters are scrambled and the chain is set to a reverb-only layout before each load,
        // so any values or layout left over from before show up as failures.
        scrambleParameters (p, index + 1);
        p.setChain (parseChainSpec ("pre=;a=;b=;post=reverb"));
        // Taken after scrambling, so the globals can be checked against it for being left alone.
        const auto before = normalisedValues (p);

        p.loadPreset (index);

        for (size_t i = 0; i < parameters.size(); ++i)
        {
            auto* parameter = parameters[i];
            const auto id = parameter->getParameterID();

            if (isGlobalParameter (id))
            {
                EXPECT_EQ (parameter->getValue(), before[i]) << id;
                continue;
            }

            const auto& range = parameter->getNormalisableRange();
            const auto* listed = listedValue (preset, id);
            // Unlisted parameters are expected at their default, converted to plain units like the
            // listed values.
            const float expected = listed != nullptr ? listed->value : parameter->convertFrom0to1 (parameter->getDefaultValue());
            // The tolerance scales with the range width: 1e-5 of a 48 dB range is 0.00048 dB.
            EXPECT_NEAR (plainValue (*parameter), expected, 1.0e-5f * (range.end - range.start)) << id;
        }

        EXPECT_EQ (formatChainSpec (p.getChain()), chainTextOf (preset));
        ChainLayout published;
        // The layout published to the engine must match the processor's own copy, as well as the
        // preset text.
        ASSERT_TRUE (readChainLayout (p.engine.published, published));
        EXPECT_TRUE (compareChainLayouts (published, p.getChain()));
        // The index is kept both in the atomic and in the state tree, and both must agree.
        EXPECT_EQ (p.currentPreset.load(), index);
        EXPECT_EQ ((int) p.apvts.state.getProperty ("preset"), index);
    }
}

TEST (FactoryPresets, GesturesOnlyForRealChangesAndBadIndicesChangeNothing)
{
    ZephraneProcessor p;
    GestureLog log;
    p.addListener (&log);
    int chainChanges = 0;
    p.setOnChainChanged ([&] { ++chainChanges; });

    const auto parameterIndex = [&] (const juce::String& id)
    {
        return p.apvts.getParameter (id)->getParameterIndex();
    };

    // Start from Default, then clear the counters so that only the next load is counted.
    p.loadPreset (0);
    log.reset();
    chainChanges = 0;

    // From the defaults to a preset: one gesture per changed parameter, and none for
    // "pitchSemis", whose value in this preset equals its default.
    p.loadPreset (26);
    EXPECT_GT (log.changes, 10);
    // Every change comes wrapped in exactly one begin and one end.
    EXPECT_EQ (log.begins, log.changes);
    EXPECT_EQ (log.ends, log.changes);
    EXPECT_EQ (log.changed.count (parameterIndex (ParamIDs::pitchSemis)), 0u);
    EXPECT_EQ (log.changed.count (parameterIndex (ParamIDs::pitchOn)), 1u);
    // The chain callback fires once, for the single layout change.
    EXPECT_EQ (chainChanges, 1);

    // The same preset again: nothing to tell the host.
    log.reset();
    // Loading the same preset again changes no value, so the log stays empty and chainChanges
    // stays at 1.
    p.loadPreset (26);
    EXPECT_EQ (log.changes + log.begins + log.ends, 0);
    EXPECT_EQ (chainChanges, 1);
    EXPECT_EQ (p.currentPreset.load(), 26);

    const auto values = normalisedValues (p);
    const auto chain = formatChainSpec (p.getChain());
    // 29 is the first index past the 29 entries and -1 the first below them; -100 and 1000 lie far
    // outside.
    for (int bad : { -1, -100, 29, 1000 })
    {
        p.loadPreset (bad);
        EXPECT_EQ (normalisedValues (p), values) << bad;
        EXPECT_EQ (formatChainSpec (p.getChain()), chain) << bad;
        EXPECT_EQ (p.currentPreset.load(), 26) << bad;
        EXPECT_EQ ((int) p.apvts.state.getProperty ("preset"), 26) << bad;
    }
    // The log kept counting across all four bad loads, so one total covers all of them.
    EXPECT_EQ (log.changes + log.begins + log.ends, 0);

    // The log is declared after p and is destroyed first, so it is removed while both still exist.
    p.removeListener (&log);
}
