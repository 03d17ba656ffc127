/*
 * Fills a rounded, panel-coloured rectangle under one line of text, and works out the text's box
 * from a label or from a slider's label children.
 */
#include "editor/TextBacking.h"

#include "editor/JuceShim.h"
#include "editor/Palette.h"

#include <cmath>

namespace zephrane
{
namespace
{
constexpr int margin = 4;          // px either side of the text
constexpr float cornerSize = 3.0f;
} // namespace

void fillTextBacking (juce::Graphics& g, juce::Rectangle<int> box, const juce::Font& font, const juce::String& text,
                      juce::Justification justification)
{
    if (text.isEmpty() || box.isEmpty())
        return;

    // The width is the text width rounded up plus the margin on both sides, but never wider than
    // the box: 41.2 px of text gives 50.
    const int width = juce::jmin (box.getWidth(), (int) std::ceil (shim::stringWidth (font, text)) + 2 * margin);
    int x = box.getX() + (box.getWidth() - width) / 2;
    if (justification.testFlags (juce::Justification::left))
        x = box.getX();
    else if (justification.testFlags (juce::Justification::right))
        x = box.getRight() - width;

    g.setColour (Palette::panel);
    g.fillRoundedRectangle (juce::Rectangle<int> (x, box.getY(), width, box.getHeight()).toFloat(), cornerSize);
}

void fillLabelBacking (juce::Graphics& g, const juce::Label& label, juce::Point<int> origin)
{
    if (! label.isVisible())
        return;
    // The text sits inside the label's border; the backing takes the label's full height.
    const auto bounds = label.getBounds() + origin;
    const auto inner = label.getBorderSize().subtractedFrom (bounds);
    // The box is widened by the margin and then clipped back to the label, so the backing never
    // spills outside it.
    const auto box = inner.withY (bounds.getY()).withHeight (bounds.getHeight()).expanded (margin, 0).getIntersection (bounds);
    fillTextBacking (g, box, label.getFont(), label.getText(), label.getJustificationType());
}

void fillValueBacking (juce::Graphics& g, const juce::Slider& slider)
{
    // Any Label child counts as the value box; its bounds are relative to the slider, so the
    // slider's position is passed as the origin.
    for (auto* child : slider.getChildren())
        if (auto* box = dynamic_cast<const juce::Label*> (child))
            fillLabelBacking (g, *box, slider.getPosition());
}
} // namespace zephrane
