/*
 * Draws the compressor's gain-reduction bar with a reading below it. setLevel keeps a held level
 * that paint only reads, so the bar and the number always show the same value.
 */
#include "editor/GrMeter.h"

#include "editor/Palette.h"

namespace zephrane
{
GrMeter::GrMeter (juce::Colour barColour) : colour (barColour) {}

void GrMeter::setLevel (float gainReductionDb)
{
    // A higher reading replaces the held level at once. A lower one only lets the level decay. For
    // example, with 10 dB held and 2 dB fed, the level becomes max(8.5, 2) = 8.5, then 7.225 on
    // the next tick.
    level = juce::jmax (level * decayPerTick, gainReductionDb);
    repaint();
}

void GrMeter::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float caption = juce::jmin (h, 16.0f);
    const float bar = juce::jmin (h - caption, 10.0f);

    g.setColour (Palette::textMuted);
    g.setFont (makeFont (10.5f, juce::Font::bold));
    g.drawText ("GAIN REDUCTION", juce::Rectangle<float> (0.0f, 0.0f, w, caption), juce::Justification::centred, true);

    g.setColour (Palette::outline);
    g.fillRoundedRectangle (4.0f, caption, juce::jmax (w - 8.0f, 0.0f), bar, 3.0f);
    g.setColour (colour);
    // The fill is the held level over the 24 dB scale, limited to 0..1. For example, 6 dB fills a
    // quarter of the track.
    g.fillRoundedRectangle (4.0f, caption, juce::jmax ((w - 8.0f) * juce::jlimit (0.0f, 1.0f, level / fullScaleDb), 0.0f),
                            bar, 3.0f);

    g.setColour (Palette::text);
    g.setFont (makeFont (12.0f, juce::Font::plain));
    // No reduction reads 0.0, not -0.0.
    const float shownDb = level >= 0.05f ? -level : 0.0f;
    // The held level is shown negated, so 6.3 dB of reduction reads "-6.3 dB".
    g.drawText (juce::String (shownDb, 1) + " dB",
                juce::Rectangle<float> (0.0f, caption + bar, w, juce::jmin (h - caption - bar, 20.0f)),
                juce::Justification::centred, true);
}
} // namespace zephrane
