// Arranging the rig in the chain strip: drop targets, clicks against drags, double-click
// power, the two menus' contents, where an added block goes and what is selected after a
// removal.

#include "ChainTestUtil.h"
#include "ParameterTreeHost.h"

#include "core/Parameters.h"

using namespace zephrane;
using vorn::test::chainText;
using vorn::test::Pointer;
using vorn::test::setParameter;
using vorn::test::StripRig;

namespace
{
bool isOn (ZephraneProcessor& p, int type) { return p.apvts.getRawParameterValue (blockPowerParamId (type))->load() > 0.5f; }

struct MenuLine
{
    int id;
    juce::String text;
    bool header, separator, enabled;
};

std::vector<MenuLine> linesOf (const juce::PopupMenu& menu)
{
    std::vector<MenuLine> lines;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        lines.push_back ({ item.itemID, item.text, item.isSectionHeader, item.isSeparator, item.isEnabled });
    }
    return lines;
}
} // namespace

TEST (ChainEditing, DropTargets)
{
    StripRig rig;
    auto& strip = *rig.strip;
    // Together with the cases at mid and mid + 0.5, this pins the border between the rows: a point
    // exactly on the middle still belongs to lane A, and half a pixel lower is lane B.
    const float mid = (strip.rowA + strip.rowB) / 2.0f;   // 101
    const auto right = [&] (int t) { return rig.tile (t).bounds.getRight(); };
    const auto left = [&] (int t) { return rig.tile (t).bounds.getX(); };
    const auto centre = [&] (int t) { return rig.tile (t).bounds.getCentreX(); };
    // The case lambdas capture these by reference and run only after the loop has laid out each
    // case's chain, because the node positions move with the chain.
    float splitX = 0.0f, mergeX = 0.0f;   // of the chain of the case

    // A dragType of -1 means no drag is under way. The point and the expected marker x are
    // functions, so they are worked out from the layout of that case's chain rather than from the
    // rig's first layout.
    struct Case
    {
        const char* what;
        const char* chain;
        int dragType;
        std::function<juce::Point<float>()> at;
        int lane, index;
        std::function<float()> markerX;   // the bar's centre
    };
    // With the default chain (pre=gate,comp; a=grind; b=; post=amp,cab,eq,chorus,delay,reverb), a
    // point counts a tile as passed only when it is strictly right of that tile's centre. The
    // marker sits 5 px after the passed tile, 5 px before the next tile, or 3 px left of lane A's
    // box when the lane is empty. When a tile is being dragged it is left out of the count, so
    // index 1 in pre is comp's own slot.
    const Case cases[] = {
        { "left of the split's centre at lane b's height", defaultChainSpec, -1, [&] { return juce::Point<float> (splitX - 0.5f, strip.rowB); },
          lanePre, 2, [&] { return right (BlockTypes::comp) + 5.0f; } },
        { "on the split's centre", defaultChainSpec, -1, [&] { return juce::Point<float> (splitX, strip.rowA); },
          laneA, 0, [&] { return left (BlockTypes::grind) - 5.0f; } },
        { "on the merge's centre, on the rows' middle", defaultChainSpec, -1, [&] { return juce::Point<float> (mergeX, mid); },
          laneA, 1, [&] { return right (BlockTypes::grind) + 5.0f; } },
        { "below the rows' middle: the empty lane b", defaultChainSpec, -1, [&] { return juce::Point<float> (mergeX, mid + 0.5f); },
          laneB, 0, [&] { return strip.laneBoxA.getX() - 3.0f; } },
        { "right of the merge's centre", defaultChainSpec, -1, [&] { return juce::Point<float> (mergeX + 0.5f, strip.rowB); },
          lanePost, 0, [&] { return left (BlockTypes::amp) - 5.0f; } },
        { "exactly on a tile's centre: not passed", defaultChainSpec, -1, [&] { return juce::Point<float> (centre (BlockTypes::amp), strip.rowA); },
          lanePost, 0, [&] { return left (BlockTypes::amp) - 5.0f; } },
        { "just past a tile's centre", defaultChainSpec, -1, [&] { return juce::Point<float> (centre (BlockTypes::amp) + 0.5f, strip.rowA); },
          lanePost, 1, [&] { return right (BlockTypes::amp) + 5.0f; } },
        { "past the last tile", defaultChainSpec, -1, [&] { return juce::Point<float> (1140.0f, 10.0f); },
          lanePost, 6, [&] { return right (BlockTypes::reverb) + 5.0f; } },
        { "the dragged tile is not counted", defaultChainSpec, BlockTypes::comp, [&] { return juce::Point<float> (centre (BlockTypes::comp) + 1.0f, strip.rowA); },
          lanePre, 1, [&] { return right (BlockTypes::gate) + 5.0f; } },
        { "the dragged tile is not counted, before it", defaultChainSpec, BlockTypes::gate, [&] { return juce::Point<float> (splitX - 1.0f, strip.rowA); },
          lanePre, 1, [&] { return right (BlockTypes::comp) + 5.0f; } },
        { "lane a holding only the dragged tile", defaultChainSpec, BlockTypes::grind, [&] { return juce::Point<float> (centre (BlockTypes::grind), strip.rowA); },
          laneA, 0, [&] { return strip.laneBoxA.getX() - 3.0f; } },
        { "empty lane pre", "pre=;a=grind;b=;post=amp", -1, [&] { return juce::Point<float> (splitX - 1.0f, strip.rowA); },
          lanePre, 0, [&] { return strip.inNode.getRight() + 5.0f; } },
        { "empty lane post", "pre=gate;a=grind;b=;post=", -1, [&] { return juce::Point<float> (mergeX + 1.0f, strip.rowA); },
          lanePost, 0, [&] { return strip.mergeNode.getRight() + 5.0f; } },
        { "empty lane a", "pre=gate;a=;b=fuzz;post=amp", -1, [&] { return juce::Point<float> (mergeX, strip.rowA); },
          laneA, 0, [&] { return strip.laneBoxA.getX() - 3.0f; } },
        { "lane b behind the first tile", "pre=gate;a=;b=fuzz,warm;post=amp", -1, [&] { return juce::Point<float> (centre (BlockTypes::fuzz) + 1.0f, strip.rowB); },
          laneB, 1, [&] { return right (BlockTypes::fuzz) + 5.0f; } },
    };

    // The expected marker is 3 px wide and 8 px taller than a tile. It is centred on row B only
    // for lane B; pre, A and post all mark on row A.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        rig.setChain (c.chain);
        splitX = strip.splitNode.getCentreX();
        mergeX = strip.mergeNode.getCentreX();
        // dragType is put back to -1 after each case, so a dragged tile from one case is never
        // excluded in the next.
        strip.dragType = c.dragType;
        const auto target = strip.dropTargetAt (c.at());
        EXPECT_EQ (target.lane, c.lane);
        EXPECT_EQ (target.index, c.index);
        EXPECT_NEAR (target.marker.getCentreX(), c.markerX(), 1e-3f);
        EXPECT_EQ (target.marker.getWidth(), 3.0f);
        EXPECT_EQ (target.marker.getHeight(), strip.tileHeight + 8.0f);
        EXPECT_EQ (target.marker.getCentreY(), c.lane == laneB ? strip.rowB : strip.rowA);
        strip.dragType = -1;
    }
}

