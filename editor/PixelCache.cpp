/*
 * Caches a component's picture in an ARGB image rendered at the drawing context's physical pixel
 * scale. It re-renders only when invalidated or when the size or scale changes, then draws back
 * just the rows that hold visible pixels. attach installs it on a component. The invalidate calls
 * merely mark the picture stale, and the next paint rebuilds it.
 */
#include "editor/PixelCache.h"

#include <cmath>

namespace zephrane
{
PixelCache::PixelCache (juce::Component& c) : owner (c) {}

void PixelCache::attach (juce::Component& component)
{
    // Removes any existing cache before the new one is installed.
    component.setCachedComponentImage (nullptr);
    component.setCachedComponentImage (new PixelCache (component));
}

void PixelCache::paint (juce::Graphics& g)
{
    const auto bounds = owner.getLocalBounds();
    if (bounds.isEmpty())
        return;

    const float s = g.getInternalContext().getPhysicalPixelScaleFactor();
    // A zero, negative or non-finite scale gives no usable image size, so nothing is drawn.
    if (! (s > 0.0f) || ! std::isfinite (s))
        return;
    // Rounds up, so a 41 px wide component at scale 1.5 gets a 62 px image.
    const int w = juce::jmax (1, (int) std::ceil ((float) bounds.getWidth() * s));
    const int h = juce::jmax (1, (int) std::ceil ((float) bounds.getHeight() * s));
    if (! image.isValid() || image.getWidth() != w || image.getHeight() != h || s != scale)
    {
        image = juce::Image (juce::Image::ARGB, w, h, false, juce::SoftwareImageType());
        scale = s;
        valid = false;
    }

    if (! valid)
    {
        // The image is cleared to transparent because findDrawnBands reads alpha 0 as empty; stale
        // pixels would otherwise count as drawn.
        image.clear (image.getBounds());
        juce::Graphics picture (image);
        picture.addTransform (juce::AffineTransform::scale (s));
        owner.paintEntireComponent (picture, true);
        valid = true;
        findDrawnBands();
    }

    // With the scale undone the picture meets the device grid by a translation alone; at low
    // quality the renderer copies it to the nearest pixel instead of resampling it.
    juce::Graphics::ScopedSaveState state (g);
    g.setColour (juce::Colours::black.withAlpha (owner.getAlpha()));
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    for (const auto& band : drawnBands)
        g.drawImageTransformed (image.getClippedImage (band),
                                juce::AffineTransform::translation ((float) band.getX(), (float) band.getY()).scaled (1.0f / s));
}

void PixelCache::findDrawnBands()
{
    drawnBands.clearQuick();
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    juce::Rectangle<int> band;
    for (int y = 0; y < image.getHeight(); ++y)
    {
        const auto* row = reinterpret_cast<const juce::PixelARGB*> (pixels.getLinePointer (y));
        int first = 0, last = image.getWidth() - 1;
        // Trims fully transparent pixels from both ends of each row. A row with none left closes
        // the current band.
        while (first <= last && row[first].getAlpha() == 0)
            ++first;
        while (last >= first && row[last].getAlpha() == 0)
            --last;
        if (first > last)
        {
            if (! band.isEmpty())
                drawnBands.add (band);
            band = {};
            continue;
        }
        const juce::Rectangle<int> drawn (first, y, last + 1 - first, 1);
        // Rows with content in a run merge into one band as wide as their union: x 3..10 and x
        // 5..12 give x 3..12.
        band = band.isEmpty() ? drawn : band.getUnion (drawn);
    }
    if (! band.isEmpty())
        drawnBands.add (band);
}

bool PixelCache::invalidateAll()
{
    // Any invalidation, whatever its area, forces a full re-render on the next paint.
    valid = false;
    return true;
}

bool PixelCache::invalidate (const juce::Rectangle<int>&)
{
    valid = false;
    return true;
}

void PixelCache::releaseResources()
{
    image = {};
    drawnBands.clearQuick();
    valid = false;
}
} // namespace zephrane
