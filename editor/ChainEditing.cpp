/*
 * Turns the strip's mouse and key input into chain edits and parameter changes. A press records
 * the tile's type and grab point, and once the pointer passes a distance threshold the drag
 * starts. A DragCopy then floats over the parent and follows the pointer, dropTargetAt computes
 * the lane, index and marker, and the release commits the move. Menus run asynchronously through
 * SafePointer callbacks that recheck the chain before editing. Edits copy the chain with getChain,
 * change the copy and hand it back with setChain; block power and the split switch are flipped
 * through their parameters.
 */
#include "editor/ChainView.h"

#include "core/Parameters.h"
#include "core/ZephraneProcessor.h"
#include "editor/JuceShim.h"

// The strip's interactive half: hovering, selecting, dragging tiles, double-click power,
// the tile menu, the add menu and the placement of a new block. Every chain edit takes a
// fresh copy of the processor's chain under its lock and commits it with setChain.

namespace zephrane
{
namespace
{
const char* const splitTooltip = "The split: lane A and lane B run side by side and are blended back together. "
                                 "Click to set the blend, double-click to switch the split on or off.";

// Valid types run from 0 to numBlockTypes - 1.
bool isBlockType (int t) { return t >= 0 && t < numBlockTypes; }

void flipParameter (juce::RangedAudioParameter* parameter, bool isOn)
{
    if (parameter == nullptr)
        return;
    parameter->beginChangeGesture();
    // The new value is the opposite of isOn, so on goes to 0 and off goes to 1, inside one host
    // gesture.
    parameter->setValueNotifyingHost (isOn ? 0.0f : 1.0f);
    parameter->endChangeGesture();
}
} // namespace

//==============================================================================
// Pointer

void ChainView::updateTooltip()
{
    // A hovered block's title and description take priority over the split node.
    if (hover >= 0)
        setTooltip (juce::String (infoOf (hover).title) + ": " + infoOf (hover).description);
    else if (hoverSplit)
        setTooltip (splitTooltip);
    else
        setTooltip ({});
}

void ChainView::mouseMove (const juce::MouseEvent& e)
{
    const auto* tile = tileAt (e.position);
    // Hover holds the block type rather than the tile's index, or -1 when no tile is under the
    // pointer.
    const int t = tile != nullptr ? tile->blockType : -1;
    const bool n = hitSplitNode (e.position);
    // The tooltip and the repaint change only when the hovered thing changes, not on every move.
    if (t != hover || n != hoverSplit)
    {
        hover = t;
        hoverSplit = n;
        updateTooltip();
        repaint();
    }
    setMouseCursor (t >= 0 || n ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void ChainView::mouseExit (const juce::MouseEvent&)
{
    hover = -1;
    hoverSplit = false;
    updateTooltip();
    repaint();
}

void ChainView::mouseDown (const juce::MouseEvent& e)
{
    // Each press clears whatever the last gesture left, including a cancelled drag.
    dragging = false;
    dragCancelled = false;
    dragType = -1;
    dragCopy.reset();

    const auto* tile = tileAt (e.position);
    if (tile == nullptr)
        return;

    // A right-click opens the menu and leaves dragType at -1, so the drag that follows does
    // nothing with the tile.
    if (e.mods.isRightButtonDown())
    {
        showTileMenu (*tile);
        return;
    }

    dragType = tile->blockType;
    downPos = e.position;
    // grabOffset keeps the pointer at the same spot on the tile while the copy follows it.
    grabOffset = e.position - tile->bounds.getTopLeft();
    dragPos = e.position;
}

void ChainView::mouseDrag (const juce::MouseEvent& e)
{
    // Drags that began off a tile are ignored.
    if (dragType < 0)
        return;

    dragPos = e.position;
    // The drag begins only once the pointer is more than dragThreshold from the press, so a plain
    // click still selects.
    if (! dragging && downPos.getDistanceFrom (e.position) > dragThreshold)
        startDrag();

    if (dragging)
    {
        drop = dropTargetFor (e.position);
        if (dragCopy != nullptr)
            dragCopy->follow();
        repaint();
    }
}

void ChainView::mouseUp (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;

    // After Escape the release only consumes the flag; nothing moves and nothing is selected.
    if (dragCancelled)
    {
        dragCancelled = false;
    }
    else if (dragging && dragType >= 0)
    {
        // Released off the strip (over the header or the panels) the drag is called off.
        drop = dropTargetFor (e.position);
        // Outside the strip, dropTargetFor returns a default target; only a target with a lane
        // moves and selects the block.
        if (drop.lane >= 0)
        {
            auto copy = processor.getChain();
            // A state restored during the drag may have taken the block out: dropping it must
            // not bring it back.
            if (findBlock (copy, dragType).lane >= 0)
            {
                moveBlock (copy, dragType, drop.lane, drop.index);
                processor.setChain (copy);
            }
            select (dragType);
        }
    }
    else if (dragType >= 0)
    {
        // A press and release on a tile without passing the threshold is a click, and it selects
        // the block.
        select (dragType);
    }
    else if (hitSplitNode (e.position))
    {
        select (splitSelection);
    }

    // Every branch except the right button's ends the drag and refreshes the strip.
    endDrag();
    refresh();
}

void ChainView::startDrag()
{
    dragging = true;
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    dragCopy = std::make_unique<DragCopy> (*this);
}

void ChainView::endDrag()
{
    dragging = false;
    dragType = -1;
    drop = {};
    dragCopy.reset();
    setMouseCursor (juce::MouseCursor());
}

void ChainView::cancelDrag()
{
    if (! dragging)
        return;
    dragging = false;
    dragType = -1;
    drop = {};
    // The flag turns the coming release into a no-op, and dragType -1 already stops mouseDrag.
    dragCancelled = true;
    // The copy goes at the release: it may be the one reporting the key right now.
    if (dragCopy != nullptr)
        dragCopy->hide();
    setMouseCursor (juce::MouseCursor());
    repaint();
}

const ChainView::Tile* ChainView::draggedTile() const
{
    // Looked up by type on each call; returns null when no tile has that type.
    for (const auto& tile : tiles)
        if (tile.blockType == dragType)
            return &tile;
    return nullptr;
}

ChainView::DropTarget ChainView::dropTargetFor (juce::Point<float> position) const
{
    // Outside the strip a default target is returned instead of the nearest lane.
    return getLocalBounds().toFloat().contains (position) ? dropTargetAt (position) : DropTarget {};
}

//==============================================================================
// The dragged copy

ChainView::DragCopy::DragCopy (ChainView& s) : strip (s)
{
    // The copy never takes mouse events, so the pointer stays with the strip underneath.
    setInterceptsMouseClicks (false, false);
    if (auto* parent = strip.getParentComponent())
    {
        // Added to the strip's parent so it can be drawn beyond the strip's own bounds.
        parent->addChildComponent (this);
        follow();
        setVisible (true);
        toFront (false);
        // A window inside a host's has the keys only while one of its components has the
        // focus, and the press that started the drag took none: Escape would go to the host.
        setWantsKeyboardFocus (true);
        if (isShowing())
            grabKeyboardFocus();
    }
    // The key listener on the top-level component lets keyPressed see Escape, and the destructor
    // removes it.
    window = strip.getTopLevelComponent();
    window->addKeyListener (this);
}

ChainView::DragCopy::~DragCopy()
{
    // Given back before the removal, which would offer the focus to the other components.
    giveAwayKeyboardFocus();
    if (window != nullptr)
        window->removeKeyListener (this);
}

void ChainView::DragCopy::hide()
{
    // Hidden with the focus, the copy would offer it to the other components; the keys go
    // straight back to the host instead.
    giveAwayKeyboardFocus();
    setVisible (false);
}

void ChainView::DragCopy::follow()
{
    const auto* tile = strip.draggedTile();
    auto* parent = getParentComponent();
    if (tile == nullptr || parent == nullptr)
        return;
    const auto area = tile->bounds.withPosition (strip.dragPos - strip.grabOffset);
    const auto box = area.getSmallestIntegerContainer();
    // offset is the box's origin in strip coordinates; paint subtracts it to place the tile at its
    // fractional position inside the integer box.
    offset = box.getPosition().toFloat();
    // Converted from strip to parent coordinates, because the copy is a child of the parent.
    setBounds (parent->getLocalArea (&strip, box));
}

void ChainView::DragCopy::paint (juce::Graphics& g)
{
    const auto* tile = strip.draggedTile();
    if (tile == nullptr)
        return;
    auto floating = *tile;
    floating.bounds.setPosition (strip.dragPos - strip.grabOffset - offset);
    // Drawn at 85% opacity over whatever lies beneath.
    g.beginTransparencyLayer (0.85f);
    strip.paintTile (g, floating);
    g.endTransparencyLayer();
}

bool ChainView::DragCopy::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // Other keys, and Escape when no drag is running, go on to the other listeners.
    if (! key.isKeyCode (juce::KeyPress::escapeKey) || ! strip.dragging)
        return false;
    strip.cancelDrag();
    return true;
}

void ChainView::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (const auto* tile = tileAt (e.position))
    {
        toggleBlock (tile->blockType);
    }
    else if (hitSplitNode (e.position))
    {
        auto* split = processor.apvts.getParameter (ParamIDs::splitOn);
        // The split parameter reads as on above 0.5, and flipParameter writes the opposite.
        flipParameter (split, split != nullptr && split->getValue() > 0.5f);
        repaint();
    }
}

void ChainView::toggleBlock (int blockType)
{
    // The parameter id helper limits the type to the catalogue; a non-block must not flip the reverb.
    if (isBlockType (blockType))
        flipParameter (processor.apvts.getParameter (blockPowerParamId (blockType)), isBlockOn (blockType));
    repaint();
}

ChainView::DropTarget ChainView::dropTargetAt (juce::Point<float> position) const
{
    DropTarget target;
    // Left of the split node is the pre lane and right of the merge node is the post lane; between
    // them, the midpoint of the two rows divides lane A from lane B.
    if (position.x < splitNode.getCentreX())
        target.lane = lanePre;
    else if (position.x <= mergeNode.getCentreX())
        target.lane = position.y > (rowA + rowB) / 2.0f ? laneB : laneA;
    else
        target.lane = lanePost;
    const float rowY = target.lane == laneB ? rowB : rowA;

    std::vector<const Tile*> candidates;
    for (const auto& tile : tiles)
        if (tile.lane == target.lane && tile.blockType != dragType)
            candidates.push_back (&tile);

    target.index = 0;
    // The index counts the lane's other tiles whose centres lie left of the pointer: with centres
    // at 100, 180 and 260 and the pointer at x = 200, it is 2.
    for (const auto* tile : candidates)
        if (tile->bounds.getCentreX() < position.x)
            ++target.index;

    float markerX;
    // The marker sits 5 pixels after the tile before the slot, or 5 pixels before the first tile.
    // An empty lane uses the in node, the merge node, or lane A's box, which serves lane B as
    // well.
    if (! candidates.empty())
        markerX = target.index > 0 ? candidates[(size_t) target.index - 1]->bounds.getRight() + 5.0f
                                   : candidates.front()->bounds.getX() - 5.0f;
    else if (target.lane == lanePre)
        markerX = inNode.getRight() + 5.0f;
    else if (target.lane == lanePost)
        markerX = mergeNode.getRight() + 5.0f;
    else
        markerX = laneBoxA.getX() - 3.0f;

    // The marker is 3 pixels wide, centred on markerX, and 8 pixels taller than a tile.
    target.marker = { markerX - 1.5f, rowY - tileHeight / 2.0f - 4.0f, 3.0f, tileHeight + 8.0f };
    return target;
}

//==============================================================================
// Tile menu

juce::PopupMenu ChainView::makeTileMenu (const Tile& tile) const
{
    juce::PopupMenu menu;
    menu.addSectionHeader (infoOf (tile.blockType).title);
    menu.addItem (switchItem, isBlockOn (tile.blockType) ? "Switch off" : "Switch on");
    // Lane moves are offered only for the two parallel lanes.
    if (tile.lane == laneA)
        menu.addItem (moveToLaneBItem, "Move to lane B");
    if (tile.lane == laneB)
        menu.addItem (moveToLaneAItem, "Move to lane A");
    menu.addSeparator();
    menu.addItem (removeItem, "Remove from chain");
    return menu;
}

void ChainView::showTileMenu (const Tile& tile)
{
    auto menu = makeTileMenu (tile);
    shim::useLookOf (menu, *this);
    // The menu is asynchronous, so the callback gets a SafePointer and the block's type and
    // position at opening rather than the Tile reference.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition(),
                        [view = SafePointer<ChainView> (this), type = tile.blockType,
                         openedAt = BlockPosition { tile.lane, tile.index }] (int result)
                        {
                            tileMenuChosen (view, type, openedAt, result);
                        });
}

