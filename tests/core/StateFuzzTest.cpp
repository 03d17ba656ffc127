/*
 * Feeds random and damaged saved states to setStateInformation and checks after each one that the
 * processor stays within its ranges. The seeds come from saving every factory preset, with and
 * without paths to files that don't exist. Mutator derives each round's input from one fixed-seed
 * generator: raw random bytes, byte-level damage to a seed, edits to a seed's XML, or bytes aimed
 * at the text of one property. The container it targets is a four-byte tag, a little-endian text
 * length at offset 4 and the text from offset 8. Two further tests check that text which is not
 * UTF-8 is refused whole, and check the UTF-8 test itself.
 */
#include "StateFixture.h"

#include "core/FactoryPresets.h"
#include "capture/OutsideText.h"

#include <cstring>
#include <random>
#include <string>

// Throws random and mutated states at the restore path. Built in the AddressSanitizer
// tree, where any out-of-bounds read in the container, XML or property handling fails.

using namespace vorn::state;

namespace
{
// A few seconds in the AddressSanitizer tree; VORN_STATE_FUZZ_ROUNDS asks for a longer run.
int numRounds()
{
    // A missing, zero or unparseable variable gives 0, which falls back to 3000 rounds.
    const auto rounds = juce::SystemStats::getEnvironmentVariable ("VORN_STATE_FUZZ_ROUNDS", {}).getIntValue();
    return rounds > 0 ? rounds : 3000;
}

// The properties whose text a damaged byte is aimed at.
const char* const textProperties[] = { "chain", "preset", "irPath", "namPath" };

class Mutator
{
public:
    // A fixed seed makes every run replay the same sequence of inputs, so a failing round can be
    // reproduced.
    explicit Mutator (std::uint32_t seed) : rng (seed) {}

    // Uniform over 0 to n - 1, so n must be at least 1.
    int below (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); }
    bool chance (int percent) { return below (100) < percent; }

    juce::MemoryBlock randomBytes()
    {
        // The size ranges from 0 to 399 bytes.
        juce::MemoryBlock block ((size_t) below (400));
        for (size_t i = 0; i < block.getSize(); ++i)
            block[i] = (char) below (256);

        // Half of the blocks of 8 bytes or more get the container tag, so that the parser reads
        // past the header.
        if (block.getSize() >= 8 && chance (50))
        {
            std::memcpy (block.getData(), "VC2!", 4);
            // The count either matches the bytes that follow exactly or is any 32-bit value,
            // including negative ones.
            const auto count = chance (50) ? (std::int32_t) block.getSize() - 8 : (std::int32_t) rng();
            const auto le = juce::ByteOrder::swapIfBigEndian ((juce::uint32) count);
            std::memcpy (static_cast<char*> (block.getData()) + 4, &le, 4);
        }
        return block;
    }

    juce::MemoryBlock mutateBytes (juce::MemoryBlock block)
    {
        switch (below (4))
        {
            case 0: // flip a few bytes
                // The size is tested inside the loop so that an empty block is left alone.
                for (int n = 1 + below (8); --n >= 0 && block.getSize() > 0;)
                    block[(size_t) below ((int) block.getSize())] = (char) below (256);
                break;
            case 1: // truncate
                // The new size ranges from 0 to the full size, so the block can also come back
                // empty or unchanged.
                block.setSize ((size_t) below ((int) block.getSize() + 1));
                break;
            case 2: // lie about the count
                if (block.getSize() >= 8)
                {
                    // Besides 0 and 1, the limits of int32 and a random value test counts that
                    // overrun or go negative.
                    const std::int32_t counts[] = { 0, -1, 1, std::numeric_limits<std::int32_t>::max(),
                                                    std::numeric_limits<std::int32_t>::min(), (std::int32_t) rng() };
                    const auto le = juce::ByteOrder::swapIfBigEndian ((juce::uint32) counts[below (6)]);
                    std::memcpy (static_cast<char*> (block.getData()) + 4, &le, 4);
                }
                break;
            default: // cut a slice out of the middle
                if (block.getSize() > 16)
                {
                    // Starting at 8 leaves the header intact. For a 20-byte block, start is 8 to
                    // 19 and length is 0 to 19 - start.
                    const int start = 8 + below ((int) block.getSize() - 8);
                    const int length = below ((int) block.getSize() - start);
                    block.removeSection ((size_t) start, (size_t) length);
                }
                break;
        }
        return block;
    }

