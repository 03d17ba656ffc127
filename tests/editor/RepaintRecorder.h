#pragma once

// Plays the window's peer for tests and benchmarks of what the editor repaints: a top-level
// component gathers the areas its descendants mark dirty, and they are painted the way JUCE's
// Linux peer paints them.

#include <juce_gui_basics/juce_gui_basics.h>

namespace vorn::test
{
// The window a VST3 host shows the editor in: JUCE's wrapper puts the editor into an opaque
// component that paints black wherever the editor does not cover it.
class PluginWindow final : public juce::Component
{
public:
    PluginWindow() { setOpaque (true); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};

// Every repaint inside a top-level component reaches its cached image: this one only gathers
// the areas (the component is painted from the top, so the cache itself is never drawn).
// Give it to a visible component with setCachedComponentImage; the component owns it.
class RepaintRecorder final : public juce::CachedComponentImage
{
public:
    explicit RepaintRecorder (juce::Component& w) : window (w) {}

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        region.add (window.getLocalBounds());
        return false;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        region.add (area);
        return false;
    }
    void releaseResources() override {}

    double area() const
    {
        double pixels = 0.0;
        for (const auto& r : region)
            pixels += (double) r.getWidth() * r.getHeight();
        return pixels;
    }

    // The peer's repaint into a picture of the whole window: the dirty rectangles cleared
    // (unless the window is opaque), one software context clipped to them, the window painted
    // into it. (JUCE's Linux peer paints into an image of the dirty area's bounds and copies
    // that to the window: the same painting.) The region is emptied.
    void paintInto (juce::Image& image)
    {
        region.clipTo (window.getLocalBounds());
        if (! region.isEmpty())
        {
            if (! window.isOpaque())
                for (const auto& r : region)
                    image.clear (r);
            juce::LowLevelGraphicsSoftwareRenderer context (image, {}, region);
            juce::Graphics g (context);
            window.paintEntireComponent (g, true);
        }
        region.clear();
    }

    juce::RectangleList<int> region;

private:
    juce::Component& window;
};
} // namespace vorn::test