void ChainView::tileMenuChosen (SafePointer<ChainView> view, int blockType, BlockPosition openedAt, int result)
{
    // Closing the editor dismisses open menus and runs this later, after the strip is gone.
    if (view == nullptr)
        return;
    auto& strip = *view;

    if (result == switchItem)
    {
        // Switching acts on the type alone, with no check of where the block is.
        strip.toggleBlock (blockType);
    }
    else if (result == moveToLaneBItem || result == moveToLaneAItem || result == removeItem)
    {
        auto copy = strip.processor.getChain();
        const auto now = findBlock (copy, blockType);
        // The chain may have changed while the menu was open (a state restore): act only on
        // the block the menu was opened for, where it was.
        const bool stillThere = now.lane == openedAt.lane && now.position == openedAt.position;

        if (stillThere && result == removeItem)
        {
            // The owner may move the selection as the chain changes; the removal's choice stands.
            const bool wasSelected = strip.selected == blockType;
            removeBlock (copy, blockType);
            strip.processor.setChain (copy);
            if (wasSelected)
                strip.select (selectionAfterRemoval (copy));
        }
        else if (stillThere && (result == moveToLaneBItem ? now.lane == laneA : now.lane == laneB))
        {
            // A move also needs the block to still be in the lane the item moves from, and it then
            // goes to the end of the other lane.
            const int lane = result == moveToLaneBItem ? laneB : laneA;
            moveBlock (copy, blockType, lane, copy.length[(size_t) lane]);
            strip.processor.setChain (copy);
        }
    }

    strip.refresh();
}

