/*
 * Draws the amp-model choice as a stack of equal rows with fixed gaps and writes the clicked row
 * back to the model parameter. rowHeight, rowBounds and rowAt share one geometry, so painting and
 * hit-testing agree. The parameter holds the selection: paint reads it and records it in
 * shownModel, and repaintIfModelChanged compares against that record to redraw after outside
 * changes. Hover is local state kept by the mouse handlers.
 */
#include "editor/AmpSelector.h"

#include "core/Parameters.h"
#include "core/ZephraneProcessor.h"
#include "editor/Palette.h"

namespace zephrane
{
AmpSelector::AmpSelector (ZephraneProcessor& p) : processor (p) {}

// Five rows and four gaps fill the height exactly.
float AmpSelector::rowHeight() const
{
    // For a 154-pixel height: (154 - 4 × 6) / 5 = 26 pixels per row.
    return ((float) getHeight() - (numModels - 1) * rowGap) / numModels;
}

juce::Rectangle<float> AmpSelector::rowBounds (int row) const
{
    const float h = rowHeight();
    // Row 2 in that example starts at 2 × (26 + 6) = 64.
    return { 0.0f, (float) row * (h + rowGap), (float) getWidth(), h };
}

int AmpSelector::rowAt (juce::Point<float> p) const
{
    for (int row = 0; row < numModels; ++row)
    {
        const auto r = rowBounds (row);
        // Points in a gap match no row: at y = 30, row 0 ends at 26 and row 1 begins at 32, so the
        // result is -1.
        if (p.x >= 0.0f && p.x < (float) getWidth() && p.y >= r.getY() && p.y < r.getY() + r.getHeight())
            return row;
    }
    return -1;
}

int AmpSelector::currentModel() const
{
    const auto* raw = processor.apvts.getRawParameterValue (ParamIDs::ampModel);
    // The raw value of the choice holds the index; it is truncated and clamped to 0–4, and a
    // missing parameter reads as the first model.
    return raw != nullptr ? juce::jlimit (0, numModels - 1, (int) raw->load()) : 0;
}

void AmpSelector::repaintIfModelChanged()
{
    // shownModel starts at -1, so the first call always repaints.
    if (currentModel() != shownModel)
        repaint();
}

void AmpSelector::mouseMove (const juce::MouseEvent& e)
{
    const int row = rowAt (e.position);
    if (row != hoverRow)
    {
        hoverRow = row;
        repaint();
    }
    setMouseCursor (row >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void AmpSelector::mouseExit (const juce::MouseEvent&)
{
    hoverRow = -1;
    repaint();
}

void AmpSelector::mouseUp (const juce::MouseEvent& e)
{
    const int row = rowAt (e.position);
    if (row < 0)
        return;
    if (auto* parameter = processor.apvts.getParameter (ParamIDs::ampModel))
    {
        parameter->beginChangeGesture();
        // convertTo0to1 maps the row index into the parameter's normalised range, and the
        // begin/end pair makes it one gesture for the host.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) row));
        parameter->endChangeGesture();
    }
    repaint();
}

void AmpSelector::paint (juce::Graphics& g)
{
    const int model = currentModel();
    shownModel = model;

    const auto* choice = dynamic_cast<juce::AudioParameterChoice*> (processor.apvts.getParameter (ParamIDs::ampModel));
    const float w = (float) getWidth();
    const auto nameFont = makeFont (14.0f, juce::Font::bold).withExtraKerningFactor (0.12f);

    for (int i = 0; i < numModels; ++i)
    {
        const auto row = rowBounds (i);
        const float y = row.getY(), rowH = row.getHeight();
        // A component too short for its gaps gives rows of zero or negative height, which are
        // skipped.
        if (rowH <= 0.0f)
            continue;
        const auto amp = ampColour (i);
        const bool selected = i == model;

        g.setColour (selected ? amp.withAlpha (0.16f) : i == hoverRow ? Palette::outline : Palette::control);
        g.fillRoundedRectangle (0.0f, y, w, rowH, 7.0f);

        if (selected)
        {
            g.setColour (amp);
            g.fillRoundedRectangle (6.0f, y + 6.0f, 4.0f, juce::jmax (rowH - 12.0f, 0.0f), 2.0f);   // name in amp colour too
        }
        else
        {
            g.setColour (amp.withAlpha (0.55f));
            g.fillEllipse (12.0f, y + rowH / 2.0f - 3.0f, 6.0f, 6.0f);
            g.setColour (Palette::text.withAlpha (i == hoverRow ? 0.9f : 0.6f));
        }

        g.setFont (nameFont);
        g.drawText (choice != nullptr ? choice->choices[i] : juce::String(),
                    juce::Rectangle<float> (28.0f, y, juce::jmax (w - 28.0f, 0.0f), rowH),
                    juce::Justification::centredLeft, true);
    }
}
} // namespace zephrane
