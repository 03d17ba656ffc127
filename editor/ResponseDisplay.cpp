#include "editor/ResponseDisplay.h"

#include "editor/Palette.h"

#include <cmath>

namespace zephrane
{
ResponseDisplay::ResponseDisplay (juce::Colour c, float top, float bottom, double lowHz, double highHz)
    : colour (c), topDb (top), bottomDb (bottom), minHz (lowHz), maxHz (highHz)
{
}

juce::Colour ResponseDisplay::backdrop()
{
    return Palette::panel.overlaidWith (Palette::background.withAlpha (0.6f));
}

void ResponseDisplay::updateCurve()
{
    const auto key = curveKey ? curveKey() : juce::String();
    if (key == lastKey && ! curveDb.empty())
        return;

    lastKey = key;
    curveDb.assign ((size_t) numPoints, 0.0f);
    for (int i = 0; i < numPoints; ++i)
    {
        const double f = i == numPoints - 1 ? maxHz : minHz * std::pow (maxHz / minHz, (double) i / (numPoints - 1));
        if (magnitude)
        {
            const double m = magnitude (f);
            // NaN fails the test as well and lands on the floor.
            curveDb[(size_t) i] = m > 0.0 ? (float) juce::jmax (20.0 * std::log10 (m), (double) floorDb) : floorDb;
        }
    }
    repaint();
}

float ResponseDisplay::xOf (double frequency, float width) const
{
    return width * (float) (std::log (frequency / minHz) / std::log (maxHz / minHz));
}

// The curve's centre line keeps 6 px clear of the top and bottom edges.
float ResponseDisplay::yOf (float levelDb, float height) const
{
    const float clamped = juce::jlimit (bottomDb, topDb, levelDb);
    return 6.0f + (height - 12.0f) * (topDb - clamped) / (topDb - bottomDb);
}

void ResponseDisplay::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float w = bounds.getWidth(), h = bounds.getHeight();

    // The dark of the panel under a 0.6 veil of the background, but opaque: the rig picture
    // passes behind the panels, and through a translucent plot its edges read as curves.
    g.setColour (backdrop());
    g.fillRoundedRectangle (bounds, 6.0f);

    g.setColour (Palette::outline);
    for (double f : { 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0 })
        if (f > minHz && f < maxHz && h - 2.0f > 2.0f)
            g.fillRect ((float) juce::roundToInt (xOf (f, w)), 2.0f, 1.0f, h - 4.0f);

    g.setColour (Palette::outline.brighter (0.15f));
    g.fillRect (2.0f, (float) juce::roundToInt (yOf (0.0f, h)), w - 4.0f, 1.0f);

    // Muted text at full strength: thinned any further, 9 px labels blur into the plot.
    g.setColour (Palette::textMuted);
    g.setFont (makeFont (9.0f, juce::Font::bold));
    const struct { double hz; const char* text; } labels[] = { { 100.0, "100" }, { 1000.0, "1k" }, { 10000.0, "10k" } };
    for (const auto& label : labels)
        if (label.hz > minHz && label.hz < maxHz)
            g.drawText (label.text, juce::Rectangle<float> (xOf (label.hz, w) + 3.0f, h - 14.0f, 30.0f, 12.0f),
                        juce::Justification::centredLeft, true);

    if (curveDb.empty())
        return;

    const auto n = curveDb.size();
    juce::Path curve;
    for (size_t j = 0; j < n; ++j)
    {
        const float x = n > 1 ? w * (float) j / (float) (n - 1) : 0.0f;
        const float y = yOf (curveDb[j], h);
        if (j == 0)
            curve.startNewSubPath (x, y);
        else
            curve.lineTo (x, y);
    }

    auto area = curve;
    area.lineTo (w, h);
    area.lineTo (0.0f, h);
    area.closeSubPath();
    g.setGradientFill (juce::ColourGradient (colour.withAlpha (0.18f), 0.0f, 0.0f, colour.withAlpha (0.0f), 0.0f, h, false));
    g.fillPath (area);

    g.setColour (colour.withAlpha (0.85f));
    g.strokePath (curve, { 1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded });
}
} // namespace zephrane
