/*
 * Builds the eight-band EQ panel: a response display over one EqBand slider per band, with the
 * level knob on the right. Two display callbacks share one Curve. curveKey snapshots the band
 * gains and the level and clears designed; magnitude then designs the private GraphicEq on its
 * first call and reuses it for every later frequency. curveKey must therefore run before magnitude
 * for each new curve. Refresh asks the display to update on every tick.
 */
#include "editor/PanelHost.h"

#include "core/Parameters.h"
#include "core/ZephraneProcessor.h"
#include "editor/EqBand.h"
#include "editor/Knob.h"
#include "editor/ResponseDisplay.h"
#include "rig/Filters.h"

#include <array>
#include <memory>
#include <vector>

// The eight-band EQ's panel: its total response over the band sliders and the level knob.
// The curve comes from a GraphicEq of the panel's own, never the block's.

namespace zephrane
{
namespace
{
// The order here is the band order passed to GraphicEq::setBands and must match bandCaptions one
// for one.
const std::array<const juce::String*, GraphicEq::numBands> bandIds {
    &ParamIDs::eq40, &ParamIDs::eq80, &ParamIDs::eq160, &ParamIDs::eq320,
    &ParamIDs::eq640, &ParamIDs::eq1k2, &ParamIDs::eq2k5, &ParamIDs::eq5k,
};
const std::array<const char*, GraphicEq::numBands> bandCaptions { "40", "80", "160", "320", "640", "1.2k", "2.5k", "5k" };
} // namespace

void PanelHost::buildEq (Kit& kit)
{
    auto& content = kit.content;
    auto* display = content.addOwned (std::make_unique<ResponseDisplay> (kit.accent, 14.0f, -14.0f, 25.0, 12000.0));

    std::vector<EqBand*> bands;
    for (size_t i = 0; i < bandIds.size(); ++i)
        bands.push_back (content.addOwned (std::make_unique<EqBand> (kit.tree, *bandIds[i], bandCaptions[i], kit.accent)));
    auto* level = kit.addKnob (ParamIDs::eqLevel, "Level");

    // The curve is drawn from the values its key was made of, and the bands are designed
    // once for a new curve, not at each of its points.
    struct Curve
    {
        float gains[GraphicEq::numBands] {};
        float level = 0.0f;
        bool designed = false;
        GraphicEq model;
    };
    // Held in a shared_ptr because both display lambdas need the same Curve.
    auto curve = std::make_shared<Curve>();
    // Prepared at a fixed 48 kHz, independent of the host's rate. The display's 12 kHz top stays
    // under that rate's 24 kHz Nyquist limit.
    curve->model.prepare (48000.0);

    display->curveKey = [this, curve]
    {
        juce::String key;
        for (size_t i = 0; i < bandIds.size(); ++i)
        {
            curve->gains[i] = rawValue (*bandIds[i]);
            // Values are rounded to two decimals, so the key changes only when a gain moves by
            // about 0.005 or more.
            key << juce::String (curve->gains[i], 2) << "|";
        }
        curve->level = rawValue (ParamIDs::eqLevel);
        // Clearing this forces magnitude to redesign the bands from the new snapshot.
        curve->designed = false;
        return key + juce::String (curve->level, 2);
    };

    display->magnitude = [curve] (double frequency)
    {
        auto& model = curve->model;
        if (! curve->designed)
        {
            model.setBands (curve->gains, curve->level);
            curve->designed = true;
        }

        return model.magnitudeAt (frequency);
    };

    auto* c = &content;
    content.layout = [c, display, bands, level] (juce::Rectangle<int> b)
    {
        const int w = b.getWidth(), h = b.getHeight();
        const int top = juce::jmin (h, 110);
        display->setBounds (0, 0, w, top);
        const int gap = juce::jmin (h - top, 12);
        const int y0 = top + gap, bandHeight = h - top - gap;
        const int knobArea = juce::jmin (w, 160);
        const int bandWidth = w - knobArea;
        // Integer division can leave a few pixels spare. Example: bandWidth 843 gives a cell of
        // 105 and 3 px left over at x 840.
        const int cell = bandWidth / (int) bands.size();

        int x = 0;
        for (auto* band : bands)
        {
            // The jmin keeps a band from running past bandWidth.
            const int width = juce::jmin (cell, bandWidth - x);
            band->setBounds (x + 8, y0, juce::jmax (0, width - 16), juce::jmax (0, bandHeight));
            x += width;
        }
        // A 150×160 level knob, centred in the right area beside the bands.
        level->setBounds (w - knobArea + (knobArea - 150) / 2, y0 + (bandHeight - 160) / 2, 150, 160);
        // A zero-height rectangle over the pixels left spare by the cell division, at half the
        // band height.
        c->extraArea = { (int) bands.size() * cell, y0 + bandHeight / 2, bandWidth - (int) bands.size() * cell, 0 };
    };

    content.refresh = [display] { display->updateCurve(); };
}
} // namespace zephrane
