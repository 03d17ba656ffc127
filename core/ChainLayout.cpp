/*
 * Describes the rig's blocks and lanes and works on ChainLayout values: finding, removing and
 * moving a block while each type stays in at most one place, turning a layout into text of the
 * form lane=key,key;... and back, and packing it into five 64-bit words. publishChainLayout hands
 * those words on through a sequence counter under a writer mutex, and readChainLayout copies them
 * without waiting, failing when a write overlapped.
 */
#include "core/ChainLayout.h"

// Entry i describes block type i, so the order must follow BlockTypes; chain texts and power
// parameter IDs are made from the keys.
const std::array<BlockInfo, numBlockTypes> blockCatalogue { {
    { "gate", "GATE", "Dynamics", "Noise gate. The light shows when it's open." },
    { "comp", "COMP", "Dynamics", "Bass compressor with parallel blend. VCA is clean, Opto is smooth, FET is punchy." },
    { "oct", "OCTAVE", "Synth & Filter", "Analog-style octaver: one and two octaves down, plus an octave up." },
    { "synth", "SYNTH", "Synth & Filter", "Pitch-tracking bass synth with a resonant filter sweep. Play single notes." },
    { "env", "ENV FILTER", "Synth & Filter", "Envelope filter: the harder you play, the further it opens." },
    { "pitch", "PITCH", "Synth & Filter", "Pitch shifter, up to two octaves either way." },
    { "grind", "GRIND", "Drive", "Modern growl and clank, blended with your clean low end, with a 4-band EQ." },
    { "warm", "WARM", "Drive", "Vintage tube-style overdrive, from round and soft to hairy." },
    { "fuzz", "FUZZ", "Drive", "Two fuzz voices you can morph between: thick and smooth, or gated and splatty." },
    { "amp", "AMP", "Amp", "Five bass amps." },
    { "nam", "NAM", "Amp", "Load any neural amp capture (.nam)." },
    { "cab", "CAB", "Amp", "Bass cabinets with a DI blend, or load your own IR." },
    { "eq", "EQ", "EQ", "8-band graphic EQ." },
    { "chorus", "CHORUS", "Space", "Chorus or flanger. The lows stay dry, so the bottom end doesn't wobble." },
    { "delay", "DELAY", "Space", "Digital, analog or modulated delay. Low Cut keeps the repeats out of your low end." },
    { "reverb", "REVERB", "Space", "Room, plate, hall or shimmer. Low Cut keeps the bottom end dry." },
} };

const std::array<const char*, numLanes> laneKeys { { "pre", "a", "b", "post" } };

const char* const defaultChainSpec = "pre=gate,comp;a=grind;b=;post=amp,cab,eq,chorus,delay,reverb";

BlockPosition findBlock (const ChainLayout& layout, BlockType type) noexcept
{
    for (int lane = 0; lane < numLanes; ++lane)
        for (int i = 0; i < layout.length[(size_t) lane]; ++i)
            if (layout.at (lane, i) == type)
                return { lane, i };

    return {};
}

// Shifts the later blocks left by one; the slot past the new length keeps its old value, and the
// functions here only read below length.
void removeBlock (ChainLayout& layout, BlockType type) noexcept
{
    const auto where = findBlock (layout, type);
    if (where.lane < 0)
        return;

    auto& length = layout.length[(size_t) where.lane];
    for (int i = where.position; i + 1 < length; ++i)
        layout.at (where.lane, i) = layout.at (where.lane, i + 1);
    --length;
}

// The block is removed before the position is clamped to 0..length, so positions count without it.
// Example: pre = [gate, comp] and moveBlock (gate, pre, 2) leave [comp] after removal, clamp the
// position to 1 and give [comp, gate].
void moveBlock (ChainLayout& layout, BlockType type, int lane, int position) noexcept
{
    if ((unsigned) type >= (unsigned) numBlockTypes || (unsigned) lane >= (unsigned) numLanes)
        return;

    removeBlock (layout, type);

    auto& length = layout.length[(size_t) lane];
    position = juce::jlimit (0, (int) length, position);

    for (int i = length; i > position; --i)
        layout.at (lane, i) = layout.at (lane, i - 1);

    layout.at (lane, position) = (std::int8_t) type;
    ++length;
}

// Lengths first, then only the live entries, so stale slots past a lane's end never make two
// layouts differ.
bool compareChainLayouts (const ChainLayout& a, const ChainLayout& b) noexcept
{
    if (a.length != b.length)
        return false;

    for (int lane = 0; lane < numLanes; ++lane)
        for (int i = 0; i < a.length[(size_t) lane]; ++i)
            if (a.at (lane, i) != b.at (lane, i))
                return false;

    return true;
}

// Every lane is written, empty ones as "b=", so formatting the parse of defaultChainSpec gives
// that text back.
juce::String formatChainSpec (const ChainLayout& layout)
{
    juce::StringArray lanes;

    for (int lane = 0; lane < numLanes; ++lane)
    {
        juce::StringArray keys;
        for (int i = 0; i < layout.length[(size_t) lane]; ++i)
            keys.add (blockCatalogue[(size_t) juce::jlimit (0, numBlockTypes - 1, (int) layout.at (lane, i))].key);

        lanes.add (juce::String (laneKeys[(size_t) lane]) + "=" + keys.joinIntoString (","));
    }

    return lanes.joinIntoString (";");
}