TEST (ChainEditing, ClicksSelectAndDragsMove)
{
    StripRig rig;
    auto& strip = *rig.strip;
    auto& p = rig.processor;
    Pointer pointer (strip);
    const auto defaultChain = chainText (defaultChainSpec);

    // Within 5 px a press and release is a click: selected, nothing committed.
    const auto comp = rig.centreOf (BlockTypes::comp);
    pointer.press (comp);
    // The move of (3, 4) is exactly 5 px long (sqrt(9 + 16)), so it tests the boundary: 5 px is
    // still a click, and the 6 px move below starts a drag.
    pointer.dragTo (comp + juce::Point<float> (3.0f, 4.0f));
    EXPECT_FALSE (strip.dragging);
    pointer.release (comp + juce::Point<float> (3.0f, 4.0f));
    EXPECT_EQ (strip.getSelected(), BlockTypes::comp);
    EXPECT_EQ (rig.selections, std::vector<int> { BlockTypes::comp });
    EXPECT_EQ (rig.chain(), defaultChain);
    EXPECT_EQ (rig.chainChanges, 0);

    // Dropped back in place: nothing changes, the block is selected.
    pointer.press (comp);
    pointer.dragTo (comp + juce::Point<float> (6.0f, 0.0f));
    EXPECT_TRUE (strip.dragging);
    // With comp lifted out, its centre + 6 is past gate only, so the drop target is pre index 1.
    // That is comp's own slot, and the release commits nothing.
    EXPECT_EQ (strip.drop.lane, lanePre);
    EXPECT_EQ (strip.drop.index, 1);
    pointer.release (comp + juce::Point<float> (6.0f, 0.0f));
    EXPECT_EQ (rig.chain(), defaultChain);
    EXPECT_EQ (rig.chainChanges, 0);
    EXPECT_FALSE (strip.dragging);
    EXPECT_EQ (strip.dragType, -1);

    // Gate dragged to the end of post, then into the empty lane b.
    pointer.dragAndDrop (rig.centreOf (BlockTypes::gate), { 1140.0f, strip.rowA });
    EXPECT_EQ (rig.chain(), chainText ("pre=comp;a=grind;b=;post=amp,cab,eq,chorus,delay,reverb,gate"));
    EXPECT_EQ (strip.getSelected(), BlockTypes::gate);
    EXPECT_EQ (rig.chainChanges, 1);
    EXPECT_EQ (strip.chain.length[lanePost], 7) << "the strip follows its own edit";

    // A drop on an empty lane's box puts the block in that lane at index 0.
    pointer.dragAndDrop (rig.centreOf (BlockTypes::gate), strip.laneBoxB.getCentre());
    EXPECT_EQ (rig.chain(), chainText ("pre=comp;a=grind;b=gate;post=amp,cab,eq,chorus,delay,reverb"));

    // A press on empty space or a node selects nothing until the release over the split.
    rig.selections.clear();
    pointer.click ({ 600.0f, 170.0f });
    EXPECT_TRUE (rig.selections.empty());
    // A release 17 px below the merge node's centre still hits it, and the merge node reports the
    // same splitSelection as the split node.
    pointer.click (strip.mergeNode.getCentre() + juce::Point<float> (0.0f, 17.0f));   // 6 px grace below the node
    EXPECT_EQ (rig.selections, std::vector<int> { ChainView::splitSelection });
    EXPECT_EQ (strip.getSelected(), ChainView::splitSelection);

    // A right-button release never selects, whatever was pressed before.
    rig.selections.clear();
    // The first pair is a right press on the split and a right release on amp; the second is a
    // left press on amp and a right release. Neither selects, so the earlier splitSelection stays.
    pointer.press (strip.splitNode.getCentre(), true);
    pointer.release (rig.centreOf (BlockTypes::amp), true);
    pointer.press (rig.centreOf (BlockTypes::amp));
    pointer.release (rig.centreOf (BlockTypes::amp), true);
    EXPECT_TRUE (rig.selections.empty());
    EXPECT_EQ (strip.getSelected(), ChainView::splitSelection);

    // The main view may set the selection; that does not echo back.
    strip.setSelected (BlockTypes::eq);
    strip.setSelected (42);
    EXPECT_EQ (strip.getSelected(), BlockTypes::eq);
    EXPECT_TRUE (rig.selections.empty());
    (void) p;
}

