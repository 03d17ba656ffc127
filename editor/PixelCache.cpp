#include "editor/PixelCache.h"

#include <cmath>

namespace zephrane
{
PixelCache::PixelCache (juce::Component& c) : owner (c) {}

void PixelCache::attach (juce::Component& component)
{
    component.setCachedComponentImage (nullptr);
    component.setCachedComponentImage (new PixelCache (component));
}

void PixelCache::paint (juce::Graphics& g)
{
    const auto bounds = owner.getLocalBounds();
    if (bounds.isEmpty())
        return;

    const float s = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (! (s > 0.0f) || ! std::isfinite (s))
        return;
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
        image.clear (image.getBounds());
        juce::Graphics picture (image);
        picture.addTransform (juce::AffineTransform::scale (s));
        owner.paintEntireComponent (picture, true);
        valid = true;
    }

    // With the scale undone the picture meets the device grid by a translation alone; at low
    // quality the renderer copies it to the nearest pixel instead of resampling it.
    juce::Graphics::ScopedSaveState state (g);
    g.setColour (juce::Colours::black.withAlpha (owner.getAlpha()));
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / s));
}

bool PixelCache::invalidateAll()
{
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
    valid = false;
}
} // namespace zephrane
