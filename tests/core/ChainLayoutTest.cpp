/*
 * Tests the chain layout: four lanes of block types, parsed from and formatted to text such as
 * pre=...;a=...;b=...;post=..., packed into words, edited by moveBlock and removeBlock, and
 * published to readers through a sequence counter. The parse cases pin down lenient rules: unknown
 * keys and names are skipped, spaces are trimmed, a type is kept only at its first place, repeated
 * lane keys append, and case matters. The last tests check that a reader either gets a whole
 * published layout or reports failure and keeps the layout it had.
 */
#include "core/ChainLayout.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

namespace
{
using namespace BlockTypes;

// Per-lane type lists in pre, a, b, post order, comparable as vectors.
struct Lanes
{
    std::vector<int> pre, a, b, post;
};

Lanes lanesOf (const ChainLayout& layout)
{
    Lanes out;
    // The array order must match lane indices 0 to 3.
    std::vector<int>* lanes[] = { &out.pre, &out.a, &out.b, &out.post };
    for (int lane = 0; lane < numLanes; ++lane)
        for (int i = 0; i < layout.length[(size_t) lane]; ++i)
            lanes[lane]->push_back (layout.at (lane, i));
    return out;
}

// The context is printed with each failure, here the parsed text or the step name.
void expectLanes (const ChainLayout& layout, const Lanes& expected, const std::string& context)
{
    const auto actual = lanesOf (layout);
    EXPECT_EQ (actual.pre, expected.pre) << context;
    EXPECT_EQ (actual.a, expected.a) << context;
    EXPECT_EQ (actual.b, expected.b) << context;
    EXPECT_EQ (actual.post, expected.post) << context;
}
} // namespace

TEST (ChainLayout, ParsesTexts)
{
    // An empty Lanes means nothing was accepted: uppercase keys or names, empty text, and a key
    // without an equals sign all yield an empty layout.
    const struct { const char* text; Lanes lanes; } cases[] = {
        { "pre=gate,comp;a=grind;b=;post=amp,cab,eq,chorus,delay,reverb", { { gate, comp }, { grind }, {}, { amp, cab, eq, chorus, delay, reverb } } },
        { "post=reverb;pre=gate", { { gate }, {}, {}, { reverb } } },
        { "pre=gate,gate;a=gate", { { gate }, {}, {}, {} } },
        { "pre = comp , gate ;x=amp", { { comp, gate }, {}, {}, {} } },
        { "PRE=gate", {} },
        { "pre=Gate", {} },
        { "", {} },
        { ";;;", {} },
        { "pre=gate;pre=comp", { { gate, comp }, {}, {}, {} } },
        { "pre", {} },
        { "a=fuzz=amp,nam", { {}, { nam }, {}, {} } },
        { "b=eq,,cab, ;post=", { {}, {}, { eq, cab }, {} } },
    };

    for (const auto& c : cases)
        expectLanes (parseChainSpec (c.text), c.lanes, c.text);
}

TEST (ChainLayout, FormatsEveryLaneAndRoundTrips)
{
    // An empty layout still writes every lane key.
    EXPECT_EQ (formatChainSpec (ChainLayout {}), "pre=;a=;b=;post=");
    EXPECT_EQ (formatChainSpec (parseChainSpec (defaultChainSpec)), defaultChainSpec);

    // Random layouts survive text and packed forms unchanged.
    std::mt19937 random (11);
    // Each round places about two thirds of the types at a random lane and a position from -1 to
    // 15, so moves hit the front, the end and out-of-range positions.
    for (int round = 0; round < 500; ++round)
    {
        ChainLayout layout;
        for (int type = 0; type < numBlockTypes; ++type)
            if (random() % 3 != 0)
                moveBlock (layout, type, (int) (random() % 4), (int) (random() % 17) - 1);

        // Both the text form and the packed form must give back an equal layout.
        EXPECT_TRUE (compareChainLayouts (parseChainSpec (formatChainSpec (layout)), layout)) << formatChainSpec (layout).toStdString();
        EXPECT_TRUE (compareChainLayouts (unpackChainLayout (packChainLayout (layout)), layout));
    }
}

TEST (ChainLayout, FindMoveRemove)
{
    auto layout = parseChainSpec ("pre=gate,comp;a=grind;b=;post=amp,cab");

    EXPECT_EQ (findBlock (layout, amp).lane, lanePost);
    EXPECT_EQ (findBlock (layout, amp).position, 0);
    EXPECT_EQ (findBlock (layout, reverb).lane, -1);
    EXPECT_EQ (findBlock (layout, reverb).position, -1);

    // Out-of-range types and lanes change nothing.
    const auto before = layout;
    // Types 16 and -1 and lanes 4 and -1 are all rejected without any change.
    moveBlock (layout, 16, 0, 0);
    moveBlock (layout, -1, 0, 0);
    moveBlock (layout, gate, 4, 0);
    moveBlock (layout, gate, -1, 0);
    EXPECT_TRUE (compareChainLayouts (layout, before));

    // A negative position puts the block at the front and a large one at the end.
    moveBlock (layout, reverb, lanePre, -5);
    expectLanes (layout, { { reverb, gate, comp }, { grind }, {}, { amp, cab } }, "insert at front");
    moveBlock (layout, eq, lanePost, 99);
    expectLanes (layout, { { reverb, gate, comp }, { grind }, {}, { amp, cab, eq } }, "insert at end");

    // Within its own lane a position counts without the moved block.
    moveBlock (layout, reverb, lanePre, 2);
    expectLanes (layout, { { gate, comp, reverb }, { grind }, {}, { amp, cab, eq } }, "move within lane");
    moveBlock (layout, grind, laneB, 0);
    expectLanes (layout, { { gate, comp, reverb }, {}, { grind }, { amp, cab, eq } }, "move across lanes");

    removeBlock (layout, comp);
    expectLanes (layout, { { gate, reverb }, {}, { grind }, { amp, cab, eq } }, "remove");
    // Removing a type that is absent is a no-op.
    removeBlock (layout, comp);
    expectLanes (layout, { { gate, reverb }, {}, { grind }, { amp, cab, eq } }, "remove absent");

    EXPECT_EQ (blockPowerParamId (gate), "gateOn");
    EXPECT_EQ (blockPowerParamId (reverb), "reverbOn");
    // A type out of range gives the last type's id.
    EXPECT_EQ (blockPowerParamId (99), "reverbOn");
}

