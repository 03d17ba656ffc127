/*
 * Lays out and paints the signal-chain strip from the chain copy that refresh takes from the
 * processor. layoutTiles turns the copy's four lanes into Tile rectangles and node rectangles.
 * paint draws the wires, the empty-lane placeholders, the nodes and the tiles, reading power,
 * colours and subtitles from the parameter tree on every paint. tick compares every raw parameter
 * value, the capture name and the custom response against what it last saw, rebuilds the
 * shownDetails text only after such a change, and repaints when that text differs. The drag fields
 * (dragging, dragType, drop, dragCopy) are only read here, to draw the dragged tile and the drop
 * marker.
 */
#include "editor/ChainView.h"

#include "core/Parameters.h"
#include "core/ZephraneProcessor.h"
#include "editor/Palette.h"

#include <algorithm>
#include <cmath>
#include <limits>

// The strip's layout and drawing. Pointer handling, menus and edits: ChainEditing.cpp.

namespace zephrane
{
namespace
{
// Pixel sizes used by layoutTiles: margin, node diameter, gap between items, and the range the
// tile width is clamped to.
constexpr float margin = 14.0f;
constexpr float nodeSize = 26.0f;
constexpr float gap = 10.0f;
constexpr float minTileWidth = 46.0f;
constexpr float maxTileWidth = 112.0f;
constexpr float narrowTileWidth = 70.0f;   // below it titles take the small font

const char* const hintText = "Drag to reorder.  Click to edit.  Double-click to switch on or off.  Right-click for more.";

// Returns the fallback when the tree has no parameter with this id.
float rawValue (const ZephraneProcessor& p, const juce::String& id, float fallback = 0.0f)
{
    const auto* raw = p.apvts.getRawParameterValue (id);
    return raw != nullptr ? raw->load() : fallback;
}

juce::String valueText (const ZephraneProcessor& p, const juce::String& id)
{
    const auto* parameter = p.apvts.getParameter (id);
    return parameter != nullptr ? parameter->getCurrentValueAsText() : juce::String();
}

// The name of the choice the raw value rounds to, limited to the choices there are.
juce::String choiceName (const ZephraneProcessor& p, const juce::String& id)
{
    // The cast gives null for a parameter that is not a choice, so such ids produce an empty name,
    // like an unknown id.
    const auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (p.apvts.getParameter (id));
    if (choice == nullptr || choice->choices.isEmpty())
        return {};
    // Example: a raw value of 2.6 rounds to 3; with three choices it is clamped to index 2, and a
    // negative value is clamped to index 0.
    const int index = juce::jlimit (0, choice->choices.size() - 1, juce::roundToInt (rawValue (p, id)));
    return choice->choices[index];
}

juce::Colour wireColour() { return Palette::outline.brighter (0.25f); }

void drawDashedRoundedRect (juce::Graphics& g, juce::Rectangle<float> area, float corner)
{
    juce::Path outline;
    outline.addRoundedRectangle (area, corner);
    // Dash pattern of 4 px drawn, then 4 px skipped, stroked 1.2 px wide.
    const float dashes[] = { 4.0f, 4.0f };
    juce::Path dashed;
    juce::PathStrokeType (1.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createDashedStroke (dashed, outline, dashes, 2);
    g.fillPath (dashed);
}

// Inside the dashed outline; on a narrow box the words go on two lines rather than over it.
juce::Rectangle<int> placeholderArea (juce::Rectangle<float> box)
{
    // Inset 5 px horizontally and 4 px vertically, rounded to whole pixels for drawFittedText.
    return box.reduced (5.0f, 4.0f).toNearestInt();
}

juce::Rectangle<int> roundedBox (float x, float y, float w, float h)
{
    // Each of x, y, w and h is rounded on its own, so the right edge can be a pixel off from
    // rounding x + w.
    return { juce::roundToInt (x), juce::roundToInt (y), juce::roundToInt (w), juce::roundToInt (h) };
}
} // namespace

ChainView::ChainView (ZephraneProcessor& p) : processor (p)
{
    // Collects the atomic value of every ranged parameter once, so tick can poll them without
    // going through ids.
    for (auto* parameter : processor.apvts.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (auto* value = processor.apvts.getRawParameterValue (ranged->paramID))
                parameterValues.push_back (value);
    // NaN compares unequal to every value, so the first tick sees each parameter as changed.
    seenValues.assign (parameterValues.size(), std::numeric_limits<float>::quiet_NaN());

    addButton.setTooltip ("Add a block to the chain");
    addButton.onClick = [this] { showAddMenu(); };
    addAndMakeVisible (addButton);
    // The component has no width yet, so tileW clamps to minTileWidth here; resized lays the strip
    // out again at its real size.
    refresh();
}

ChainView::~ChainView() = default;

const BlockInfo& ChainView::infoOf (int blockType)
{
    // An out-of-range type is clamped to the nearest entry, e.g. -3 reads entry 0.
    return blockCatalogue[(size_t) juce::jlimit (0, numBlockTypes - 1, blockType)];
}

void ChainView::setSelected (int blockTypeOrSplit)
{
    // Only a block type in range or splitSelection is accepted. Unlike select, this never calls
    // onSelect and repaints only when the value changes.
    if (blockTypeOrSplit != splitSelection && (blockTypeOrSplit < 0 || blockTypeOrSplit >= numBlockTypes))
        return;
    if (selected != blockTypeOrSplit)
    {
        selected = blockTypeOrSplit;
        repaint();
    }
}

void ChainView::select (int blockTypeOrSplit)
{
    // No range check here, and onSelect always fires, even when the value did not change.
    selected = blockTypeOrSplit;
    repaint();
    if (onSelect)
        onSelect (blockTypeOrSplit);
}

void ChainView::refresh()
{
    // Order matters: the tiles are built from the new chain, and shownDetails walks those tiles,
    // so the layout must come before it.
    chain = processor.getChain();
    layoutTiles();
    lastDetails = shownDetails();
    repaint();
}

juce::String ChainView::shownDetails() const
{
    juce::String details;
    // A key for everything the strip draws from parameters: split flag, rounded blend (60 when
    // absent), amp model index, then each tile's power flag and subtitle, joined by '|'. The amp
    // model is included because the amp tile's colour depends on it.
    details << (int) (rawValue (processor, ParamIDs::splitOn) > 0.5f) << '|'
            << juce::roundToInt (rawValue (processor, ParamIDs::splitBlend, 60.0f)) << '|'
            << juce::roundToInt (rawValue (processor, ParamIDs::ampModel));
    for (const auto& tile : tiles)
        details << '|' << (int) isBlockOn (tile.blockType) << subtitleFor (tile.blockType);
    return details;
}

void ChainView::tick()
{
    // The details come from parameters, the capture's name and the user's impulse response:
    // they are put into words again only when one of those changed.
    bool changed = false;
    // Any raw value that moved, even one that no tile shows, marks a change; the text comparison
    // below then decides whether to repaint.
    for (size_t i = 0; i < parameterValues.size(); ++i)
    {
        const float value = parameterValues[i]->load();
        if (value != seenValues[i])
        {
            seenValues[i] = value;
            changed = true;
        }
    }
    // Only asked for while a tile shows them, as the tiles themselves do.
    const auto shows = [this] (int blockType)
    {
        return std::any_of (tiles.begin(), tiles.end(), [blockType] (const Tile& t) { return t.blockType == blockType; });
    };
    // The capture name is queried only while a tile shows that block; otherwise it stays nullopt,
    // so capture changes are ignored while the block is absent.
    auto capture = shows (BlockTypes::nam) ? processor.capture.getCurrentName() : std::nullopt;
    // Index 5 and above is the same threshold subtitleFor uses to show the user's own response
    // instead of a listed cabinet.
    const bool customCabinet = shows (BlockTypes::cab) && juce::roundToInt (rawValue (processor, ParamIDs::cabModel)) >= 5;
    const bool customIr = customCabinet && processor.hasCustomIr();
    auto customIrName = customIr ? processor.getCustomIrName() : juce::String();
    if (capture != seenCapture || customIr != seenCustomIr || customIrName != seenCustomIrName)
    {
        seenCapture = std::move (capture);
        seenCustomIr = customIr;
        seenCustomIrName = std::move (customIrName);
        changed = true;
    }
    // Nothing changed and a key exists: skip rebuilding the text, which calls subtitleFor for
    // every tile.
    if (! changed && ! lastDetails.isEmpty())
        return;

    auto details = shownDetails();
    // A change that leaves every displayed value the same, such as a value moving inside one
    // rounding step, causes no repaint.
    if (details != lastDetails)
    {
        lastDetails = std::move (details);
        repaint();
    }
}

void ChainView::resized()
{
    // Re-lays out the existing copy without taking a new one from the processor.
    layoutTiles();
}

bool ChainView::isBlockOn (int blockType) const
{
    // A missing power parameter reads 0, so that block counts as off.
    return rawValue (processor, blockPowerParamId (blockType)) > 0.5f;
}

void ChainView::appendLaneTiles (int lane, float x, float rowCentre)
{
    // Tiles go left to right, one step of tileW + gap apart. Each keeps its lane and index so that
    // hits map back to a chain position. tileW must already be set.
    for (int i = 0; i < chain.length[(size_t) lane]; ++i)
    {
        tiles.push_back ({ (int) chain.at (lane, i), lane, i,
                           { x, rowCentre - tileHeight / 2.0f, tileW, tileHeight } });
        x += tileW + gap;
    }
}

void ChainView::layoutTiles()
{
    tiles.clear();
    // With tileHeight 52: rowA = 26 + 42 = 68, and rowB = 68 + 52 + 14 = 134, leaving a 14 px gap
    // between the rows.
    rowA = tileHeight / 2.0f + 42.0f;
    rowB = rowA + tileHeight + 14.0f;

    const auto laneLength = [this] (int lane) { return juce::jlimit (0, maxLaneLength, (int) chain.length[(size_t) lane]); };
    const int nPre = laneLength (lanePre), nA = laneLength (laneA), nB = laneLength (laneB), nPost = laneLength (lanePost);
    // Lanes a and b share columns, so the wider one sets the span. It is at least 1, so an empty
    // split still keeps a box and n is never zero.
    const int span = juce::jmax (1, nA, nB);
    const int n = nPre + span + nPost;

    const float w = (float) getWidth();
    // Room left after the margins, four nodes and n + 3 gaps, shared among n tiles. Example: width
    // 1000, n = 7: (1000 − 28 − 104 − 100) / 7 ≈ 109.7, which is within 46..112.
    tileW = juce::jlimit (minTileWidth, maxTileWidth, (w - 2.0f * margin - 4.0f * nodeSize - (float) (n + 3) * gap) / (float) n);
    const float step = tileW + gap;

    inNode = { margin, rowA - nodeSize / 2.0f, nodeSize, nodeSize };
    appendLaneTiles (lanePre, inNode.getRight() + gap, rowA);

    // The split node follows the pre tiles: in node, gap, nPre steps.
    splitNode = { inNode.getRight() + gap + (float) nPre * step, rowA - nodeSize / 2.0f, nodeSize, nodeSize };
    const float laneX = splitNode.getX() + nodeSize + gap;
    appendLaneTiles (laneA, laneX, rowA);
    appendLaneTiles (laneB, laneX, rowB);

    // The lane box spans all shared columns minus the trailing gap. paint masks it and draws the
    // placeholder when its lane is empty.
    laneBoxA = { laneX, rowA - tileHeight / 2.0f, (float) span * step - gap, tileHeight };
    laneBoxB = laneBoxA.withY (rowB - tileHeight / 2.0f);

    // The merge node sits after the full span, whichever of lanes a and b is longer.
    mergeNode = { laneX + (float) span * step, rowA - nodeSize / 2.0f, nodeSize, nodeSize };
    const float postX = mergeNode.getRight() + gap;
    appendLaneTiles (lanePost, postX, rowA);
    outNode = { postX + (float) nPost * step, rowA - nodeSize / 2.0f, nodeSize, nodeSize };

    // With the widest tiles the strip is shorter than the component: centre it.
    const float slack = w - margin - outNode.getRight();
    if (slack > 1.0f)
    {
        const float shift = slack / 2.0f;
        for (auto* r : { &inNode, &outNode, &splitNode, &mergeNode, &laneBoxA, &laneBoxB })
            *r = r->translated (shift, 0.0f);
        for (auto& tile : tiles)
            tile.bounds = tile.bounds.translated (shift, 0.0f);
    }

    // Fixed 106 × 24 button, 14 px in from the right edge.
    addButton.setBounds (getWidth() - 120, 8, 106, 24);
}

const ChainView::Tile* ChainView::tileAt (juce::Point<float> position) const
{
    // Returns the first tile whose bounds contain the point; nullptr when the point is over a
    // node, a wire or empty space.
    for (const auto& tile : tiles)
        if (tile.bounds.contains (position))
            return &tile;
    return nullptr;
}

bool ChainView::hitSplitNode (juce::Point<float> position) const
{
    // Each node gets 6 px of extra hit area, and either node counts as the split.
    return splitNode.expanded (6.0f).contains (position) || mergeNode.expanded (6.0f).contains (position);
}

juce::String ChainView::subtitleFor (int blockType) const
{
    using namespace BlockTypes;
    const auto& p = processor;
    switch (blockType)
    {
        case gate:   return valueText (p, ParamIDs::gateThresh);
        case comp:   return choiceName (p, ParamIDs::compMode);
        case oct:    return "-1  -2  +1";
        case synth:  return choiceName (p, ParamIDs::synthWave);
        case env:    return choiceName (p, ParamIDs::envMode) + " PASS";
        case pitch:  return valueText (p, ParamIDs::pitchSemis);
        case grind:  return "Drive " + valueText (p, ParamIDs::grindDrive);
        case warm:   return "Drive " + valueText (p, ParamIDs::warmDrive);
        case fuzz:   return "Drive " + valueText (p, ParamIDs::fuzzDrive);
        case amp:    return choiceName (p, ParamIDs::ampModel);
        case BlockTypes::nam:   return processor.capture.getCurrentName().value_or ("No capture");
        case cab:
        {
            // Choices 5 and up show the loaded response's name, or "Custom IR" while none is
            // loaded.
            const int k = juce::roundToInt (rawValue (p, ParamIDs::cabModel));
            if (k >= 5)
                return processor.hasCustomIr() ? processor.getCustomIrName() : juce::String ("Custom IR");
            return choiceName (p, ParamIDs::cabModel);   // the choice range limits k below 0 to the first cabinet
        }
        case eq:     return "8-band";
        case chorus: return choiceName (p, ParamIDs::chorusMode);
        case delay:
            // With sync on (above 0.5) the note division is shown, otherwise the time.
            return rawValue (p, ParamIDs::delaySync) > 0.5f ? valueText (p, ParamIDs::delayDivision)
                                                             : valueText (p, ParamIDs::delayTime);
        case reverb: return choiceName (p, ParamIDs::reverbMode);
        default:     return {};
    }
}

void ChainView::drawNode (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& label,
                          juce::Colour colour, bool highlighted)
{
    g.setColour (highlighted ? Palette::outline.brighter (0.1f) : Palette::control);
    g.fillEllipse (area);
    g.setColour (colour);
    // The ring is inset 1 px so the 1.5 px stroke stays inside the filled circle.
    g.drawEllipse (area.reduced (1.0f), 1.5f);
    g.setFont (makeFont (8.5f, juce::Font::bold));
    g.drawText (label, area, juce::Justification::centred, true);
}

void ChainView::paintTile (juce::Graphics& g, const Tile& tile)
{
    const int t = tile.blockType;
    const auto b = tile.bounds;
    const float x = b.getX(), y = b.getY(), w = b.getWidth();
    const bool on = isBlockOn (t);
    const bool isSelected = t == selected;
    // The amp tile takes its colour from the chosen amp model; every other tile is coloured by its
    // block type.
    const auto c = t == BlockTypes::amp ? ampColour (juce::roundToInt (rawValue (processor, ParamIDs::ampModel)))
                                        : blockColour (t);

    // Precedence of the fill: selected, then hovered, then plain.
    g.setColour (isSelected ? Palette::outline.brighter (0.08f) : t == hover ? Palette::outline : Palette::control);
    g.fillRoundedRectangle (b, 8.0f);

    if (isSelected)
    {
        g.setColour (c.withAlpha ((juce::uint8) 217));
        g.drawRoundedRectangle (b.reduced (0.75f), 8.0f, 1.5f);
    }

    // Accent bar 8 px in from each side; its opacity shows power. jmax stops a negative width on
    // tiny tiles.
    g.setColour (c.withAlpha (on ? 0.95f : 0.25f));
    g.fillRoundedRectangle (x + 8.0f, y + 4.0f, juce::jmax (w - 16.0f, 0.0f), 4.0f, 2.0f);

    // An on block gets a 13 px translucent halo behind the 7 px dot in its colour; an off block
    // gets a dull dot without a halo.
    if (on)
    {
        g.setColour (c.withAlpha ((juce::uint8) 64));
        g.fillEllipse (x + w - 17.0f, y + 9.0f, 13.0f, 13.0f);
        g.setColour (c);
    }
    else
    {
        g.setColour (Palette::outline.brighter (0.2f));
    }
    g.fillEllipse (x + w - 14.0f, y + 12.0f, 7.0f, 7.0f);

    g.setColour (on ? Palette::text : Palette::textMuted);
    g.setFont (makeFont (w < narrowTileWidth ? 10.5f : 12.5f, juce::Font::bold).withExtraKerningFactor (0.06f));
    // Title and subtitle sit low enough that a title running up to the power dot on a
    // narrow tile passes under it instead of through it.
    g.drawFittedText (infoOf (t).title, roundedBox (x + 7.0f, y + 16.0f, juce::jmax (w - 14.0f, 0.0f), 18.0f),
                      juce::Justification::centredLeft, 1, 0.8f);

    // Subtitle colour: off tiles use faded muted text, selected on tiles the block colour, other
    // on tiles muted text.
    g.setColour (! on ? Palette::textMuted.withAlpha ((juce::uint8) 153) : isSelected ? c : Palette::textMuted);
    g.setFont (makeFont (10.0f, juce::Font::plain));
    g.drawFittedText (subtitleFor (t), roundedBox (x + 7.0f, y + 33.0f, juce::jmax (w - 14.0f, 0.0f), 14.0f),
                      juce::Justification::centredLeft, 1, 0.75f);
}

void ChainView::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    g.setColour (Palette::panel);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 10.0f);

