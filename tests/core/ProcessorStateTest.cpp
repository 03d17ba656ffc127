/*
 * Checks the processor's saved state: its byte layout, the round trip of parameters, chain,
 * preset, impulse response and capture, and what a restore does with missing, out-of-range or
 * malformed input. Most tests build a source processor and either save it with saveState or forge
 * a variant of its XML through stateWith. They then restore into another processor and compare raw
 * parameter values, canonical chain text and tree properties. A malformed block must leave the
 * receiving processor's parameters and chain exactly as they were.
 */
#include "StateFixture.h"

#include "capture/Capture.h"
#include "core/FactoryPresets.h"

#include <cstring>

using namespace vorn::state;

namespace
{
// Compares chains through formatChainSpec, so two layouts match whenever their canonical text
// does, whatever spelling built them.
juce::String chainText (ZephraneProcessor& p) { return formatChainSpec (p.getChain()); }

// Reads the plain value in the parameter's own range (cabModel 2.0, outGain in dB), not its
// normalised 0..1 position.
float plainValue (ZephraneProcessor& p, const juce::String& id)
{
    return p.apvts.getRawParameterValue (id)->load();
}

// Forges a state: the source's state as XML, changed by edit, then wrapped in the binary container
// again, so each test can alter one attribute of an otherwise valid save.
juce::MemoryBlock stateWith (ZephraneProcessor& source, const std::function<void (juce::XmlElement&)>& edit)
{
    auto xml = stateXml (source);
    edit (*xml);
    return encodeState (*xml);
}

// A capture that halves its input.
const char* const halfGainCapture =
    R"({"version":"0.5.4","architecture":"Linear","config":{"receptive_field":1,"bias":false},"weights":[0.5],)"
    R"("metadata":{"name":"Half","gear_type":"amp"}})";

// Builds a container by hand, so the header can disagree with the text: the count is written as
// given, not measured. Example: magic "VC2!", count 10 and empty text give 4 + 4 + 0 + 1 = 9
// bytes, while the header claims 10 bytes of text.
juce::MemoryBlock rawBlock (const juce::String& magic, std::int32_t count, const juce::String& text)
{
    juce::MemoryOutputStream out;
    out.write (magic.toRawUTF8(), magic.getNumBytesAsUTF8());
    out.writeInt (count); // little-endian, like JUCE's own writer
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    out.writeByte (0);
    return out.getMemoryBlock();
}
} // namespace

// Layout checked: four magic bytes, a four-byte little-endian count, count bytes of UTF-8 XML, and
// one zero byte, so count equals size minus 9.
TEST (SavedState, IsTheParameterTreeInJucesBinaryXmlContainer)
{
    ZephraneProcessor p;
    p.loadPreset (3);
    const auto block = saveState (p);
    const auto* bytes = static_cast<const char*> (block.getData());

    // More than 9 bytes means at least one byte of text sits between header and terminator.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (std::memcmp (bytes, "VC2!", 4), 0);
    const auto count = (std::int32_t) juce::ByteOrder::littleEndianInt (bytes + 4);
    EXPECT_EQ ((size_t) count, block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    // The text starts after magic and count, at byte 8.
    const auto text = juce::String::fromUTF8 (bytes + 8, count);
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "ZEPHRANE");
    EXPECT_EQ (xml->getStringAttribute ("chain"), factoryPresets()[3].chain);
    EXPECT_EQ (xml->getIntAttribute ("preset", -99), 3);
    // Preset 3 loads no impulse response or capture, so none of their properties may be written.
    EXPECT_FALSE (xml->hasAttribute ("irPath"));
    for (const char* word : { "Path", "Name", "Data", "Loudness" })
        EXPECT_FALSE (xml->hasAttribute (juce::String ("nam") + word)) << word;

    // Each PARAM child must name a real parameter and hold its plain value; the count below shows
    // none is missing or extra.
    int params = 0;
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
    {
        ++params;
        const auto id = child->getStringAttribute ("id");
        ASSERT_NE (p.apvts.getParameter (id), nullptr) << id;
        EXPECT_NEAR (child->getDoubleAttribute ("value"), plainValue (p, id), 1.0e-6) << id;
    }
    EXPECT_EQ (params, p.getParameters().size());
}