    // Writes bytes of 0x80-0xFF, which on their own are not UTF-8, into the document's text:
    // anywhere, or inside the value of one of the text properties. Returns the property hit,
    // or -1 for anywhere (or when the state has no such property).
    int damageText (juce::MemoryBlock& block)
    {
        if (block.getSize() < 10)
            return -1;

        const auto* bytes = static_cast<const char*> (block.getData());
        // The stored count is clamped to the block. For size 100 and count 200, end is 100; for a
        // negative count, end is 8 and the text is empty.
        const size_t end = juce::jmin (block.getSize(), 8 + (size_t) juce::jmax (0, (int) juce::ByteOrder::littleEndianInt (bytes + 4)));
        const std::string text (bytes + 8, end - 8);

        // One time in five the damage goes anywhere in the text, otherwise into one property
        // picked at random.
        int property = chance (20) ? -1 : below ((int) std::size (textProperties));
        size_t from = 8, to = end;
        if (property >= 0)
        {
            // The leading space and the trailing equals sign and quote match only an attribute
            // with exactly that name.
            const auto start = text.find (std::string (" ") + textProperties[property] + "=\"");
            if (start == std::string::npos)
                return damageText (block, from, to), -1;
            // The range runs from just past the opening quote to the closing quote. For
            // chain="post=eq", from is at p and to is at the closing quote.
            from = 8 + text.find ('"', start) + 1;
            to = 8 + text.find ('"', from - 8);
            // An empty value has no byte to damage, so it is skipped and not counted.
            if (to <= from)
                return -1;
        }

        damageText (block, from, to);
        return property;
    }

    void damageText (juce::MemoryBlock& block, size_t from, size_t to)
    {
        // Every byte is from 0x80 to 0xFF.
        const auto highByte = [this] { return (char) (0x80 + below (0x80)); };
        const int count = 1 + below (2);

        if (chance (15))
        {
            // A character reference to no character: plain ASCII that the XML reader turns
            // into bytes that are not UTF-8.
            static const char* const references[] = { "&#x80000000;", "&#xFFFFFFFF;", "&#x110000;", "&#4294967295;",
                                                      "&#x7FFFFFFF;", "&#xD800;", "&#x0;" };
            const std::string reference = references[below ((int) std::size (references))];
            // The insert point may fall at to, just before the closing quote.
            block.insert (reference.data(), reference.size(), from + (size_t) below ((int) (to - from) + 1));
            auto* bytes = static_cast<char*> (block.getData());
            // The stored count grows by the inserted length so that the header still covers the
            // whole text.
            const auto grown = juce::ByteOrder::swapIfBigEndian ((juce::uint32) ((int) juce::ByteOrder::littleEndianInt (bytes + 4) + (int) reference.size()));
            std::memcpy (bytes + 4, &grown, 4);
            return;
        }

        // Replacing a byte needs a range that isn't empty, so an empty one always takes the insert
        // branch.
        if (chance (40) || to <= from)
        {
            // Inserted: the stored count grows with the text.
            const auto at = from + (size_t) below ((int) (to - from) + 1);
            for (int i = 0; i < count; ++i)
            {
                const char b = highByte();
                block.insert (&b, 1, at);
            }
            auto* bytes = static_cast<char*> (block.getData());
            // As with the reference, the count grows by the inserted bytes so that the inserted
            // text is still read.
            const auto grown = juce::ByteOrder::swapIfBigEndian ((juce::uint32) ((int) juce::ByteOrder::littleEndianInt (bytes + 4) + count));
            std::memcpy (bytes + 4, &grown, 4);
        }
        else
        {
            // These are overwritten in place, so the size and count stay as they were.
            for (int i = 0; i < count; ++i)
                block[from + (size_t) below ((int) (to - from))] = highByte();
        }
    }

