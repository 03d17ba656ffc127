// The host restoring states on its own thread while the strip paints and the player edits
// the chain on the message thread. Run in the ThreadSanitizer tree: the strip may read the
// chain only through the processor's locked copy.

#include "ChainTestUtil.h"
#include "ParameterTreeHost.h"

#include "core/Parameters.h"

#include <atomic>
#include <set>
#include <thread>

using namespace zephrane;
using vorn::test::Pointer;
using vorn::test::setParameter;
using vorn::test::StripRig;

TEST (ChainViewThreads, StateRestoresWhileTheStripPaintsAndEdits)
{
    StripRig rig;
    auto& p = rig.processor;
    auto& strip = *rig.strip;

    // States with different chains and the parameters the strip draws.
    const char* const chains[] = { "pre=;a=;b=;post=", defaultChainSpec,
                                   "pre=gate,comp,oct,synth,env,pitch;a=grind,warm;b=fuzz;post=amp,nam,cab,eq,chorus,delay,reverb",
                                   "pre=env;a=grind,amp;b=fuzz,cab;post=eq,delay" };
    std::vector<juce::MemoryBlock> states;
    for (int i = 0; i < (int) std::size (chains); ++i)
    {
        p.setChain (parseChainSpec (chains[i]));
        setParameter (p, ParamIDs::ampModel, (float) (i % 5));
        setParameter (p, ParamIDs::splitOn, (float) (i % 2));
        setParameter (p, ParamIDs::delaySync, (float) ((i / 2) % 2));
        setParameter (p, ParamIDs::eqOn, (float) (i % 2));
        states.emplace_back();
        p.getStateInformation (states.back());
    }

    // What the main view does with the processor's notification: refresh, if still there.
    juce::Component::SafePointer<ChainView> safe (&strip);
    int refreshes = 0;
    p.setOnChainChanged ([safe, &refreshes]
    {
        if (auto* s = safe.getComponent())
        {
            s->refresh();
            ++refreshes;
        }
    });

    std::atomic<bool> stop { false };
    std::atomic<int> restores { 0 };
    std::thread host ([&]
    {
        for (size_t i = 0; ! stop; ++i)
        {
            const auto& state = states[i % states.size()];
            p.setStateInformation (state.getData(), (int) state.getSize());
            ++restores;
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    });

    juce::Image canvas (juce::Image::ARGB, vorn::test::stripWidth, vorn::test::stripHeight, true);
    Pointer pointer (strip);
    juce::Random random (7);
    const auto randomPoint = [&]
    {
        return juce::Point<float> (random.nextFloat() * (float) vorn::test::stripWidth,
                                   random.nextFloat() * (float) vorn::test::stripHeight);
    };
    const auto randomTile = [&] (ChainView::Tile& out)
    {
        if (strip.tiles.empty())
            return false;
        out = strip.tiles[(size_t) random.nextInt ((int) strip.tiles.size())];
        return true;
    };

    // A while of edits, and at least so many of them and of restores whatever the machine's
    // load: the count matters, not the time.
    const auto end = juce::Time::getMillisecondCounter() + 1200;
    int rounds = 0;
    for (; juce::Time::getMillisecondCounter() < end || restores < 20 || rounds < 60; ++rounds)
    {
        ChainView::Tile tile;
        switch (rounds % 6)
        {
            case 0: strip.addBlock (random.nextInt (numBlockTypes)); break;
            case 1:
                if (randomTile (tile))
                    pointer.dragAndDrop (tile.bounds.getCentre(), randomPoint());
                break;
            case 2:
                if (randomTile (tile))
                    ChainView::tileMenuChosen (&strip, tile.blockType, { tile.lane, tile.index },
                                               random.nextInt ({ ChainView::moveToLaneBItem, ChainView::removeItem + 1 }));
                break;
            case 3:
                if (randomTile (tile))
                    pointer.doubleClick (tile.bounds.getCentre());
                pointer.doubleClick (strip.splitNode.getCentre());
                break;
            case 4: ChainView::addMenuChosen (&strip, random.nextInt (numBlockTypes + 1)); break;
            default: pointer.move (randomPoint()); break;
        }

        {
            juce::Graphics g (canvas);
            strip.paintEntireComponent (g, false);
        }
        vorn::test::pumpMessages (0);
    }

    stop = true;
    host.join();
    vorn::test::pumpMessages (20);
    p.setOnChainChanged ({});

    EXPECT_GT (refreshes, 0);

    // Whatever happened, the strip ends up drawing the processor's chain, each block once.
    strip.refresh();
    const auto chain = p.getChain();
    EXPECT_TRUE (compareChainLayouts (strip.chain, chain));
    std::set<int> seen;
    for (const auto& t : strip.tiles)
    {
        EXPECT_TRUE (seen.insert (t.blockType).second) << "block " << t.blockType << " twice";
        EXPECT_EQ ((int) chain.at (t.lane, t.index), t.blockType);
    }
}