TEST (SavedState, RoundTripRestoresParametersChainPresetAndImpulseResponse)
{
    TempFolder temp;
    const auto irFile = writeImpulseResponse (temp.folder.getChildFile ("Room.v2.wav"));
    ASSERT_TRUE (irFile.existsAsFile());
    const auto captureFile = temp.folder.getChildFile ("Half Stack.nam");
    ASSERT_TRUE (captureFile.replaceWithText (halfGainCapture));

    ZephraneProcessor source;
    source.loadPreset (16);
    ASSERT_TRUE (source.loadCustomIr (irFile));
    juce::String error;
    source.capture.installCapture (loadCaptureFile (captureFile, 48000.0, error));
    ASSERT_TRUE (source.capture.getCurrentInfo().has_value()) << error;
    // Scrambled after the preset, so the round trip is checked on values no preset holds.
    scrambleParameters (source, 99);
    // A built-in cabinet chosen after loading the file: the state keeps both.
    source.apvts.getParameter (ParamIDs::cabModel)->setValueNotifyingHost (source.apvts.getParameter (ParamIDs::cabModel)->convertTo0to1 (2.0f));
    source.apvts.getParameter (ParamIDs::cabOn)->setValueNotifyingHost (0.0f);
    source.setChain (parseChainSpec ("pre=oct,gate;a=fuzz,nam;b=warm;post=eq,cab,reverb"));
    // Taken after every change, just before the save, as the values the restore must reproduce.
    const auto expectedValues = normalisedValues (source);
    const auto block = saveState (source);
    // The capture travels inside the state: its file need not exist where it is restored.
    ASSERT_TRUE (captureFile.deleteFile());

    ZephraneProcessor restored;
    int chainCallbacks = 0;
    restored.setOnChainChanged ([&] { ++chainCallbacks; });
    restoreState (restored, block);

    const auto values = normalisedValues (restored);
    const auto parameters = rangedParameters (restored);
    ASSERT_EQ (values.size(), expectedValues.size());
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_NEAR (values[i], expectedValues[i], 1.0e-6f) << parameters[i]->getParameterID();

    EXPECT_EQ (chainText (restored), "pre=oct,gate;a=fuzz,nam;b=warm;post=eq,cab,reverb");
    ChainLayout published;
    ASSERT_TRUE (readChainLayout (restored.engine.published, published));
    EXPECT_TRUE (compareChainLayouts (published, restored.getChain()));
    // A whole restore notifies the chain listener once, not once per part it sets.
    EXPECT_EQ (chainCallbacks, 1);
    EXPECT_EQ (restored.currentPreset.load(), 16);

    EXPECT_TRUE (restored.hasCustomIr());
    // The name drops only the last extension: "Room.v2.wav" gives "Room.v2".
    EXPECT_EQ (restored.getCustomIrName(), "Room.v2");
    EXPECT_EQ (restored.apvts.state.getProperty ("irPath").toString(), irFile.getFullPathName());
    EXPECT_EQ (plainValue (restored, ParamIDs::cabModel), 2.0f);
    EXPECT_EQ (plainValue (restored, ParamIDs::cabOn), 0.0f);

    const auto capture = restored.capture.getCurrentInfo();
    ASSERT_TRUE (capture.has_value()) << restored.capture.getErrorText();
    EXPECT_EQ (capture->path, captureFile.getFullPathName());
    EXPECT_EQ (capture->displayName, "Half Stack");
    // The loudness comes from the capture data carried in the state, since the file was deleted
    // before the restore.
    EXPECT_NEAR (capture->loudness, source.capture.getCurrentInfo()->loudness, 1.0e-9);

    // Saving the restored instance gives the same document back.
    EXPECT_TRUE (stateXml (restored)->isEquivalentTo (stateXml (source).get(), false));
}

TEST (SavedState, RestoredPropertiesFallBackToSafeValues)
{
    ZephraneProcessor source;
    source.loadPreset (5);

    struct Case
    {
        const char* what;
        std::function<void (juce::XmlElement&)> edit;
        int expectedPreset;
        juce::String expectedChain;
    };

    const juce::String presetChain = factoryPresets()[5].chain;
    // The test expects indices 0 to 28 to be kept and any other value, or none, to give -1, while
    // the chain from the state still applies. A missing or empty chain gives the default, unknown
    // block names are dropped, leaving empty lanes, and the root tag matches in any case.
    const Case cases[] = {
        { "untouched", [] (juce::XmlElement&) {}, 5, presetChain },
        { "no preset", [] (juce::XmlElement& x) { x.removeAttribute ("preset"); }, -1, presetChain },
        { "last preset", [] (juce::XmlElement& x) { x.setAttribute ("preset", 28); }, 28, presetChain },
        { "preset -1", [] (juce::XmlElement& x) { x.setAttribute ("preset", -1); }, -1, presetChain },
        { "preset past the table", [] (juce::XmlElement& x) { x.setAttribute ("preset", 29); }, -1, presetChain },
        { "preset far negative", [] (juce::XmlElement& x) { x.setAttribute ("preset", -1000); }, -1, presetChain },
        { "no chain", [] (juce::XmlElement& x) { x.removeAttribute ("chain"); }, 5, defaultChainSpec },
        { "empty chain", [] (juce::XmlElement& x) { x.setAttribute ("chain", ""); }, 5, defaultChainSpec },
        { "chain without a block", [] (juce::XmlElement& x) { x.setAttribute ("chain", "pre=bogus;a=;b=;post="); }, 5, "pre=;a=;b=;post=" },
        { "root tag in other case", [] (juce::XmlElement& x) { x.setTagName ("zephrane"); }, 5, presetChain },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ZephraneProcessor restored;
        restoreState (restored, stateWith (source, c.edit));
        EXPECT_EQ (restored.currentPreset.load(), c.expectedPreset);
        EXPECT_EQ (chainText (restored), c.expectedChain);
        // Preset 5's amp model in every case shows that the parameters were restored even when
        // preset or chain fell back.
        EXPECT_EQ (plainValue (restored, ParamIDs::ampModel), 3.0f); // the parameters came across
    }
}

