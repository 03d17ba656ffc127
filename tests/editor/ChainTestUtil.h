#pragma once

// A chain strip on a processor at the main view's size, and a pointer that drives it the way
// JUCE delivers mouse events.

#include "EditorTestUtil.h"

#include "core/ChainLayout.h"
#include "core/ZephraneProcessor.h"
#include "editor/ChainView.h"
#include "editor/ZephraneLook.h"

#include <memory>
#include <vector>

namespace vorn::test
{
constexpr int stripWidth = 1148;
constexpr int stripHeight = 186;

inline juce::String chainText (const ChainLayout& layout) { return formatChainSpec (layout); }
inline juce::String chainText (const char* spec) { return formatChainSpec (parseChainSpec (spec)); }

// Owns the processor, the look and a strip laid out at the main view's size, and records
// what the strip reports: selections and chain notifications.
struct StripRig
{
    explicit StripRig (const char* spec = nullptr)
    {
        if (spec != nullptr)
            processor.setChain (parseChainSpec (spec));
        strip = std::make_unique<zephrane::ChainView> (processor);
        strip->setLookAndFeel (&look);
        strip->setBounds (0, 0, stripWidth, stripHeight);
        strip->onSelect = [this] (int s) { selections.push_back (s); };
        processor.setOnChainChanged ([this] { ++chainChanges; });
    }

    ~StripRig()
    {
        processor.setOnChainChanged ({});
        if (strip != nullptr)
            strip->setLookAndFeel (nullptr);
    }

    void setChain (const char* spec)
    {
        processor.setChain (parseChainSpec (spec));
        strip->refresh();
    }

    juce::String chain() const { return chainText (processor.getChain()); }

    const zephrane::ChainView::Tile& tile (int blockType) const
    {
        for (const auto& t : strip->tiles)
            if (t.blockType == blockType)
                return t;
        ADD_FAILURE() << "no tile for block " << blockType;
        return strip->tiles.front();
    }

    juce::Point<float> centreOf (int blockType) const { return tile (blockType).bounds.getCentre(); }

    ZephraneProcessor processor;
    zephrane::ZephraneLook look;
    std::unique_ptr<zephrane::ChainView> strip;
    std::vector<int> selections;
    int chainChanges = 0;
};

// Mouse events as JUCE hands them to the component: a release carries the button that was
// released in its modifiers.
struct Pointer
{
    explicit Pointer (juce::Component& c) : component (c) {}

    juce::MouseEvent event (juce::Point<float> position, juce::ModifierKeys mods, int clicks = 1) const
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods, 1.0f, 0.0f,
                                 0.0f, 0.0f, 0.0f, &component, &component, now, downAt, now, clicks, false);
    }

    static juce::ModifierKeys button (bool right)
    {
        return juce::ModifierKeys (right ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier);
    }

    void move (juce::Point<float> p) { component.mouseMove (event (p, {})); }
    void press (juce::Point<float> p, bool right = false)
    {
        downAt = p;
        component.mouseDown (event (p, button (right)));
    }
    void dragTo (juce::Point<float> p) { component.mouseDrag (event (p, button (false))); }
    void release (juce::Point<float> p, bool right = false) { component.mouseUp (event (p, button (right))); }
    void click (juce::Point<float> p)
    {
        press (p);
        release (p);
    }
    void doubleClick (juce::Point<float> p)
    {
        click (p);
        press (p);
        component.mouseDoubleClick (event (p, button (false), 2));
        release (p);
    }
    // Press, move in small steps to the target, release.
    void dragAndDrop (juce::Point<float> from, juce::Point<float> to)
    {
        press (from);
        for (int step = 1; step <= 4; ++step)
            dragTo (from + (to - from) * ((float) step / 4.0f));
        release (to);
    }

    juce::Component& component;
    juce::Point<float> downAt;
};
} // namespace vorn::test
