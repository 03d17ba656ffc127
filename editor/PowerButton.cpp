/*
 * Paints the round bypass switch. The face, ring and symbol colours depend on whether the toggle
 * (the bypass) is off, and the face brightens on hover or press.
 */
#include "editor/PowerButton.h"

#include "editor/Palette.h"

namespace zephrane
{
PowerButton::PowerButton (const juce::String& buttonName) : juce::Button (buttonName) {}

void PowerButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // The toggle state is the bypass, so the switch shows as powered while it is off.
    const bool powered = ! getToggleState();
    const float w = (float) getWidth(), h = (float) getHeight();

    auto face = powered ? Palette::outline : Palette::control;
    if (highlighted || down)
        face = face.brighter (0.12f);
    g.setColour (face);
    // The face is inset by 1 px, and jmax keeps tiny sizes from going negative.
    g.fillEllipse (1.0f, 1.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f));

    if (powered)
    {
        g.setColour (Palette::teal.withAlpha ((juce::uint8) 0x40));
        g.drawEllipse (2.0f, 2.0f, juce::jmax (w - 4.0f, 0.0f), juce::jmax (h - 4.0f, 0.0f), 2.0f);
    }

    const float innerW = juce::jmax (w - 2.0f, 0.0f), innerH = juce::jmax (h - 2.0f, 0.0f);
    const float cx = innerW / 2.0f + 1.0f, cy = innerH / 2.0f + 1.0f;
    const float r = 0.24f * innerW;
    const float gapHalf = 0.75f;   // radians either side of twelve o'clock, where the line stands

    juce::Path ring;
    // JUCE measures arc angles clockwise from twelve o'clock, so this arc leaves a gap of 0.75 rad
    // either side of the top. The arc is centred 1 px low.
    ring.addCentredArc (cx, cy + 1.0f, r, r, 0.0f, gapHalf, juce::MathConstants<float>::twoPi - gapHalf, true);
    g.setColour (powered ? Palette::teal : Palette::textMuted);
    g.strokePath (ring, { 2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded });
    // The upright line drops from above the ring through the gap to just short of the centre.
    g.drawLine (cx, cy - r - 2.0f, cx, cy - 1.0f, 2.0f);
}
} // namespace zephrane