int ChainView::selectionAfterRemoval (const ChainLayout& layout)
{
    // Returns the first block of the first non-empty lane in chain order, or the split when the
    // chain has no blocks.
    for (const int lane : { lanePre, laneA, laneB, lanePost })
        if (layout.length[(size_t) lane] > 0)
            return layout.at (lane, 0);
    return splitSelection;
}

//==============================================================================
// Add menu and placement

juce::PopupMenu ChainView::makeAddMenu() const
{
    const auto current = processor.getChain();
    juce::PopupMenu menu;
    juce::String lastHeader;
    for (int t = 0; t < numBlockTypes; ++t)
    {
        // Only blocks not yet in the chain are offered.
        if (findBlock (current, t).lane >= 0)
            continue;
        const auto& info = blockCatalogue[(size_t) t];
        // A header is added whenever the category changes, so each run of one category in
        // catalogue order gets one heading.
        if (lastHeader != info.category)
        {
            lastHeader = info.category;
            menu.addSectionHeader (lastHeader);
        }
        // Item ids are type + 1, so a dismissed menu's result of 0 is never a block; addMenuChosen
        // subtracts the 1 again.
        menu.addItem (t + 1, juce::String (info.title) + "   " + info.description);
    }
    if (menu.getNumItems() == 0)
        menu.addItem (-1, "Every block is already in the chain", false);
    return menu;
}