static int laneFromKey (const juce::String& key)
{
    for (int lane = 0; lane < numLanes; ++lane)
        if (key == laneKeys[(size_t) lane])
            return lane;
    return -1;
}

static int typeFromKey (const juce::String& key)
{
    for (int t = 0; t < numBlockTypes; ++t)
        if (key == blockCatalogue[(size_t) t].key)
            return t;
    return -1;
}

// Names are trimmed, and an unknown lane, an item without '=', an unknown block or a block already
// placed is skipped, so the first mention wins. Example: "pre=gate,gate; a = comp,gate" gives pre
// [gate] and a [comp]. With sixteen types each placed at most once, no lane can pass
// maxLaneLength.
ChainLayout parseChainSpec (const juce::String& text)
{
    ChainLayout layout;

    if (text.isEmpty())
        return layout;

    auto items = juce::StringArray::fromTokens (text, ";", "");

    for (const auto& item : items)
    {
        const int equals = item.indexOfChar ('=');
        const auto lanePart = (equals < 0 ? item : item.substring (0, equals)).trim();
        const int lane = laneFromKey (lanePart);

        if (lane < 0)
            continue;

        const auto blockPart = equals < 0 ? juce::String() : item.substring (equals + 1);
        if (equals < 0)
            continue;

        for (auto token : juce::StringArray::fromTokens (blockPart, ",", ""))
        {
            const int type = typeFromKey (token.trim());
            if (type < 0 || findBlock (layout, type).lane >= 0)
                continue;

            auto& length = layout.length[(size_t) lane];
            layout.at (lane, length++) = (std::int8_t) type;
        }
    }

    return layout;
}

// Example: cab gives "cabOn"; an out-of-range type is clamped to the first or last block.
juce::String blockPowerParamId (BlockType type)
{
    return juce::String (blockCatalogue[(size_t) juce::jlimit (0, numBlockTypes - 1, type)].key) + "On";
}

// Each lane's word holds its types as 4-bit fields, with position i at bits 4i. Word 4 holds each
// lane's length in five bits at bit 8 × lane, because 16 needs the fifth. Example: pre = [gate,
// comp] gives word 0 = 0x10 and 2 in the low byte of word 4.
PackedChain packChainLayout (const ChainLayout& layout) noexcept
{
    PackedChain words {};

    for (int lane = 0; lane < numLanes; ++lane)
    {
        const int length = juce::jlimit (0, maxLaneLength, (int) layout.length[(size_t) lane]);
        for (int i = 0; i < length; ++i)
            words[(size_t) lane] |= (std::uint64_t) (layout.at (lane, i) & 15) << (4 * i);

        words[4] |= (std::uint64_t) (length & 31) << (8 * lane);
    }

    return words;
}

ChainLayout unpackChainLayout (const PackedChain& words) noexcept
{
    ChainLayout layout;

    for (int lane = 0; lane < numLanes; ++lane)
    {
        const int field = (int) ((words[4] >> (8 * lane)) & 31);
        // Any field with bit 16 set reads as 16, so a length never exceeds maxLaneLength.
        const int length = (field & 16) != 0 ? 16 : field;
        layout.length[(size_t) lane] = length;

        for (int i = 0; i < length; ++i)
            layout.at (lane, i) = (std::int8_t) ((words[(size_t) lane] >> (4 * i)) & 15);
    }

    return layout;
}

// Packed before the mutex is taken. Each publish adds two, so an even count means the words are
// whole.
void publishChainLayout (PublishedChain& published, const ChainLayout& layout)
{
    const auto words = packChainLayout (layout);
    const std::lock_guard<std::mutex> writer (published.writerLock);

    published.sequence.fetch_add (1);           // odd: write in progress
    // Keeps the word stores from becoming visible ahead of the odd count.
    std::atomic_thread_fence (std::memory_order_release);

    for (size_t i = 0; i < words.size(); ++i)
        published.words[i].store (words[i], std::memory_order_relaxed);

    published.sequence.fetch_add (1);           // even again; seq_cst orders the words before it
}

// One attempt, never a wait: an odd count means a write is under way, and a count that has changed
// by the end means one overlapped. Either case returns false and leaves out untouched.
bool readChainLayout (const PublishedChain& published, ChainLayout& out) noexcept
{
    const auto before = published.sequence.load (std::memory_order_acquire);
    if ((before & 1) != 0)
        return false;

    PackedChain words;
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = published.words[i].load (std::memory_order_relaxed);

    // Keeps the word loads above from moving past the second counter read.
    std::atomic_thread_fence (std::memory_order_acquire);

    if (published.sequence.load (std::memory_order_relaxed) != before)
        return false;

    out = unpackChainLayout (words);
    return true;
}