    juce::String token()
    {
        // These are non-finite and overflowing numbers, the empty string, malformed chain specs,
        // paths that don't exist and markup characters.
        static const char* const tokens[] = { "nan", "-nan", "inf", "-inf", "1e39", "-1e39", "", "abc", "0x10", "  3 ",
                                              "-1", "29", "2147483648", "5.5", "pre=gate,gate,gate", "post=", ";;;",
                                              "a=nam,nam;b=nam", "relative/path.wav", "/no/such/file.wav",
                                              "100.AAAA", "8.abcdefgh", "0.", "\xc3\x28", "<", "&amp;" };
        // Three tokens in ten are a random decimal in plus or minus one million instead.
        if (chance (30))
            return juce::String (std::uniform_real_distribution<double> (-1.0e6, 1.0e6) (rng));
        return juce::String::fromUTF8 (tokens[below ((int) std::size (tokens))]);
    }

    juce::String chainText()
    {
        juce::String text;
        // Up to seven lane entries, each with up to 19 block keys. About one separator in ten is
        // doubled or out of place.
        for (int n = below (8); --n >= 0;)
        {
            text << laneKeys[(size_t) below (numLanes)] << "=";
            for (int b = below (20); --b >= 0;)
                text << blockCatalogue[(size_t) below (numBlockTypes)].key << (chance (90) ? "," : " ,, ");
            text << (chance (90) ? ";" : "=;");
        }
        // One time in ten the built text is thrown away for a token.
        return chance (10) ? token() : text;
    }

    // Edits the document: plausible structure, implausible contents.
    void mutateXml (juce::XmlElement& xml)
    {
        static const char* const rootAttributes[] = { "chain", "preset", "irPath", "namPath", "namName", "namData", "namLoudness" };

        for (int n = 1 + below (6); --n >= 0;)
        {
            // Cases 0 and 1 both rewrite a child's value, so that edit comes up twice as often as
            // the others.
            switch (below (6))
            {
                case 0:
                case 1:
                    // With no children, index 0 gives null and the edit is skipped.
                    if (auto* child = xml.getChildElement (below (juce::jmax (1, xml.getNumChildElements()))))
                        child->setAttribute ("value", token());
                    break;
                case 2:
                {
                    const juce::String name = rootAttributes[below ((int) std::size (rootAttributes))];
                    xml.setAttribute (name, name == "chain" ? chainText() : token());
                    break;
                }
                case 3:
                    if (auto* child = xml.getChildElement (below (juce::jmax (1, xml.getNumChildElements()))))
                        chance (50) ? xml.removeChildElement (child, true) : child->setAttribute ("id", token());
                    break;
                case 4:
                {
                    auto* extra = xml.createNewChildElement (chance (50) ? "PARAM" : "EXTRA");
                    // Half the added children reuse a real parameter id, so a PARAM element can
                    // name a parameter twice.
                    extra->setAttribute ("id", chance (50) ? juce::String (ParamIDs::outGain) : token());
                    extra->setAttribute ("value", token());
                    // A nested PARAM element with a real id checks that only top-level children
                    // are read as parameters.
                    extra->createNewChildElement ("PARAM")->setAttribute ("id", ParamIDs::inGain);
                    break;
                }
                default:
                    // One renamed tag differs from the real root name only in case.
                    xml.setTagName (chance (50) ? "zEpHrAnE" : "OTHER");
                    break;
            }
        }
    }

private:
    std::mt19937 rng;
};

void expectSaneProcessor (ZephraneProcessor& p, int round)
{
    for (auto* parameter : rangedParameters (p))
    {
        const float value = parameter->getValue();
        // Each parameter must stay finite and normalised within 0 to 1, whatever the state held.
        ASSERT_TRUE (std::isfinite (value) && value >= 0.0f && value <= 1.0f)
            << "round " << round << ": " << parameter->getParameterID() << " = " << value;
        // The raw value behind each parameter must also be finite.
        ASSERT_TRUE (std::isfinite (p.apvts.getRawParameterValue (parameter->getParameterID())->load()))
            << "round " << round << ": " << parameter->getParameterID();
    }

    const int preset = p.currentPreset.load();
    // The preset index must lie from -1 to one less than the number of factory presets.
    ASSERT_TRUE (preset >= -1 && preset < (int) factoryPresets().size()) << "round " << round << ": " << preset;

    ChainLayout published;
    ASSERT_TRUE (readChainLayout (p.engine.published, published));
    int blocks = 0;
    for (int lane = 0; lane < numLanes; ++lane)
        blocks += published.length[(size_t) lane];
    // The published chain must be readable, and all its lanes together can't hold more blocks than
    // there are block types.
    ASSERT_LE (blocks, numBlockTypes) << "round " << round;
}
} // namespace