TEST (ChainEditing, DoubleClickSwitchesBlocksAndTheSplit)
{
    StripRig rig;
    auto& strip = *rig.strip;
    auto& p = rig.processor;
    Pointer pointer (strip);

    // A double-click flips the block's power parameter and also selects the block; a second
    // double-click flips it back.
    ASSERT_TRUE (isOn (p, BlockTypes::grind));
    pointer.doubleClick (rig.centreOf (BlockTypes::grind));
    EXPECT_FALSE (isOn (p, BlockTypes::grind));
    EXPECT_EQ (strip.getSelected(), BlockTypes::grind);
    pointer.doubleClick (rig.centreOf (BlockTypes::grind));
    EXPECT_TRUE (isOn (p, BlockTypes::grind));

    const auto splitOn = [&] { return p.apvts.getRawParameterValue (ParamIDs::splitOn)->load() > 0.5f; };
    const bool before = splitOn();
    pointer.doubleClick (strip.splitNode.getCentre());
    EXPECT_NE (splitOn(), before);
    // The merge node toggles the same splitOn parameter as the split node, so two double-clicks
    // bring the value back to where it started.
    pointer.doubleClick (strip.mergeNode.getCentre());
    EXPECT_EQ (splitOn(), before);

    pointer.doubleClick ({ 600.0f, 170.0f });
    EXPECT_EQ (splitOn(), before);
    // Power and split switches go through parameters only, so no double-click here raises a chain
    // notification.
    EXPECT_EQ (rig.chainChanges, 0);

    // Not a block type: the catalogue's nearest entry (the reverb) is left alone.
    const bool reverb = isOn (p, BlockTypes::reverb);
    strip.toggleBlock (16);
    EXPECT_EQ (isOn (p, BlockTypes::reverb), reverb);
}

