/*
 * Paints a rounded button with a chevron whose direction comes from next; the fill brightens on
 * hover or press, and the stroke brightens on hover.
 */
#include "editor/ArrowButton.h"

#include "editor/Palette.h"

namespace zephrane
{
ArrowButton::ArrowButton (bool isNext) : juce::Button (isNext ? "Next" : "Previous"), next (isNext) {}

void ArrowButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const float w = juce::jmax ((float) getWidth() - 1.0f, 0.0f);
    const float h = juce::jmax ((float) getHeight() - 1.0f, 0.0f);

    g.setColour (highlighted || down ? Palette::control.brighter (0.12f) : Palette::control);
    g.fillRoundedRectangle (0.5f, 0.5f, w, h, 5.0f);

    const float cx = w / 2.0f + 0.5f, cy = h / 2.0f + 0.5f;
    // The sign of k flips the chevron: for next the tip sits at cx + 2 and points right, otherwise
    // at cx - 2 and points left.
    const float k = next ? 2.0f : -2.0f;
    juce::Path chevron;
    chevron.startNewSubPath (cx - k, cy - 5.0f);
    chevron.lineTo (cx + k, cy);
    chevron.lineTo (cx - k, cy + 5.0f);
    g.setColour (highlighted ? Palette::text : Palette::textMuted);
    g.strokePath (chevron, { 1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded });
}
} // namespace zephrane
