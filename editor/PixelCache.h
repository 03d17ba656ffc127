#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zephrane
{
// A component's picture kept at the pixel scale it is shown at, for components that are
// drawn far more often than they change (the knobs, over the animated band). The picture is
// rendered at the physical scale of the context it is drawn into and placed on the nearest
// device pixel, so drawing it is a plain copy at every zoom and on a scaled desktop, and its
// text and outlines are as sharp as if drawn directly. (JUCE's own image cache rounds the
// picture's size and draws it through its resampler whenever the window is zoomed: several
// times slower than drawing the component, and blurred.)
//
// Any repaint of the component or its children redraws the whole picture: the components
// cached this way are small, and a part-redrawn picture could keep stale pixels where the
// redrawn area's edges fall between device pixels.
class PixelCache final : public juce::CachedComponentImage
{
public:
    explicit PixelCache (juce::Component& owner);

    // Gives the component a cache of this kind (replacing any cache it had).
    static void attach (juce::Component&);

    void paint (juce::Graphics&) override;
    bool invalidateAll() override;
    bool invalidate (const juce::Rectangle<int>& area) override;
    void releaseResources() override;

private:
    juce::Component& owner;
    // Fills the row bands of the picture that hold any pixel that is not fully transparent.
    void findDrawnBands();

    juce::Image image;
    // The bands of the picture's rows that hold something, each as wide as its contents: only
    // these are copied (a knob's picture is mostly clear around its dial).
    juce::Array<juce::Rectangle<int>> drawnBands;
    float scale = 0.0f;
    bool valid = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PixelCache)
};
} // namespace zephrane