TEST (ChainEditing, HoverSetsTooltipAndCursorTarget)
{
    StripRig rig;
    auto& strip = *rig.strip;
    Pointer pointer (strip);

    // Hovering a tile sets hover to its type and clears hoverSplit; hovering a node does the
    // reverse; empty space clears both, and then the tooltip is empty.
    pointer.move (rig.centreOf (BlockTypes::gate));
    EXPECT_EQ (strip.hover, BlockTypes::gate);
    EXPECT_EQ (strip.getTooltip(), "GATE: Noise gate. The light shows when it's open.");
    pointer.move (strip.splitNode.getCentre());
    EXPECT_EQ (strip.hover, -1);
    EXPECT_TRUE (strip.hoverSplit);
    EXPECT_TRUE (strip.getTooltip().startsWith ("The split: lane A and lane B run side by side"));
    pointer.move ({ 600.0f, 175.0f });
    EXPECT_FALSE (strip.hoverSplit);
    EXPECT_EQ (strip.getTooltip(), "");
}

TEST (ChainEditing, TileMenuItemsFollowTheLane)
{
    StripRig rig ("pre=env;a=grind;b=fuzz;post=amp");
    auto& p = rig.processor;
    // The two power states are set opposite so the switch item's text can be checked both ways:
    // env reads "Switch on", fuzz reads "Switch off".
    setParameter (p, ParamIDs::envOn, 0.0f);
    setParameter (p, ParamIDs::fuzzOn, 1.0f);

    // Headers map to -100 and separators to -200, so the layout of each menu compares as one
    // vector. Lane B tiles get item 3 (move to lane A), lane A tiles get item 2 (move to lane B),
    // and pre and post tiles get no move item.
    const auto ids = [&] (int type)
    {
        std::vector<int> out;
        for (const auto& line : linesOf (rig.strip->makeTileMenu (rig.tile (type))))
            out.push_back (line.header ? -100 : line.separator ? -200 : line.id);
        return out;
    };
    EXPECT_EQ (ids (BlockTypes::env), (std::vector<int> { -100, 1, -200, 4 }));
    EXPECT_EQ (ids (BlockTypes::grind), (std::vector<int> { -100, 1, 2, -200, 4 }));
    EXPECT_EQ (ids (BlockTypes::fuzz), (std::vector<int> { -100, 1, 3, -200, 4 }));
    EXPECT_EQ (ids (BlockTypes::amp), (std::vector<int> { -100, 1, -200, 4 }));

    const auto env = linesOf (rig.strip->makeTileMenu (rig.tile (BlockTypes::env)));
    EXPECT_EQ (env[0].text, "ENV FILTER");
    EXPECT_EQ (env[1].text, "Switch on");
    EXPECT_EQ (env[3].text, "Remove from chain");
    EXPECT_EQ (linesOf (rig.strip->makeTileMenu (rig.tile (BlockTypes::fuzz)))[1].text, "Switch off");
    EXPECT_EQ (linesOf (rig.strip->makeTileMenu (rig.tile (BlockTypes::fuzz)))[2].text, "Move to lane A");
    EXPECT_EQ (linesOf (rig.strip->makeTileMenu (rig.tile (BlockTypes::grind)))[2].text, "Move to lane B");
}