TEST (SavedStateFuzz, RandomAndMutatedStatesNeverBreakTheProcessor)
{
    ZephraneProcessor p;

    std::vector<juce::MemoryBlock> seeds;
    // Each preset gives two seeds: its saved state, and the same state naming an impulse response
    // and a capture that don't exist.
    for (int i = 0; i < (int) factoryPresets().size(); ++i)
    {
        p.loadPreset (i);
        seeds.push_back (saveState (p));

        // Seeds that name an impulse response and a capture too (not on this computer).
        auto xml = stateXml (p);
        xml->setAttribute ("irPath", "/no/such/folder/Room " + juce::String (i) + ".wav");
        xml->setAttribute ("namPath", "/no/such/folder/Amp " + juce::String (i) + ".nam");
        xml->setAttribute ("namName", "Amp");
        seeds.push_back (encodeState (*xml));
    }

    Mutator mutate (20240611);
    // Counts the rounds whose damage landed inside each text property, for the check at the end.
    int damaged[std::size (textProperties)] = {};
    const int rounds = numRounds();

    for (int round = 0; round < rounds; ++round)
    {
        juce::MemoryBlock block;
        // Each of the four kinds of input is picked about a quarter of the time; XML edits get a
        // further byte mutation one time in five.
        switch (mutate.below (4))
        {
            case 3:
            {
                block = seeds[(size_t) mutate.below ((int) seeds.size())];
                const int property = mutate.damageText (block);
                if (property >= 0)
                    ++damaged[property];
                break;
            }
            case 0:
                block = mutate.randomBytes();
                break;
            case 1:
                block = mutate.mutateBytes (seeds[(size_t) mutate.below ((int) seeds.size())]);
                break;
            default:
            {
                const auto& seed = seeds[(size_t) mutate.below ((int) seeds.size())];
                auto xml = juce::AudioProcessor::getXmlFromBinary (seed.getData(), (int) seed.getSize());
                ASSERT_NE (xml, nullptr);
                mutate.mutateXml (*xml);
                block = encodeState (*xml);
                if (mutate.chance (20))
                    block = mutate.mutateBytes (block);
                break;
            }
        }

        p.setStateInformation (block.getData(), (int) block.getSize());
        expectSaneProcessor (p, round);
        // ASSERT failures inside the helper return only from the helper, so the test checks here
        // and stops at the first broken round.
        if (HasFatalFailure())
            return;

        // The state the processor writes back must itself restore.
        if (round % 16 == 0)
        {
            // Every 16th round restores the state the processor just wrote.
            p.setStateInformation (saveState (p).getData(), (int) saveState (p).getSize());
            expectSaneProcessor (p, round);
            if (HasFatalFailure())
                return;
        }
    }

    // Every text property met a damaged byte.
    for (size_t i = 0; i < std::size (textProperties); ++i)
        EXPECT_GT (damaged[i], 0) << textProperties[i];
}