void ChainView::showAddMenu()
{
    auto menu = makeAddMenu();
    shim::useLookOf (menu, *this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&addButton),
                        [view = SafePointer<ChainView> (this)] (int result) { addMenuChosen (view, result); });
}

void ChainView::addMenuChosen (SafePointer<ChainView> view, int result)
{
    if (view == nullptr)
        return;
    if (result > 0)
        view->addBlock (result - 1);
}

bool ChainView::insertNewBlock (ChainLayout& layout, int t)
{
    using namespace BlockTypes;
    // Unknown types and blocks already in the chain are refused, and the layout is left unchanged.
    if (! isBlockType (t) || findBlock (layout, t).lane >= 0)
        return false;

    const auto ampAt = findBlock (layout, amp);
    const auto namAt = findBlock (layout, BlockTypes::nam);
    const auto cabAt = findBlock (layout, cab);
    const juce::String category = blockCatalogue[(size_t) t].category;
    const auto lengthOf = [&layout] (int lane) { return (int) layout.length[(size_t) lane]; };

    BlockPosition at;
    // Placement by kind: the gate opens the pre lane, and dynamics and synth blocks join its end.
    // Drives take the amp's or capture's place in lane A, or join that lane's end. Amp and capture
    // take the cabinet's place, and the cabinet follows the amp or capture. The EQ follows a
    // cabinet in the post lane, and the rest close the post lane, whose start is the fallback.
    if (t == gate)
        at = { lanePre, 0 };
    else if (category == "Dynamics" || category == "Synth & Filter")
        at = { lanePre, lengthOf (lanePre) };
    else if (category == "Drive")
        at = ampAt.lane == laneA ? ampAt : namAt.lane == laneA ? namAt : BlockPosition { laneA, lengthOf (laneA) };
    else if (t == amp || t == BlockTypes::nam)
        at = cabAt.lane >= 0 ? cabAt : BlockPosition { lanePost, 0 };
    else if (t == cab)
        at = ampAt.lane >= 0   ? BlockPosition { ampAt.lane, ampAt.position + 1 }
           : namAt.lane >= 0   ? BlockPosition { namAt.lane, namAt.position + 1 }
                               : BlockPosition { lanePost, 0 };
    else if (t == eq)
        at = cabAt.lane == lanePost ? BlockPosition { lanePost, cabAt.position + 1 } : BlockPosition { lanePost, 0 };
    else
        at = { lanePost, lengthOf (lanePost) };

    // For example, with the amp at position 2 of lane A, a new drive is moved to position 2 of
    // lane A.
    moveBlock (layout, t, at.lane, at.position);
    return true;
}

void ChainView::addBlock (int blockType)
{
    auto copy = processor.getChain();
    if (! insertNewBlock (copy, blockType))
        return;
    processor.setChain (copy);

    // A new block is heard at once, whatever its switch said before.
    if (auto* power = processor.apvts.getParameter (blockPowerParamId (blockType)))
        power->setValueNotifyingHost (1.0f);

    select (blockType);
    refresh();
}
} // namespace zephrane
