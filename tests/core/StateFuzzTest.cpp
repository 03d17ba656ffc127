#include "StateFixture.h"

#include "core/FactoryPresets.h"

#include <random>

// Throws random and mutated states at the restore path. Built in the AddressSanitizer
// tree, where any out-of-bounds read in the container, XML or property handling fails.

using namespace vorn::state;

namespace
{
constexpr int numRounds = 3000;

class Mutator
{
public:
    explicit Mutator (std::uint32_t seed) : rng (seed) {}

    int below (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); }
    bool chance (int percent) { return below (100) < percent; }

    juce::MemoryBlock randomBytes()
    {
        juce::MemoryBlock block ((size_t) below (400));
        for (size_t i = 0; i < block.getSize(); ++i)
            block[i] = (char) below (256);

        if (block.getSize() >= 8 && chance (50))
        {
            std::memcpy (block.getData(), "VC2!", 4);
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
                for (int n = 1 + below (8); --n >= 0 && block.getSize() > 0;)
                    block[(size_t) below ((int) block.getSize())] = (char) below (256);
                break;
            case 1: // truncate
                block.setSize ((size_t) below ((int) block.getSize() + 1));
                break;
            case 2: // lie about the count
                if (block.getSize() >= 8)
                {
                    const std::int32_t counts[] = { 0, -1, 1, std::numeric_limits<std::int32_t>::max(),
                                                    std::numeric_limits<std::int32_t>::min(), (std::int32_t) rng() };
                    const auto le = juce::ByteOrder::swapIfBigEndian ((juce::uint32) counts[below (6)]);
                    std::memcpy (static_cast<char*> (block.getData()) + 4, &le, 4);
                }
                break;
            default: // cut a slice out of the middle
                if (block.getSize() > 16)
                {
                    const int start = 8 + below ((int) block.getSize() - 8);
                    const int length = below ((int) block.getSize() - start);
                    block.removeSection ((size_t) start, (size_t) length);
                }
                break;
        }
        return block;
    }

    juce::String token()
    {
        static const char* const tokens[] = { "nan", "-nan", "inf", "-inf", "1e39", "-1e39", "", "abc", "0x10", "  3 ",
                                              "-1", "29", "2147483648", "5.5", "pre=gate,gate,gate", "post=", ";;;",
                                              "a=nam,nam;b=nam", "relative/path.wav", "/no/such/file.wav",
                                              "100.AAAA", "8.abcdefgh", "0.", "\xc3\x28", "<", "&amp;" };
        if (chance (30))
            return juce::String (std::uniform_real_distribution<double> (-1.0e6, 1.0e6) (rng));
        return juce::String::fromUTF8 (tokens[below ((int) std::size (tokens))]);
    }

    juce::String chainText()
    {
        juce::String text;
        for (int n = below (8); --n >= 0;)
        {
            text << laneKeys[(size_t) below (numLanes)] << "=";
            for (int b = below (20); --b >= 0;)
                text << blockCatalogue[(size_t) below (numBlockTypes)].key << (chance (90) ? "," : " ,, ");
            text << (chance (90) ? ";" : "=;");
        }
        return chance (10) ? token() : text;
    }

    // Edits the document: plausible structure, implausible contents.
    void mutateXml (juce::XmlElement& xml)
    {
        static const char* const rootAttributes[] = { "chain", "preset", "irPath", "namPath", "namName", "namData", "namLoudness" };

        for (int n = 1 + below (6); --n >= 0;)
        {
            switch (below (6))
            {
                case 0:
                case 1:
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
                    extra->setAttribute ("id", chance (50) ? juce::String (ParamIDs::outGain) : token());
                    extra->setAttribute ("value", token());
                    extra->createNewChildElement ("PARAM")->setAttribute ("id", ParamIDs::inGain);
                    break;
                }
                default:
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
        ASSERT_TRUE (std::isfinite (value) && value >= 0.0f && value <= 1.0f)
            << "round " << round << ": " << parameter->getParameterID() << " = " << value;
        ASSERT_TRUE (std::isfinite (p.apvts.getRawParameterValue (parameter->getParameterID())->load()))
            << "round " << round << ": " << parameter->getParameterID();
    }

    const int preset = p.currentPreset.load();
    ASSERT_TRUE (preset >= -1 && preset < (int) factoryPresets().size()) << "round " << round << ": " << preset;

    ChainLayout published;
    ASSERT_TRUE (readChainLayout (p.engine.published, published));
    int blocks = 0;
    for (int lane = 0; lane < numLanes; ++lane)
        blocks += published.length[(size_t) lane];
    ASSERT_LE (blocks, numBlockTypes) << "round " << round;
}
} // namespace

TEST (SavedStateFuzz, RandomAndMutatedStatesNeverBreakTheProcessor)
{
    ZephraneProcessor p;

    std::vector<juce::MemoryBlock> seeds;
    for (int i = 0; i < (int) factoryPresets().size(); ++i)
    {
        p.loadPreset (i);
        seeds.push_back (saveState (p));
    }

    Mutator mutate (20240611);

    for (int round = 0; round < numRounds; ++round)
    {
        juce::MemoryBlock block;
        switch (mutate.below (3))
        {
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
        if (HasFatalFailure())
            return;

        // The state the processor writes back must itself restore.
        if (round % 16 == 0)
        {
            p.setStateInformation (saveState (p).getData(), (int) saveState (p).getSize());
            expectSaneProcessor (p, round);
            if (HasFatalFailure())
                return;
        }
    }
}