// The report: one byte of the chain text changed to a lone 0xBB.
TEST (SavedStateFuzz, AStateWhoseTextIsNotUtf8IsRefusedAsAWhole)
{
    ZephraneProcessor source;
    scrambleParameters (source, 11);
    auto good = saveState (source);

    // The text excludes the 8-byte header and the single byte that follows the text.
    const std::string text (static_cast<const char*> (good.getData()) + 8, good.getSize() - 9);
    const std::string chain = "post=amp,cab,eq,chorus,delay,reverb";
    const auto at = text.find (chain);
    ASSERT_NE (at, std::string::npos);
    juce::MemoryBlock damaged (good);
    damaged[8 + at + chain.find ("delay") + 3] = (char) 0xbb; // "del\xBBy"

    ZephraneProcessor p;
    p.loadPreset (4);
    const auto values = normalisedValues (p);
    const auto chainBefore = formatChainSpec (p.getChain());
    int chainChanges = 0;
    // The listener is attached after loadPreset, so only the damaged restore can count.
    p.setOnChainChanged ([&] { ++chainChanges; });

    p.setStateInformation (damaged.getData(), (int) damaged.getSize());

    // The parameters, the chain and the preset all match their values before the restore, so none
    // of the state was applied.
    EXPECT_EQ (normalisedValues (p), values);
    EXPECT_EQ (formatChainSpec (p.getChain()), chainBefore);
    EXPECT_EQ (p.currentPreset.load(), 4);
    EXPECT_EQ (chainChanges, 0) << "nothing of the restore ran";

    // A character reference to no character, in text that is otherwise plain ASCII: the XML
    // reader makes it U+FFFD, so the state restores whole with no such block in its chain.
    std::string referenced = text;
    // The reference makes the name "del" plus a replacement character plus "y", which names no
    // block, so that block drops out of the restored chain.
    referenced.replace (at + chain.find ("delay"), 5, "del&#x80000000;y");
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    // The count is rebuilt for the new text length, and the text is followed by one zero byte.
    out.writeInt ((int) referenced.size());
    out.write (referenced.data(), referenced.size());
    out.writeByte (0);
    {
        ZephraneProcessor q;
        q.setStateInformation (out.getData(), (int) out.getDataSize());
        EXPECT_EQ (normalisedValues (q), normalisedValues (source));
        auto expected = source.getChain();
        removeBlock (expected, BlockTypes::delay);
        EXPECT_EQ (formatChainSpec (q.getChain()), formatChainSpec (expected));
        const auto saved = saveState (q);
        // Whatever the reader produced, the state saved from it must be valid UTF-8.
        EXPECT_TRUE (vorn::isValidUtf8 (static_cast<const char*> (saved.getData()) + 8, saved.getSize() - 9));
    }

    // The same character named by an entity of a document type declaration: the reader
    // expands it unchecked, so the state is refused as a whole.
    std::string declared = text;
    declared.replace (at + chain.find ("delay"), 5, "del&e;y");
    const auto root = declared.find ("<ZEPHRANE");
    ASSERT_NE (root, std::string::npos);
    // The declaration goes just before the root element, so the document's root stays ZEPHRANE.
    declared.insert (root, "<!DOCTYPE ZEPHRANE [<!ENTITY e \"a&#x80000000;\">]>");
    juce::MemoryOutputStream withEntity;
    withEntity.write ("VC2!", 4);
    withEntity.writeInt ((int) declared.size());
    withEntity.write (declared.data(), declared.size());
    withEntity.writeByte (0);
    p.setStateInformation (withEntity.getData(), (int) withEntity.getDataSize());
    EXPECT_EQ (normalisedValues (p), values);
    EXPECT_EQ (formatChainSpec (p.getChain()), chainBefore);
    // Refused like the damaged byte: the earlier values and chain stay, and no chain change fires.
    EXPECT_EQ (chainChanges, 0) << "nothing of the restore ran";

    // The same state undamaged restores.
    p.setStateInformation (good.getData(), (int) good.getSize());
    EXPECT_EQ (normalisedValues (p), normalisedValues (source));
}

TEST (SavedStateFuzz, TheUtf8CheckCoversTheWholeRange)
{
    // A zero byte counts as invalid even though it is legal UTF-8, and every byte in the given
    // length is checked, including those after a zero.
    const struct { std::string bytes; bool valid; } cases[] = {
        { "", true },
        { "plain ascii", true },
        { "Caf\xc3\xa9 \xf0\x9f\x8e\xb8", true },
        { std::string ("a\0b", 3), false },                 // a zero byte inside the text
        { "del\xbby", false },                           // a lone continuation byte
        { "cut\xe2\x82", false },                        // a sequence cut by the end of the range
        { std::string ("ok\0\xff", 4), false },           // damage behind a zero byte still counts
        { "\xf4\x90\x80\x80", false },                   // above U+10FFFF
        { "\xfe\xff", false },
        { "\xc0\x80", false },                           // overlong forms, of a zero among others
        { "\xf0\x80\x80\x80", false },
        { "\xed\xa0\x80", false },                       // a surrogate
        { "\xf4\x8f\xbf\xbf", true },                   // U+10FFFF
    };

    for (const auto& c : cases)
        EXPECT_EQ (vorn::isValidUtf8 (c.bytes.data(), c.bytes.size()), c.valid) << juce::String::toHexString (c.bytes.data(), (int) c.bytes.size());

    // The range is exact: a valid prefix of a damaged buffer is valid.
    const std::string damaged = "pre=gate\xbb";
    // The length stops just before 0xBB, so only the valid prefix "pre=gate" is checked.
    EXPECT_TRUE (vorn::isValidUtf8 (damaged.data(), damaged.size() - 1));
}
