#pragma once

// Plays the window's peer for tests and benchmarks of what the editor repaints: a top-level
// component gathers the areas its descendants mark dirty, and they are painted the way JUCE's
// Linux peer paints them.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstring>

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

    // The peer's repaint into a picture of the whole window, as JUCE's Linux peer does it: the
    // window is painted into an image of its own (kept from one repaint to the next), its
    // dirty rectangles cleared first unless the window is opaque, through one software context
    // clipped to them; then those rectangles alone are copied into the picture. Under an
    // opaque window the peer's image holds whatever an earlier repaint left there: with
    // exposeUnpainted, the rectangles are filled with magenta instead, so that a pixel the
    // window does not paint opaquely shows in the picture. The region is emptied.
    void paintInto (juce::Image& image)
    {
        paint (image.getBounds());
        copyPainted (image);
    }

    // The two halves of paintInto: the window painted into the peer's image (the plug-in's
    // work), and the painted rectangles copied into the picture (the window system's).
    void paint (juce::Rectangle<int> pictureBounds)
    {
        region.clipTo (window.getLocalBounds());
        painted = region;
        painted.clipTo (pictureBounds);
        region.clear();
        if (painted.isEmpty())
            return;
        if (! scratch.isValid() || scratch.getBounds() != pictureBounds)
            scratch = juce::Image (juce::Image::ARGB, pictureBounds.getWidth(), pictureBounds.getHeight(), true, juce::SoftwareImageType());
        if (! window.isOpaque() || exposeUnpainted)
            for (const auto& r : painted)
                scratch.clear (r, window.isOpaque() ? juce::Colours::magenta : juce::Colours::transparentBlack);
        juce::LowLevelGraphicsSoftwareRenderer context (scratch, {}, painted);
        juce::Graphics g (context);
        window.paintEntireComponent (g, true);
    }

    void copyPainted (juce::Image& image)
    {
        if (painted.isEmpty())
            return;
        jassert (image.getFormat() == scratch.getFormat() && image.getBounds().contains (painted.getBounds()));
        const juce::Image::BitmapData from (scratch, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData to (image, juce::Image::BitmapData::writeOnly);
        for (const auto& r : painted)
            for (int y = r.getY(); y < r.getBottom(); ++y)
                std::memcpy (to.getPixelPointer (r.getX(), y), from.getPixelPointer (r.getX(), y), (size_t) (r.getWidth() * to.pixelStride));
        painted.clear();
    }

    bool exposeUnpainted = true;
    juce::RectangleList<int> region;

private:
    juce::Component& window;
    juce::Image scratch;
    juce::RectangleList<int> painted;
};
} // namespace vorn::test