    g.setColour (Palette::text);
    g.setFont (makeFont (13.0f, juce::Font::bold).withExtraKerningFactor (0.08f));
    g.drawText ("SIGNAL CHAIN", juce::Rectangle<float> (14.0f, 0.0f, 200.0f, 34.0f), juce::Justification::centredLeft, false);

    g.setColour (Palette::textMuted);
    g.setFont (makeFont (11.0f, juce::Font::plain));
    g.drawText (hintText, juce::Rectangle<float> (140.0f, 0.0f, juce::jmax (w - 280.0f, 0.0f), 34.0f),
                juce::Justification::centredLeft, true);

    const bool splitOn = rawValue (processor, ParamIDs::splitOn) > 0.5f;
    const float blend = rawValue (processor, ParamIDs::splitBlend, 60.0f);

    g.setColour (wireColour());
    // The main wire runs the whole of rowA; the tiles, nodes and lane masks painted afterwards
    // cover it.
    g.drawLine (inNode.getCentreX(), rowA, outNode.getCentreX(), rowA, 2.0f);

    {
        const float splitX = splitNode.getCentreX(), mergeX = mergeNode.getCentreX();
        juce::Path wire;
        // The lane-b path goes down from the split node, turns with 10 px rounded corners along
        // rowB, and climbs into the merge node.
        wire.startNewSubPath (splitX, rowA);
        wire.lineTo (splitX, rowB - 10.0f);
        wire.quadraticTo (splitX, rowB, splitX + 10.0f, rowB);
        wire.lineTo (mergeX - 10.0f, rowB);
        wire.quadraticTo (mergeX, rowB, mergeX, rowB - 10.0f);
        wire.lineTo (mergeX, rowA);
        // Solid violet while the split is on, a dashed outline stroke while it is off.
        if (splitOn)
        {
            g.setColour (Palette::violet.withAlpha ((juce::uint8) 140));
            g.strokePath (wire, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
        else
        {
            const float dashes[] = { 4.0f, 5.0f };
            juce::Path dashed;
            juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
                .createDashedStroke (dashed, wire, dashes, 2);
            g.setColour (Palette::outline);
            g.fillPath (dashed);
        }
    }

    // An empty lane's box is masked like lane b's, so the main wire does not strike through
    // its placeholder.
    if (chain.length[laneA] == 0)
    {
        // Panel-coloured fill hides the wire behind the lane box before the dashed outline and
        // label are drawn.
        g.setColour (Palette::panel);
        g.fillRoundedRectangle (laneBoxA.reduced (1.0f), 8.0f);
        g.setColour (Palette::textMuted.withAlpha ((juce::uint8) 128));
        drawDashedRoundedRect (g, laneBoxA.reduced (2.0f), 8.0f);
        g.setFont (makeFont (10.5f, juce::Font::bold));
        g.drawFittedText ("LANE A", placeholderArea (laneBoxA), juce::Justification::centred, 2, 1.0f);
    }

    if (chain.length[laneB] == 0)
    {
        g.setColour (Palette::panel);
        g.fillRoundedRectangle (laneBoxB.reduced (1.0f), 8.0f);
        // Lane b's outline follows the split: violet with "CLEAN" while on, muted with "SPLIT OFF"
        // while off.
        g.setColour ((splitOn ? Palette::violet : Palette::textMuted).withAlpha ((juce::uint8) 128));
        drawDashedRoundedRect (g, laneBoxB.reduced (2.0f), 8.0f);
        g.setFont (makeFont (10.5f, juce::Font::bold).withExtraKerningFactor (0.08f));
        g.drawFittedText (splitOn ? "CLEAN" : "SPLIT OFF", placeholderArea (laneBoxB), juce::Justification::centred, 2, 1.0f);
    }

    drawNode (g, inNode, "IN", Palette::textMuted, false);
    drawNode (g, outNode, "OUT", Palette::textMuted, false);
    const auto splitColour = splitOn ? Palette::violet : Palette::textMuted;
    const bool splitHighlighted = hoverSplit || selected == splitSelection;
    drawNode (g, splitNode, "A/B", splitColour, splitHighlighted);
    // The merge node shows the blend as a whole number, e.g. 59.6 shows "60".
    drawNode (g, mergeNode, juce::String (juce::roundToInt (blend)), splitColour, splitHighlighted);

    if (selected == splitSelection)
    {
        // Extra rings 3 px outside both nodes mark the split as the selection.
        g.setColour (Palette::violet.withAlpha ((juce::uint8) 204));
        g.drawEllipse (splitNode.expanded (3.0f), 1.2f);
        g.drawEllipse (mergeNode.expanded (3.0f), 1.2f);
    }

    const Tile* dragged = nullptr;
    for (const auto& tile : tiles)
    {
        // The dragged tile stays in its slot at 25 % opacity, and is remembered for the floating
        // copy.
        if (dragging && tile.blockType == dragType)
        {
            // A layer, not setOpacity: the tile sets its own colours, which would undo an opacity.
            dragged = &tile;
            g.beginTransparencyLayer (0.25f);
            paintTile (g, tile);
            g.endTransparencyLayer();
        }
        else
        {
            paintTile (g, tile);
        }
    }

    if (dragging)
    {
        // The insertion bar appears only while the pointer is over a valid drop place.
        if (drop.lane >= 0)
        {
            g.setColour (Palette::textBright);
            g.fillRoundedRectangle (drop.marker, 1.5f);
        }
        // The strip draws the floating tile itself only when no DragCopy is showing on the parent.
        // It places it at dragPos − grabOffset at 85 % opacity.
        if (dragged != nullptr && (dragCopy == nullptr || ! dragCopy->isOnParent()))
        {
            auto floating = *dragged;
            floating.bounds.setPosition (dragPos - grabOffset);
            g.beginTransparencyLayer (0.85f);
            paintTile (g, floating);
            g.endTransparencyLayer();
        }
    }
}
} // namespace zephrane