TEST (ChainEditing, AddMenuListsMissingBlocksByCategory)
{
    StripRig rig;
    // Headers are bracketed and items are shown by id, with " off" added for a disabled item. From
    // the addMenuChosen calls further down, an item's id is the block type plus one.
    const auto summary = [&]
    {
        juce::StringArray out;
        for (const auto& line : linesOf (rig.strip->makeAddMenu()))
            out.add (line.header ? "[" + line.text + "]" : juce::String (line.id) + (line.enabled ? "" : " off"));
        return out.joinIntoString (" ");
    };

    // With the default chain, only the blocks that are not yet in it are listed, and a category
    // left with nothing to offer loses its header too.
    EXPECT_EQ (summary(), "[Synth & Filter] 3 4 5 6 [Drive] 8 9 [Amp] 11");
    const auto first = linesOf (rig.strip->makeAddMenu())[1];
    EXPECT_EQ (first.text, "OCTAVE   Analog-style octaver: one and two octaves down, plus an octave up.");

    rig.setChain ("pre=;a=;b=;post=");
    EXPECT_EQ (summary(), "[Dynamics] 1 2 [Synth & Filter] 3 4 5 6 [Drive] 7 8 9 [Amp] 10 11 12 [EQ] 13 [Space] 14 15 16");

    rig.setChain ("pre=gate,comp,oct,synth,env,pitch;a=grind,warm;b=fuzz;post=amp,nam,cab,eq,chorus,delay,reverb");
    // A full chain gives one disabled line with id -1 and no header.
    EXPECT_EQ (summary(), "-1 off");
    EXPECT_EQ (linesOf (rig.strip->makeAddMenu())[0].text, "Every block is already in the chain");
}