// outGain and gateThresh hold "nan" and "-nan" and come back at 0 dB and -64; fuzzDrive was not
// edited and must keep the value the state saved.
TEST (SavedState, AStoredValueThatIsNotANumberGivesTheDefault)
{
    ZephraneProcessor source;
    source.loadPreset (4);
    const auto block = stateWith (source, [] (juce::XmlElement& x)
    {
        x.getChildByAttribute ("id", ParamIDs::outGain)->setAttribute ("value", "nan");
        // The parameter tree finds a parameter's child by its id, whatever the tag.
        x.getChildByAttribute ("id", ParamIDs::gateThresh)->setTagName ("OTHER");
        x.getChildByAttribute ("id", ParamIDs::gateThresh)->setAttribute ("value", "-nan");
    });

    ZephraneProcessor restored;
    restoreState (restored, block);
    EXPECT_NEAR (plainValue (restored, ParamIDs::outGain), 0.0f, 1.0e-4f);
    EXPECT_NEAR (plainValue (restored, ParamIDs::gateThresh), -64.0f, 1.0e-4f);
    EXPECT_NEAR (plainValue (restored, ParamIDs::fuzzDrive), 8.0f, 1.0e-4f);
}

TEST (SavedState, ImpulseResponseFileIsReloadedOnlyWhenItExists)
{
    TempFolder temp;
    const auto irFile = writeImpulseResponse (temp.folder.getChildFile ("cab.wav"), 48000.0, 2);

    ZephraneProcessor source;
    ASSERT_TRUE (source.loadCustomIr (irFile));
    const auto withFile = saveState (source);

    // Moved away before the restore: nothing is loaded and the saved cabinet choice stays.
    ASSERT_TRUE (irFile.moveFileTo (temp.folder.getChildFile ("elsewhere.wav")));
    ZephraneProcessor moved;
    restoreState (moved, withFile);
    EXPECT_FALSE (moved.hasCustomIr());
    // 5 is the "Custom IR" cabinet choice, as the next test sets it; the restore keeps it although
    // no response comes with it.
    EXPECT_EQ (plainValue (moved, ParamIDs::cabModel), 5.0f);

    // Relative paths say nothing about where the file is.
    ZephraneProcessor relative;
    // A relative path is not resolved against any folder, so even a file of that name elsewhere is
    // not loaded.
    restoreState (relative, stateWith (source, [] (juce::XmlElement& x) { x.setAttribute ("irPath", "elsewhere.wav"); }));
    EXPECT_FALSE (relative.hasCustomIr());
}

