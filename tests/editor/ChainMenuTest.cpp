// The strip's menus answer asynchronously: after the editor (and the strip) closed, or after a
// state restore changed the chain while the menu was open. Built in the AddressSanitizer tree.

#include "ChainTestUtil.h"
#include "ParameterTreeHost.h"

#include "core/Parameters.h"

#include <thread>

using namespace zephrane;
using vorn::test::chainText;
using vorn::test::setParameter;
using vorn::test::StripRig;

namespace
{
// Every answer a menu can give, including the dismissal (0) and ids it never shows.
const int tileResults[] = { 0, ChainView::switchItem, ChainView::moveToLaneBItem, ChainView::moveToLaneAItem,
                            ChainView::removeItem, 5, -1 };

juce::MemoryBlock stateWithChain (ZephraneProcessor& p, const char* spec)
{
    const auto before = p.getChain();
    p.setChain (parseChainSpec (spec));
    juce::MemoryBlock state;
    p.getStateInformation (state);
    p.setChain (before);
    return state;
}

float powerOf (ZephraneProcessor& p, int type) { return p.apvts.getRawParameterValue (blockPowerParamId (type))->load(); }
} // namespace

TEST (ChainMenus, CallbacksAfterTheStripIsGoneDoNothing)
{
    StripRig rig;
    const auto chainBefore = rig.chain();
    const auto grind = rig.tile (BlockTypes::grind);
    const float grindPower = powerOf (rig.processor, BlockTypes::grind);

    juce::Component::SafePointer<ChainView> gone (rig.strip.get());
    rig.strip.reset();
    ASSERT_EQ (gone.getComponent(), nullptr);

    for (const int result : tileResults)
        ChainView::tileMenuChosen (gone, BlockTypes::grind, { grind.lane, grind.index }, result);
    for (int result = -1; result <= numBlockTypes + 1; ++result)
        ChainView::addMenuChosen (gone, result);

    EXPECT_EQ (rig.chain(), chainBefore);
    EXPECT_EQ (powerOf (rig.processor, BlockTypes::grind), grindPower);
    EXPECT_EQ (rig.chainChanges, 0);
    EXPECT_TRUE (rig.selections.empty());
}

TEST (ChainMenus, TileMenuActsOnlyOnTheBlockWhereItWasOpened)
{
    struct Case
    {
        const char* what;
        const char* restored;   // the chain a state restore brings while the menu is open
    };
    const Case cases[] = {
        { "the block was removed", "pre=gate,comp;a=;b=;post=amp,cab" },
        { "the block moved to another lane", "pre=gate,comp;a=;b=grind;post=amp,cab" },
        { "the block moved within its lane", "pre=gate,comp;a=fuzz,grind;b=;post=amp,cab" },
    };

    const char* const opened = "pre=gate,comp;a=grind;b=;post=amp,cab";
    StripRig rig;
    for (const auto& c : cases)
    {
        for (const int result : tileResults)
        {
            SCOPED_TRACE (juce::String (c.what) + ", item " + juce::String (result));
            rig.setChain (opened);
            rig.strip->setSelected (BlockTypes::grind);
            const auto tile = rig.tile (BlockTypes::grind);
            const BlockPosition openedAt { tile.lane, tile.index };

            // The host restores a state on its own thread; the strip has not refreshed yet.
            const auto state = stateWithChain (rig.processor, c.restored);
            std::thread host ([&] { rig.processor.setStateInformation (state.getData(), (int) state.getSize()); });
            host.join();
            const float power = powerOf (rig.processor, BlockTypes::grind);
            rig.chainChanges = 0;
            rig.selections.clear();

            ChainView::tileMenuChosen (rig.strip.get(), BlockTypes::grind, openedAt, result);

            EXPECT_EQ (rig.chain(), chainText (c.restored));
            EXPECT_EQ (rig.chainChanges, 0);
            EXPECT_TRUE (rig.selections.empty());
            EXPECT_EQ (rig.strip->getSelected(), BlockTypes::grind);
            // Switching works on the parameter, which every state has.
            EXPECT_EQ (powerOf (rig.processor, BlockTypes::grind) != power, result == ChainView::switchItem);
            EXPECT_EQ (chainText (rig.strip->chain), chainText (c.restored)) << "every answer refreshes";
            vorn::test::pumpMessages (5);
        }
    }
}

TEST (ChainMenus, AddMenuAnswerForABlockThatArrivedMeanwhile)
{
    StripRig rig;
    const auto menuIds = [&]
    {
        std::vector<int> ids;
        const auto menu = rig.strip->makeAddMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (! it.getItem().isSectionHeader)
                ids.push_back (it.getItem().itemID);
        return ids;
    };
    ASSERT_EQ (menuIds().back(), BlockTypes::nam + 1);

    // The menu offered the capture block; a restore brought it in before the answer.
    setParameter (rig.processor, ParamIDs::namOn, 0.0f);
    const auto state = stateWithChain (rig.processor, "pre=;a=nam;b=;post=amp");
    rig.processor.setStateInformation (state.getData(), (int) state.getSize());
    rig.chainChanges = 0;

    ChainView::addMenuChosen (rig.strip.get(), BlockTypes::nam + 1);
    EXPECT_EQ (rig.chain(), chainText ("pre=;a=nam;b=;post=amp"));
    EXPECT_EQ (rig.chainChanges, 0);
    EXPECT_TRUE (rig.selections.empty());
    EXPECT_EQ (powerOf (rig.processor, BlockTypes::nam), 0.0f);
    vorn::test::pumpMessages (5);
}
