#pragma once

#include "core/ChainLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ZephraneProcessor;

namespace zephrane
{
// The signal-chain strip: IN, the tiles of lane pre, the split node, lanes a (upper row)
// and b (lower row) side by side, the merge node, lane post and OUT, plus "+ ADD BLOCK".
// The player selects a block by clicking its tile, drags tiles between and within lanes (a
// drag released off the strip, or ended by Escape, changes nothing), switches blocks (and
// the split) by double-click and removes or moves them from a tile's right-click menu.
//
// The strip draws its own copy of the processor's chain, taken through the processor's
// locked getChain() by refresh(); the owner calls refresh() whenever the processor reports
// a changed chain. Every edit starts from a fresh locked copy and is committed with
// setChain. Parameter-driven details (power, subtitles, the split wire and blend) are read
// on every paint; the owner's timer calls tick(), which repaints when one of them changed.
//
// Message thread only.
class ChainView : public juce::Component,
                  public juce::SettableTooltipClient
{
public:
    // The selection value that names the split node (and shows the split's panel).
    static constexpr int splitSelection = -2;

    struct Tile
    {
        int blockType = 0;
        int lane = 0;                     // 0 pre, 1 a, 2 b, 3 post
        int index = 0;                    // position in its lane
        juce::Rectangle<float> bounds;
    };

    struct DropTarget
    {
        int lane = -1;                    // -1: nowhere
        int index = 0;                    // position in the lane counted without the dragged block
        juce::Rectangle<float> marker;    // the insertion bar
    };

    // Tile menu item ids.
    enum TileMenuItem
    {
        switchItem = 1,
        moveToLaneBItem = 2,
        moveToLaneAItem = 3,
        removeItem = 4
    };

    explicit ChainView (ZephraneProcessor&);
    ~ChainView() override;

    // ---- Selection: a block type 0..15, or splitSelection for the split node.
    // Called with the block the player picked (clicked, dropped, added, or chosen after a
    // removal); the main view shows that block's panel. Not called by setSelected.
    std::function<void (int)> onSelect;
    int getSelected() const noexcept { return selected; }
    // For the main view: shows a block (0..15) or the split as selected without calling
    // onSelect. Other values are ignored.
    void setSelected (int blockTypeOrSplit);

    // ---- Chain
    // Takes a fresh copy of the processor's chain, lays it out and repaints.
    void refresh();
    // Repaints when anything the strip shows of the parameters, the capture or the user's
    // cabinet response differs from the last tick.
    void tick();
    // Puts a block type that is not in the chain at its usual place, switches it on and
    // selects it. Nothing happens for a type already in the chain or outside 0..15.
    void addBlock (int blockType);
    void toggleBlock (int blockType);
    void showAddMenu();

    // Where a new block of this type goes in the layout; false (layout untouched) when the
    // type is already there or not a block type.
    static bool insertNewBlock (ChainLayout& layout, int blockType);
    // The block shown after the selected one was removed: the first block of pre, a, b,
    // post, else the split.
    static int selectionAfterRemoval (const ChainLayout& layout);

    // ---- Menus. The callbacks run asynchronously, possibly after the strip is gone or the
    // chain has changed underneath; they are static so they can be run on their own.
    juce::PopupMenu makeTileMenu (const Tile&) const;
    juce::PopupMenu makeAddMenu() const;
    // `openedAt` is the tile's place when the menu opened: moving and removing act only
    // while the block is still there.
    static void tileMenuChosen (juce::Component::SafePointer<ChainView> view, int blockType,
                                BlockPosition openedAt, int result);
    static void addMenuChosen (juce::Component::SafePointer<ChainView> view, int result);

    // ---- Geometry and drawing
    void layoutTiles();
    const Tile* tileAt (juce::Point<float> position) const;
    bool hitSplitNode (juce::Point<float> position) const;
    DropTarget dropTargetAt (juce::Point<float> position) const;
    juce::String subtitleFor (int blockType) const;
    bool isBlockOn (int blockType) const;
    float tileWidth() const noexcept { return tileW; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    ZephraneProcessor& processor;

    // Layout of the copy last taken by refresh (read by tests and the main view).
    ChainLayout chain;
    std::vector<Tile> tiles;
    juce::Rectangle<float> inNode, outNode, splitNode, mergeNode;
    juce::Rectangle<float> laneBoxA, laneBoxB;
    float rowA = 0.0f, rowB = 0.0f;
    const float tileHeight = 52.0f;

    // Pointer state.
    int hover = -1;                       // block type under the mouse
    bool hoverSplit = false;              // the mouse is over the split or merge node
    int dragType = -1;                    // block pressed with the left button
    bool dragging = false;                // ...and moved more than dragThreshold since
    bool dragCancelled = false;           // Escape ended this press's drag: its release does nothing
    juce::Point<float> downPos, dragPos, grabOffset;
    DropTarget drop;                      // lane -1 while the pointer is off the strip

    // Ends a drag without moving or selecting anything (Escape). The rest of the press,
    // up to its release, is ignored.
    void cancelDrag();

    juce::TextButton addButton { "+ ADD BLOCK" };

    static constexpr float dragThreshold = 5.0f;   // px the pointer moves before a press becomes a drag

private:
    // The copy of the dragged tile that follows the pointer. It sits on the strip's parent, so
    // that it stays in sight over the header and the panels (a strip without a parent draws
    // it itself), and it hears Escape through the window, whichever component has the
    // keyboard focus. It holds the keyboard focus itself while it is in sight, so that the
    // window has the keys during the drag even inside a host's window; once hidden or gone
    // it leaves them to the host again. It lives from the start of a drag to the release.
    class DragCopy final : public juce::Component,
                           private juce::KeyListener
    {
    public:
        explicit DragCopy (ChainView&);
        ~DragCopy() override;

        bool isOnParent() const { return getParentComponent() != nullptr; }
        void follow();
        void hide();
        void paint (juce::Graphics&) override;

    private:
        bool keyPressed (const juce::KeyPress&, juce::Component*) override;
        // Keys reach the copy first while it has the focus. Tab is kept here: it would move the
        // focus on into the editor (opening a value box, which then takes the Escape).
        bool keyPressed (const juce::KeyPress& key) override { return key.isKeyCode (juce::KeyPress::tabKey); }

        ChainView& strip;
        juce::Component::SafePointer<juce::Component> window;
        juce::Point<float> offset;        // strip coordinates of this component's origin
    };

    void startDrag();
    void endDrag();
    // The drop target for a pointer position, none when the pointer is off the strip.
    DropTarget dropTargetFor (juce::Point<float> position) const;
    const Tile* draggedTile() const;

    // The catalogue entry of a block type, limited to the types there are.
    static const BlockInfo& infoOf (int blockType);
    void select (int blockTypeOrSplit);
    void showTileMenu (const Tile&);
    void appendLaneTiles (int lane, float x, float rowCentre);
    void paintTile (juce::Graphics&, const Tile&);
    void drawNode (juce::Graphics&, juce::Rectangle<float> area, const juce::String& label,
                   juce::Colour colour, bool highlighted);
    void updateTooltip();
    juce::String shownDetails() const;

    std::unique_ptr<DragCopy> dragCopy;
    int selected = 9;                     // the amp: the panel shown first
    float tileW = 112.0f;
    juce::String lastDetails;
    // Every parameter's value, the capture's name and the user's impulse response as the last
    // tick saw them.
    std::vector<std::atomic<float>*> parameterValues;
    std::vector<float> seenValues;
    std::optional<juce::String> seenCapture;
    bool seenCustomIr = false;
    juce::String seenCustomIrName;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChainView)
};
} // namespace zephrane