// insertNewBlock returns true only when it inserts. A nullptr expectation covers a block already
// in the chain, -1 and 16: for these it returns false and leaves the layout as it was.
TEST (ChainEditing, AddedBlocksGoToTheirUsualPlace)
{
    struct Case
    {
        const char* chain;
        int type;
        const char* expected;   // nullptr: unchanged
    };
    using namespace BlockTypes;
    // Each case places a block next to its neighbours. For example, fuzz added to a=grind,amp goes
    // between grind and amp. Cab follows amp, or nam, in whatever lane that block is in; otherwise
    // it goes before eq in post.
    const Case cases[] = {
        { "pre=comp;a=;b=;post=amp", gate, "pre=gate,comp;a=;b=;post=amp" },
        { defaultChainSpec, oct, "pre=gate,comp,oct;a=grind;b=;post=amp,cab,eq,chorus,delay,reverb" },
        { "pre=gate;a=;b=;post=", comp, "pre=gate,comp;a=;b=;post=" },
        { "pre=;a=grind,amp;b=;post=cab", fuzz, "pre=;a=grind,fuzz,amp;b=;post=cab" },
        { "pre=;a=nam;b=;post=amp", warm, "pre=;a=warm,nam;b=;post=amp" },
        { defaultChainSpec, warm, "pre=gate,comp;a=grind,warm;b=;post=amp,cab,eq,chorus,delay,reverb" },
        { "pre=;a=;b=amp;post=", fuzz, "pre=;a=fuzz;b=amp;post=" },
        { "pre=;a=cab;b=;post=eq", amp, "pre=;a=amp,cab;b=;post=eq" },
        { "pre=;a=;b=;post=eq,delay", amp, "pre=;a=;b=;post=amp,eq,delay" },
        { defaultChainSpec, BlockTypes::nam, "pre=gate,comp;a=grind;b=;post=amp,nam,cab,eq,chorus,delay,reverb" },
        { "pre=;a=;b=;post=amp,eq", cab, "pre=;a=;b=;post=amp,cab,eq" },
        { "pre=;a=nam;b=;post=eq", cab, "pre=;a=nam,cab;b=;post=eq" },
        { "pre=;a=;b=amp;post=nam", cab, "pre=;a=;b=amp,cab;post=nam" },
        { "pre=;a=;b=;post=eq,delay", cab, "pre=;a=;b=;post=cab,eq,delay" },
        { "pre=;a=;b=;post=amp,cab,chorus", eq, "pre=;a=;b=;post=amp,cab,eq,chorus" },
        { "pre=;a=;b=cab;post=chorus", eq, "pre=;a=;b=cab;post=eq,chorus" },
        { "pre=;a=cab;b=;post=", eq, "pre=;a=cab;b=;post=eq" },
        { "pre=;a=;b=;post=amp", reverb, "pre=;a=;b=;post=amp,reverb" },
        { "pre=;a=;b=;post=", chorus, "pre=;a=;b=;post=chorus" },
        { defaultChainSpec, amp, nullptr },
        { defaultChainSpec, -1, nullptr },
        { defaultChainSpec, 16, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.chain) + " + " + juce::String (c.type));
        // The same layout is passed to insertNewBlock and then formatted, so the comparison also
        // shows that a refused insert leaves it unchanged.
        auto layout = parseChainSpec (c.chain);
        EXPECT_EQ (ChainView::insertNewBlock (layout, c.type), c.expected != nullptr);
        EXPECT_EQ (chainText (layout), chainText (c.expected != nullptr ? c.expected : c.chain));
    }
}

TEST (ChainEditing, AddBlockSwitchesTheNewBlockOnAndSelectsIt)
{
    StripRig rig;
    auto& p = rig.processor;
    // oct is switched off first, so the check below shows that adding the block switches it on
    // rather than finding it already on.
    setParameter (p, ParamIDs::octOn, 0.0f);
    rig.chainChanges = 0;

    rig.strip->addBlock (BlockTypes::oct);
    EXPECT_EQ (rig.chain(), chainText ("pre=gate,comp,oct;a=grind;b=;post=amp,cab,eq,chorus,delay,reverb"));
    EXPECT_TRUE (isOn (p, BlockTypes::oct));
    EXPECT_EQ (rig.strip->getSelected(), BlockTypes::oct);
    EXPECT_EQ (rig.selections, std::vector<int> { BlockTypes::oct });
    EXPECT_EQ (rig.chainChanges, 1);
    // The default chain's nine tiles plus oct; the strip rebuilds its tiles as part of the add.
    EXPECT_EQ ((int) rig.strip->tiles.size(), 10);

    // Already there, or no block at all: nothing changes and nothing is selected.
    setParameter (p, ParamIDs::eqOn, 0.0f);
    // eq is already in the chain, and -1 and 16 are refused by insertNewBlock. None of them, nor
    // the add menu's eq item, switches eq on, reports a selection or raises a chain notification.
    for (const int type : { (int) BlockTypes::eq, -1, 16 })
        rig.strip->addBlock (type);
    ChainView::addMenuChosen (rig.strip.get(), BlockTypes::eq + 1);
    EXPECT_FALSE (isOn (p, BlockTypes::eq));
    EXPECT_EQ (rig.selections.size(), 1u);
    EXPECT_EQ (rig.chainChanges, 1);

    // An add-menu answer goes through the same path as addBlock: nam is inserted in post and
    // selected.
    ChainView::addMenuChosen (rig.strip.get(), BlockTypes::nam + 1);
    EXPECT_EQ (rig.strip->getSelected(), BlockTypes::nam);
    EXPECT_EQ (findBlock (p.getChain(), BlockTypes::nam).lane, lanePost);
}