TEST (SavedState, AStateNamingNoImpulseResponseForgetsTheLoadedOne)
{
    TempFolder temp;
    const auto irFile = writeImpulseResponse (temp.folder.getChildFile ("cab.wav"), 48000.0, 1);
    ZephraneProcessor fresh;

    const struct { const char* what; std::function<void (juce::XmlElement&)> edit; } cases[] = {
        { "no irPath", [] (juce::XmlElement& x) { x.removeAttribute ("irPath"); } },
        { "empty irPath", [] (juce::XmlElement& x) { x.setAttribute ("irPath", ""); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ZephraneProcessor p;
        ASSERT_TRUE (p.loadCustomIr (irFile));
        double rate = 0.0;
        // Before the restore the cabinet plays the loaded file, not the first built-in response,
        // so the check after it shows a real change.
        ASSERT_NE (p.copyCurrentIr (rate), fresh.builtinIrs[0]);

        // The state keeps "Custom IR" selected but has no response to go with it.
        restoreState (p, stateWith (fresh, [&] (juce::XmlElement& x)
        {
            // Sets cabModel to 5, "Custom IR", while the edit removes or empties irPath.
            x.getChildByAttribute ("id", ParamIDs::cabModel)->setAttribute ("value", 5);
            c.edit (x);
        }));

        EXPECT_FALSE (p.hasCustomIr());
        EXPECT_EQ (p.getCustomIrName(), "");
        EXPECT_EQ (plainValue (p, ParamIDs::cabModel), 5.0f);
        // The cabinet falls back to the first built-in response, as for any "Custom IR" without one.
        const auto playing = p.copyCurrentIr (rate);
        EXPECT_EQ (playing, fresh.builtinIrs[0]);
        // The forgotten path is not written back by the next save either.
        EXPECT_FALSE (stateXml (p)->getStringAttribute ("irPath").isNotEmpty());
    }
}

TEST (SavedState, AFreshInstanceSavesTheDefaultPresetAndTheTreeIsAlwaysOurs)
{
    // A fresh instance shows "Default"; a session saved from it reopens showing it too.
    ZephraneProcessor fresh;
    EXPECT_EQ (fresh.currentPreset.load(), 0);
    EXPECT_EQ (stateXml (fresh)->getIntAttribute ("preset", -99), 0);
    ZephraneProcessor reopened;
    // Set to 7 first, so a restore that left currentPreset alone would fail the check below.
    reopened.currentPreset = 7;
    restoreState (reopened, saveState (fresh));
    EXPECT_EQ (reopened.currentPreset.load(), 0);

    // A root tag in another case is read, and written back as the tree's own type.
    ZephraneProcessor p;
    restoreState (p, stateWith (fresh, [] (juce::XmlElement& x)
    {
        // A mixed-case root tag with a changed value shows that the tree is read, not skipped.
        x.setTagName ("zEpHrAnE");
        x.getChildByAttribute ("id", ParamIDs::outGain)->setAttribute ("value", 4.0);
    }));
    EXPECT_EQ (plainValue (p, ParamIDs::outGain), 4.0f);
    // After the restore the tree and the next save use the tree's own upper-case type.
    EXPECT_EQ (p.apvts.state.getType().toString(), "ZEPHRANE");
    EXPECT_EQ (stateXml (p)->getTagName(), "ZEPHRANE");
}

TEST (SavedState, MalformedDataChangesNoParameter)
{
    ZephraneProcessor source;
    source.loadPreset (9);
    const auto good = saveState (source);
    // The XML text alone: after the 8 header bytes, without the trailing zero byte.
    const auto goodText = juce::String::fromUTF8 (static_cast<const char*> (good.getData()) + 8, (int) good.getSize() - 9);

    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
    };

    // Each case breaks one part of the container or document. "header only" claims 10 bytes where
    // none follow, and "nested tags" claims 1 << 30 bytes, far more than the block holds.
    const Case cases[] = {
        { "empty", {} },
        { "header only", rawBlock ("VC2!", 10, "") },
        { "eight bytes", juce::MemoryBlock (good.getData(), 8) },
        { "bad magic", rawBlock ("VC3!", goodText.getNumBytesAsUTF8(), goodText) },
        { "zero count", rawBlock ("VC2!", 0, goodText) },
        { "negative count", rawBlock ("VC2!", -5, goodText) },
        { "count cuts the document", rawBlock ("VC2!", goodText.getNumBytesAsUTF8() / 2, goodText) },
        { "not xml", rawBlock ("VC2!", 20, "this is not xml at all") },
        { "another root tag", rawBlock ("VC2!", 60, "<PLUGINSTATE chain=\"pre=;a=;b=;post=\" preset=\"1\"/>") },
        { "truncated block", juce::MemoryBlock (good.getData(), good.getSize() / 3) },
        // Deep enough to overflow the stack of a recursive XML reader.
        { "nested tags", rawBlock ("VC2!", 1 << 30, "<ZEPHRANE>" + juce::String::repeatedString ("<a>", 300000)) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ZephraneProcessor p;
        // Scrambled values and a non-default chain, so a restore that changed anything, even in
        // part, would show in the checks below.
        scrambleParameters (p, 5);
        p.setChain (parseChainSpec ("pre=comp;a=;b=;post=delay"));
        const auto values = normalisedValues (p);

        p.setStateInformation (c.block.getData(), (int) c.block.getSize());

        EXPECT_EQ (normalisedValues (p), values);
        EXPECT_EQ (chainText (p), "pre=comp;a=;b=;post=delay");
    }

    ZephraneProcessor p;
    // A null pointer with a non-zero size must be ignored; the fresh instance keeps its default
    // chain.
    p.setStateInformation (nullptr, 100);
    EXPECT_EQ (chainText (p), defaultChainSpec);
}