TEST (ChainLayout, ComparisonIgnoresEntriesBehindTheLength)
{
    auto a = parseChainSpec ("pre=gate,comp");
    auto b = a;
    removeBlock (b, comp);
    b.at (lanePre, 1) = 9; // stale entry behind the length
    // a keeps comp behind a shorter length, b has 9 there; both compare equal and pack alike, so
    // packing ignores stale entries too.
    a.length[lanePre] = 1;
    EXPECT_TRUE (compareChainLayouts (a, b));
    EXPECT_EQ (packChainLayout (a), packChainLayout (b));
}

TEST (PublishedChain, PacksAndDecodes)
{
    const auto layout = parseChainSpec (defaultChainSpec);
    const auto words = packChainLayout (layout);
    // A lane word holds types in 4-bit fields, the first lowest: gate, then comp.
    EXPECT_EQ (words[0], (std::uint64_t) gate | ((std::uint64_t) comp << 4));
    // Word 4 holds the lane lengths a byte each: pre 2, a 1, b 0, post 6.
    EXPECT_EQ (words[4], 2u | (1u << 8) | (0u << 16) | (6ull << 24));

    // A full lane is written with bit 4 set in its length field and reads back as 16.
    ChainLayout full;
    for (int t = 0; t < numBlockTypes; ++t)
        moveBlock (full, t, lanePost, t);
    // Five bits are read back; 16 is bit 4 alone.
    EXPECT_EQ ((packChainLayout (full)[4] >> 24) & 31, 16u);
    EXPECT_TRUE (compareChainLayouts (unpackChainLayout (packChainLayout (full)), full));

    // Bit 4 set with other bits decodes as 16 as well.
    PackedChain odd = packChainLayout (full);
    // The field is set to 17, bit 4 plus bit 0, which still reads back as length 16.
    odd[4] = (odd[4] & ~(31ull << 24)) | (17ull << 24);
    EXPECT_EQ (unpackChainLayout (odd).length[lanePost], 16);
}

TEST (PublishedChain, ReaderKeepsItsLayoutDuringAWrite)
{
    PublishedChain published;
    publishChainLayout (published, parseChainSpec ("pre=gate"));

    ChainLayout out;
    ASSERT_TRUE (readChainLayout (published, out));
    expectLanes (out, { { gate }, {}, {}, {} }, "published");

    // Bumping the counter without finishing a write makes the read fail.
    published.sequence.fetch_add (1); // a writer is mid-way
    ChainLayout kept = parseChainSpec ("post=eq");
    // On failure out keeps the layout it had, here post=eq.
    EXPECT_FALSE (readChainLayout (published, kept));
    expectLanes (kept, { {}, {}, {}, { eq } }, "kept");
}

// Readers racing two writers must only ever see layouts that were published.
TEST (PublishedChain, ConcurrentReadersNeverSeeATornLayout)
{
    // Each candidate holds all sixteen types in different lanes and orders, so a read mixing two
    // of them would almost surely match none.
    const ChainLayout candidates[] = {
        parseChainSpec ("pre=gate,comp,oct,synth;a=env,pitch,grind,warm;b=fuzz,amp,nam,cab;post=eq,chorus,delay,reverb"),
        parseChainSpec ("pre=reverb,delay,chorus,eq;a=cab,nam,amp,fuzz;b=warm,grind,pitch,env;post=synth,oct,comp,gate"),
        parseChainSpec ("post=gate,comp,oct,synth,env,pitch,grind,warm,fuzz,amp,nam,cab,eq,chorus,delay,reverb"),
    };

    PublishedChain published;
    publishChainLayout (published, candidates[0]);

    std::atomic<bool> stop { false };
    std::atomic<long> successfulReads { 0 }, tornReads { 0 };

    std::vector<std::thread> threads;
    // Two writers cycle through the candidates offset by one, so at any moment they publish
    // different layouts.
    for (int w = 0; w < 2; ++w)
        threads.emplace_back ([&, w]
        {
            for (int i = 0; i < 20000; ++i)
                publishChainLayout (published, candidates[(size_t) ((i + w) % 3)]);
        });

    for (int r = 0; r < 2; ++r)
        threads.emplace_back ([&]
        {
            ChainLayout out = candidates[0];
            long mine = 0;
            // Keeps reading after the writers stop until it has a read of its own, so a
            // reader that starts late on a loaded machine still checks something.
            while (! stop.load() || mine == 0)
            {
                // A failed read means a write overlapped; it is retried and not counted.
                if (! readChainLayout (published, out))
                    continue;
                ++mine;
                ++successfulReads;
                bool known = false;
                for (const auto& c : candidates)
                    known = known || compareChainLayouts (out, c);
                if (! known)
                    ++tornReads;
            }
        });

    // Writers are joined first; setting stop then lets each reader finish once it has made at
    // least one read.
    threads[0].join();
    threads[1].join();
    stop = true;
    threads[2].join();
    threads[3].join();

    EXPECT_EQ (tornReads.load(), 0);
    EXPECT_GT (successfulReads.load(), 0);
}