TEST (ChainEditing, RemovingTheSelectedBlockSelectsTheFirstRemaining)
{
    struct Case
    {
        const char* chain;
        int removed;
        int selectedBefore;
        int selectedAfter;   // -1: no new selection reported
    };
    using namespace BlockTypes;
    // After the selected block is removed, the first block left, in the order pre, A, B, post, is
    // selected. An empty chain falls back to splitSelection. Removing a block that is not selected
    // (cab while amp is selected) keeps the selection and reports nothing.
    const Case cases[] = {
        { defaultChainSpec, amp, amp, gate },
        { "pre=gate;a=grind;b=;post=amp", gate, gate, grind },
        { "pre=;a=grind;b=fuzz;post=amp", grind, grind, fuzz },
        { "pre=;a=grind;b=;post=amp,cab", grind, grind, amp },
        { "pre=;a=;b=;post=amp", amp, amp, ChainView::splitSelection },
        { defaultChainSpec, cab, amp, -1 },
    };

    // One rig serves every case; setChain refreshes the strip, and the selection log is cleared
    // before each removal.
    StripRig rig;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.chain);
        rig.setChain (c.chain);
        rig.strip->setSelected (c.selectedBefore);
        rig.selections.clear();
        const auto& tile = rig.tile (c.removed);
        // The tile's lane and index are read before the removal, as a menu answer would carry them
        // from when the menu opened.
        ChainView::tileMenuChosen (rig.strip.get(), c.removed, { tile.lane, tile.index }, ChainView::removeItem);

        // findBlock gives a negative lane for a block that is absent, both in the processor's
        // chain and in the strip's own copy.
        EXPECT_LT (findBlock (rig.processor.getChain(), c.removed).lane, 0);
        EXPECT_EQ (findBlock (rig.strip->chain, c.removed).lane, -1) << "the strip refreshed";
        EXPECT_EQ (rig.strip->getSelected(), c.selectedAfter == -1 ? c.selectedBefore : c.selectedAfter);
        EXPECT_EQ (rig.selections, c.selectedAfter == -1 ? std::vector<int> {} : std::vector<int> { c.selectedAfter });
    }
}

TEST (ChainEditing, TileMenuMovesBetweenLanesAndSwitches)
{
    StripRig rig ("pre=gate;a=grind,warm;b=fuzz;post=amp");
    auto& p = rig.processor;
    const auto chosen = [&] (int type, int result)
    {
        const auto& tile = rig.tile (type);
        ChainView::tileMenuChosen (rig.strip.get(), type, { tile.lane, tile.index }, result);
    };

    // A moved block goes to the end of the other lane: grind after fuzz in B, then fuzz after warm
    // in A.
    chosen (BlockTypes::grind, ChainView::moveToLaneBItem);
    EXPECT_EQ (rig.chain(), chainText ("pre=gate;a=warm;b=fuzz,grind;post=amp"));
    chosen (BlockTypes::fuzz, ChainView::moveToLaneAItem);
    EXPECT_EQ (rig.chain(), chainText ("pre=gate;a=warm,fuzz;b=grind;post=amp"));

    // Items that do not belong to the tile's lane, and dismissals, change nothing.
    rig.chainChanges = 0;
    // gate sits in pre and grind is already in lane B, so these move items do not apply. 0 is a
    // dismissal and 77 is no item; none of the four changes the chain.
    chosen (BlockTypes::gate, ChainView::moveToLaneBItem);
    chosen (BlockTypes::grind, ChainView::moveToLaneBItem);
    chosen (BlockTypes::amp, 0);
    chosen (BlockTypes::amp, 77);
    EXPECT_EQ (rig.chainChanges, 0);

    const bool was = isOn (p, BlockTypes::amp);
    // Switching flips the block's power parameter only, so the chain notification count stays at
    // zero.
    chosen (BlockTypes::amp, ChainView::switchItem);
    EXPECT_NE (isOn (p, BlockTypes::amp), was);
    EXPECT_EQ (rig.chainChanges, 0);
}
