// The chain strip's layout and drawing: tile widths by the number of tile places, node
// positions, lane boxes, subtitles, tile colours by pixel, and the screenshots.

#include "ChainTestUtil.h"
#include "ParameterTreeHost.h"
#include "RepaintRecorder.h"

#include "core/Parameters.h"
#include "editor/Palette.h"

#include <juce_audio_formats/juce_audio_formats.h>

using namespace zephrane;
using vorn::test::near;
using vorn::test::renderOver;
using vorn::test::setParameter;
using vorn::test::StripRig;

namespace
{
// A short impulse response in a temporary WAV file.
juce::File writeImpulse()
{
    auto file = juce::File::createTempFile (".wav");
    juce::WavAudioFormat wav;
    // The writer is held by a unique_ptr and destroyed when the function returns, which finishes
    // the WAV file before any caller loads it. If no writer is made, the empty temporary file is
    // still returned.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 1, 24, {}, 0));
    if (writer != nullptr)
    {
        // One channel of 256 samples at 48 kHz and 24 bits: cleared first, then a single 0.8
        // sample at index 0, so the response is one impulse followed by silence.
        juce::AudioBuffer<float> impulse (1, 256);
        impulse.clear();
        impulse.setSample (0, 0, 0.8f);
        writer->writeFromAudioSampleBuffer (impulse, 0, 256);
    }
    return file;
}

// Six pre blocks, one in lane a, an empty lane b and nine post blocks make 16 tiles and 16 tile
// places, the case where tiles shrink to 51.625 px.
const char* const sixteenBlocks = "pre=gate,comp,oct,synth,env,pitch;a=grind;b=;post=warm,fuzz,amp,nam,cab,eq,chorus,delay,reverb";
// Two pre, three in each lane and four post make twelve tiles but only nine tile places, because
// lanes side by side take the longer lane's length.
const char* const splitRig = "pre=gate,comp;a=grind,warm,amp;b=oct,fuzz,nam;post=cab,eq,chorus,delay";

// Reads the image pixel nearest to a floating-point point, rounding each coordinate.
juce::Colour pixel (const juce::Image& image, juce::Point<float> p)
{
    return image.getPixelAt (juce::roundToInt (p.x), juce::roundToInt (p.y));
}

// Points of a tile that only the body, the colour bar and the power dot cover.
juce::Point<float> bodyPoint (const juce::Rectangle<float>& b) { return { b.getCentreX(), b.getBottom() - 4.0f }; }
juce::Point<float> barPoint (const juce::Rectangle<float>& b) { return { b.getCentreX(), b.getY() + 6.0f }; }
juce::Point<float> dotPoint (const juce::Rectangle<float>& b) { return { b.getRight() - 10.5f, b.getY() + 15.5f }; }

// Antialiased thin lines never reach their full colour: tell them by their tint.
bool violetish (juce::Colour c) { return c.getBlue() - c.getGreen() > 20; }
// A pixel counts as muted when it differs from the panel colour by more than a tolerance of 12 and
// is nearly grey, with blue and green less than 16 apart. Violetish needs blue more than 20 above
// green.
bool mutedish (juce::Colour c) { return ! near (c, Palette::panel, 12) && std::abs (c.getBlue() - c.getGreen()) < 16; }
} // namespace

TEST (ChainView, TileWidthFollowsTheNumberOfTilePlaces)
{
    struct Case
    {
        const char* chain;
        int places;
        float width;
    };
    // Up to eight places the width stays at 112 px. From nine to seventeen places the expected
    // widths follow (986 - 10 × places) / places: 13 places give 856 / 13 ≈ 65.85, and 17 places
    // give 816 / 17 = 48. An empty chain still takes one place.
    const Case cases[] = {
        { "pre=;a=;b=;post=", 1, 112.0f },
        { "pre=gate,comp;a=grind;b=;post=amp,cab,eq,chorus,delay", 8, 112.0f },
        { defaultChainSpec, 9, 896.0f / 9.0f },                                                   // 99.56
        { "pre=gate,comp,oct,synth;a=grind;b=;post=amp,cab,eq,chorus,delay,reverb,env", 12, 866.0f / 12.0f },   // 72.17
        { "pre=gate,comp,oct,synth,pitch;a=grind;b=;post=amp,cab,eq,chorus,delay,reverb,env", 13, 856.0f / 13.0f }, // 65.85
        { sixteenBlocks, 16, 51.625f },
        { "pre=gate,comp,oct,synth,env,pitch;a=;b=;post=grind,warm,fuzz,amp,nam,cab,eq,chorus,delay,reverb", 17, 48.0f },
        { "pre=gate;a=grind,warm,fuzz;b=oct;post=amp", 5, 112.0f },                                // the longer lane counts
    };

    // One rig is reused and setChain replaces its chain, so each case is laid out on a strip that
    // held the previous case's chain.
    StripRig rig;
    for (const auto& c : cases)
    {
        // Every failure in this iteration carries the chain spec, so a wrong width or an overlap
        // names its case.
        SCOPED_TRACE (c.chain);
        rig.setChain (c.chain);
        auto& strip = *rig.strip;
        EXPECT_NEAR (strip.tileWidth(), c.width, 1e-3f);

        // The tile count is the sum of all lane lengths, so both parallel lanes count here,
        // although only the longer one counts for places.
        const auto layout = parseChainSpec (c.chain);
        int blocks = 0;
        for (int lane = 0; lane < numLanes; ++lane)
            blocks += layout.length[(size_t) lane];
        ASSERT_EQ ((int) strip.tiles.size(), blocks);

        // Lane order, positions in lane order, no overlaps, all on the strip.
        for (size_t i = 0; i < strip.tiles.size(); ++i)
        {
            const auto& t = strip.tiles[i];
            // Each tile's block type must be the one the parsed layout holds at that tile's lane
            // and index.
            EXPECT_EQ ((int) layout.at (t.lane, t.index), t.blockType);
            EXPECT_GE (t.bounds.getX(), strip.inNode.getRight());
            EXPECT_LE (t.bounds.getRight(), strip.outNode.getX());
            // Each tile is compared only with the tiles after it, so each pair is checked once.
            for (size_t j = i + 1; j < strip.tiles.size(); ++j)
                EXPECT_FALSE (t.bounds.intersects (strip.tiles[j].bounds)) << t.blockType << " and " << strip.tiles[j].blockType;
        }

        // Below the widest tiles the strip fills the width exactly; with them it is centred.
        EXPECT_NEAR (strip.inNode.getX() - 14.0f, (float) vorn::test::stripWidth - 14.0f - strip.outNode.getRight(), 1e-3f);
        EXPECT_EQ (strip.laneBoxA.getWidth(), strip.laneBoxB.getWidth());
    }
}

TEST (ChainView, DefaultChainNodesAndLanes)
{
    StripRig rig;
    auto& strip = *rig.strip;
    EXPECT_EQ (rig.chain(), juce::String (defaultChainSpec));

    // Row A is the centre line of the main chain and row B that of lane b. The input node is a 26
    // px square centred on row A: 55 + 13 = 68.
    EXPECT_EQ (strip.rowA, 68.0f);
    EXPECT_EQ (strip.rowB, 134.0f);
    EXPECT_EQ (strip.inNode, juce::Rectangle<float> (14.0f, 55.0f, 26.0f, 26.0f));
    // With a tile width of 896 / 9 ≈ 99.56 and 10 px gaps, the split node starts at 40 + 10 +
    // 99.56 + 10 + 99.56 + 10 = 269.11, after the input node and the two pre tiles. The lane box
    // and grind follow 26 + 10 later, at 305.11.
    EXPECT_NEAR (strip.splitNode.getX(), 269.11f, 0.01f);
    EXPECT_NEAR (strip.laneBoxA.getX(), 305.11f, 0.01f);
    EXPECT_NEAR (rig.tile (BlockTypes::grind).bounds.getX(), 305.11f, 0.01f);
    // The merge node follows one lane place later, at 305.11 + 99.56 + 10 = 414.67, and amp
    // follows one node later, at 450.67. The six post tiles and their gaps then end 10 px before
    // the output node at 1108.
    EXPECT_NEAR (strip.mergeNode.getX(), 414.67f, 0.01f);
    EXPECT_NEAR (rig.tile (BlockTypes::amp).bounds.getX(), 450.67f, 0.01f);
    EXPECT_NEAR (strip.outNode.getX(), 1108.0f, 1e-3f);
    EXPECT_NEAR (strip.outNode.getRight(), 1134.0f, 1e-3f);
    EXPECT_NEAR (strip.laneBoxB.getY(), 108.0f, 1e-3f);
    EXPECT_EQ (strip.laneBoxB.getWidth(), strip.tileWidth());
    // The add button's right edge, 1028 + 106 = 1134, lines up with the output node's right edge.
    EXPECT_EQ (strip.addButton.getBounds(), juce::Rectangle<int> (1028, 8, 106, 24));
    EXPECT_EQ (strip.getSelected(), BlockTypes::amp);

    // Lanes of different lengths share the longer one's width; the shorter starts at the left.
    rig.setChain ("pre=;a=grind;b=fuzz,warm,oct;post=");
    // Three tiles and two 10 px gaps: the box fits lane b's three blocks, and lane a's single
    // grind tile sits at the box's left edge.
    EXPECT_NEAR (strip.laneBoxA.getWidth(), 3.0f * strip.tileWidth() + 20.0f, 1e-3f);
    EXPECT_EQ (rig.tile (BlockTypes::grind).bounds.getX(), strip.laneBoxA.getX());
    EXPECT_EQ (rig.tile (BlockTypes::fuzz).bounds.getX(), strip.laneBoxB.getX());
    EXPECT_EQ (rig.tile (BlockTypes::fuzz).bounds.getCentreY(), strip.rowB);
}

TEST (ChainView, SubtitleOfEveryBlockType)
{
    StripRig rig;
    auto& p = rig.processor;
    // Reads the subtitle straight from the strip with no tick in between, so each case sees the
    // parameters set just before it.
    const auto subtitle = [&] (int t) { return rig.strip->subtitleFor (t); };

    struct Case
    {
        int type;
        std::vector<std::pair<juce::String, float>> settings;
        juce::String expected;
    };
    // Settings are never reset between cases, so each case's parameters stay in force for all
    // later cases. Types 16 and -1 lie outside the block types and give an empty subtitle.
    const Case cases[] = {
        { BlockTypes::gate, { { ParamIDs::gateThresh, -48.0f } }, "-48.0 dB" },
        { BlockTypes::comp, { { ParamIDs::compMode, 2.0f } }, "FET" },
        { BlockTypes::oct, {}, "-1  -2  +1" },
        { BlockTypes::synth, { { ParamIDs::synthWave, 1.0f } }, "SQUARE" },
        { BlockTypes::env, { { ParamIDs::envMode, 0.0f } }, "LOW PASS" },
        { BlockTypes::env, { { ParamIDs::envMode, 2.0f } }, "HIGH PASS" },
        { BlockTypes::pitch, { { ParamIDs::pitchSemis, -12.0f } }, "-1 oct" },
        { BlockTypes::grind, { { ParamIDs::grindDrive, 7.0f } }, "Drive 7.0" },
        { BlockTypes::warm, { { ParamIDs::warmDrive, 3.5f } }, "Drive 3.5" },
        { BlockTypes::fuzz, { { ParamIDs::fuzzDrive, 10.0f } }, "Drive 10.0" },
        { BlockTypes::amp, { { ParamIDs::ampModel, 4.0f } }, "ZELM" },
        { BlockTypes::nam, {}, "No capture" },
        { BlockTypes::cab, { { ParamIDs::cabModel, 2.0f } }, "1x15 Vintage" },
        { BlockTypes::cab, { { ParamIDs::cabModel, 5.0f } }, "Custom IR" },   // no response loaded
        { BlockTypes::eq, {}, "8-band" },
        { BlockTypes::chorus, { { ParamIDs::chorusMode, 1.0f } }, "FLANGER" },
        { BlockTypes::delay, { { ParamIDs::delaySync, 0.0f }, { ParamIDs::delayTime, 420.0f } }, "420 ms" },
        { BlockTypes::delay, { { ParamIDs::delaySync, 1.0f }, { ParamIDs::delayDivision, 3.0f } }, "1/4 T" },
        { BlockTypes::reverb, { { ParamIDs::reverbMode, 3.0f } }, "SHIMMER" },
        { 16, {}, "" },
        { -1, {}, "" },
    };
    for (const auto& c : cases)
    {
        for (const auto& [id, value] : c.settings)
            setParameter (p, id, value);
        EXPECT_EQ (subtitle (c.type), c.expected) << "block " << c.type;
    }

    // A loaded response names the custom cabinet.
    const auto file = writeImpulse();
    ASSERT_TRUE (p.loadCustomIr (file));
    EXPECT_EQ (subtitle (BlockTypes::cab), file.getFileNameWithoutExtension());
    file.deleteFile();
}

// A tick repaints the strip only when something it shows changed: a tile's subtitle, a block
// switched on or off, the user's impulse response named on the cabinet's tile. A parameter it
// does not show, or nothing at all, repaints nothing.
TEST (ChainView, TicksRepaintOnlyWhenWhatTheStripShowsChanged)
{
    StripRig rig;
    auto& strip = *rig.strip;
    auto& p = rig.processor;
    // The strip is made visible because repaint calls on a hidden component do nothing, which
    // would leave the recorder empty whatever the tick did.
    strip.setVisible (true);
    // The strip takes ownership of the image passed to setCachedComponentImage, so the recorder is
    // not deleted here. Its region is where each repaint is read from.
    auto* recorder = new vorn::test::RepaintRecorder (strip);
    strip.setCachedComponentImage (recorder);
    // Clears the recorded region, runs one tick and reports whether that tick asked for any
    // repaint.
    const auto tickRepaints = [&]
    {
        recorder->region.clear();
        strip.tick();
        return ! recorder->region.isEmpty();
    };

    // The first tick's result is not checked, so nothing it records counts. From here on, a tick
    // with no change must repaint nothing.
    tickRepaints();
    EXPECT_FALSE (tickRepaints());
    setParameter (p, ParamIDs::ampGain, 8.0f);
    EXPECT_FALSE (tickRepaints()) << "the amp's gain is not on the strip";
    setParameter (p, ParamIDs::grindDrive, 7.0f);
    EXPECT_TRUE (tickRepaints()) << "grind's subtitle";
    EXPECT_FALSE (tickRepaints());
    // Sets eqOn to the opposite of the EQ's current state, so this is a switch whatever the
    // default is.
    setParameter (p, ParamIDs::eqOn, rig.strip->isBlockOn (BlockTypes::eq) ? 0.0f : 1.0f);
    EXPECT_TRUE (tickRepaints()) << "the EQ switched";
    setParameter (p, ParamIDs::cabModel, 5.0f);
    EXPECT_TRUE (tickRepaints()) << "Custom IR";
    const auto file = writeImpulse();
    ASSERT_TRUE (p.loadCustomIr (file));
    EXPECT_TRUE (tickRepaints()) << "the response's name";
    // With the file's name already shown, the next tick finds nothing new.
    EXPECT_FALSE (tickRepaints());
    file.deleteFile();
}

TEST (ChainView, SelectedHoveredAndSwitchedOffTilesByPixel)
{
    StripRig rig;
    auto& strip = *rig.strip;
    auto& p = rig.processor;
    // The EQ is off and the comp is on, so their bars and dots show the two states. Amp model 1
    // sets the amp tile's colour.
    setParameter (p, ParamIDs::eqOn, 0.0f);
    setParameter (p, ParamIDs::compOn, 1.0f);
    setParameter (p, ParamIDs::ampModel, 1.0f);
    strip.setSelected (BlockTypes::amp);
    // Moving the pointer over the gate tile makes gate the hovered tile, which gives it the hover
    // body colour.
    vorn::test::Pointer (strip).move (rig.centreOf (BlockTypes::gate));
    ASSERT_EQ (strip.hover, BlockTypes::gate);

    const auto image = renderOver (strip, Palette::background);
    const auto selectedBody = juce::Colour (0xff39424c);
    const auto offDot = juce::Colour (0xff4d555e);

    const auto amp = rig.tile (BlockTypes::amp).bounds;
    const auto gate = rig.tile (BlockTypes::gate).bounds;
    const auto comp = rig.tile (BlockTypes::comp).bounds;
    const auto eq = rig.tile (BlockTypes::eq).bounds;

    // These are body pixels 4 px above each tile's bottom: the selected amp, the hovered gate, and
    // comp and EQ in the plain control colour whether they are on or off.
    EXPECT_TRUE (near (pixel (image, bodyPoint (amp)), selectedBody)) << pixel (image, bodyPoint (amp)).toDisplayString (true);
    EXPECT_TRUE (near (pixel (image, bodyPoint (gate)), Palette::outline));
    EXPECT_TRUE (near (pixel (image, bodyPoint (comp)), Palette::control));
    EXPECT_TRUE (near (pixel (image, bodyPoint (eq)), Palette::control));

    // The amp tile takes the chosen model's colour: its outline, bar and dot.
    const auto drask = ampColour (1);
    // A point 0.75 px in from the bottom edge lies on the outline: the brightened outline under
    // the model colour at alpha 217 of 255. The tolerance is widened to 24 for antialiasing.
    EXPECT_TRUE (near (pixel (image, { amp.getCentreX(), amp.getBottom() - 0.75f }), Palette::outline.brighter (0.08f).overlaidWith (drask.withAlpha ((juce::uint8) 217)), 24));
    EXPECT_TRUE (near (pixel (image, barPoint (amp)), selectedBody.overlaidWith (drask.withAlpha (0.95f))));
    EXPECT_TRUE (near (pixel (image, dotPoint (amp)), drask));

    // On: bright bar and a dot in the block's colour. Off: a faint bar and a grey dot.
    EXPECT_TRUE (near (pixel (image, barPoint (comp)), Palette::control.overlaidWith (blockColour (1).withAlpha (0.95f))));
    EXPECT_TRUE (near (pixel (image, dotPoint (comp)), blockColour (1)));
    // A switched-off block keeps its bar at 0.25 alpha instead of 0.95, and its dot turns to the
    // fixed grey.
    EXPECT_TRUE (near (pixel (image, barPoint (eq)), Palette::control.overlaidWith (blockColour (12).withAlpha (0.25f))));
    EXPECT_TRUE (near (pixel (image, dotPoint (eq)), offDot));

    // No tile is selected while the split is: both nodes are highlighted and ringed.
    strip.setSelected (ChainView::splitSelection);
    const auto splitImage = renderOver (strip, Palette::background);
    // With the split selected, the amp tile falls back to the plain control body.
    EXPECT_TRUE (near (pixel (splitImage, bodyPoint (amp)), Palette::control));
    for (const auto& node : { strip.splitNode, strip.mergeNode })
    {
        // A point 4 px below each node's top shows the highlighted node body. Above the node, a 6
        // × 4 px box from 5 px to 1 px over it must hold violet pixels in the split image and none
        // in the first image.
        EXPECT_TRUE (near (pixel (splitImage, { node.getCentreX(), node.getY() + 4.0f }), juce::Colour (0xff3d454f)));
        const auto aboveNode = juce::Rectangle<float> (node.getCentreX() - 3.0f, node.getY() - 5.0f, 6.0f, 4.0f).toNearestInt();
        EXPECT_GT (vorn::test::countPixels (splitImage, violetish, aboveNode), 0) << "the violet ring";
        EXPECT_EQ (vorn::test::countPixels (image, violetish, aboveNode), 0);
    }
    // In the first image the split node's body is the plain control colour, so the highlight comes
    // only with the split selection.
    EXPECT_TRUE (near (pixel (image, { strip.splitNode.getCentreX(), strip.splitNode.getY() + 4.0f }), Palette::control));
}

TEST (ChainView, PlaceholdersForEmptyLanes)
{
    // An empty chain has one tile place, so the width stays at the 112 px cap and the strip is
    // centred.
    StripRig rig ("pre=;a=;b=;post=");
    auto& strip = *rig.strip;
    auto& p = rig.processor;
    EXPECT_EQ (strip.tileWidth(), 112.0f);
    EXPECT_EQ (strip.laneBoxA.getWidth(), 112.0f);
    EXPECT_NEAR (strip.inNode.getX() - 14.0f, (float) vorn::test::stripWidth - 14.0f - strip.outNode.getRight(), 1e-3f);

    // A dashed outline of muted text for lane a; lane b's follows the split.
    const auto dashesIn = [&] (const juce::Image& image, juce::Rectangle<float> box, bool (*tint) (juce::Colour))
    {
        // Counts tinted pixels in the top 5 px of a box, 10 px in from each side, where the top
        // dashes of the placeholder outline run.
        return vorn::test::countPixels (image, tint, box.withHeight (5.0f).reduced (10.0f, 0.0f).toNearestInt());
    };
    // With the split on, lane b's placeholder is drawn in violet. With the split off, the same box
    // turns muted and no violet remains.
    setParameter (p, ParamIDs::splitOn, 1.0f);
    auto image = renderOver (strip, Palette::background);
    EXPECT_GT (dashesIn (image, strip.laneBoxA, mutedish), 10);
    EXPECT_GT (dashesIn (image, strip.laneBoxB, violetish), 10);
    setParameter (p, ParamIDs::splitOn, 0.0f);
    image = renderOver (strip, Palette::background);
    EXPECT_EQ (dashesIn (image, strip.laneBoxB, violetish), 0);
    EXPECT_GT (dashesIn (image, strip.laneBoxB, mutedish), 10);

    // The main wire runs up to lane a's empty box and on after it, never through its label.
    rig.setChain ("pre=gate,comp;a=;b=;post=amp,cab,eq");
    image = renderOver (strip, Palette::background);
    vorn::test::saveScreenshot (image, "chain_lane_a_empty");
    // The wire colour is the outline brightened by 0.25. wireRows keeps three pixel rows, starting
    // one row above row A, over a given horizontal span.
    const auto wire = Palette::outline.brighter (0.25f);
    const auto onWire = [wire] (juce::Colour c) { return near (c, wire); };
    const auto wireRows = [&] (juce::Rectangle<float> span)
    { return span.withY (strip.rowA - 1.0f).withHeight (3.0f).toNearestInt(); };
    // Between the input and split nodes, 14 px in from each outer edge, more than 20 wire pixels
    // must show. Inside lane a's empty box, 3 px in from its sides, there must be none.
    EXPECT_GT (vorn::test::countPixels (image, onWire, wireRows (strip.inNode.getUnion (strip.splitNode).reduced (14.0f, 0.0f))), 20)
        << "the wire is there before the lane";
    EXPECT_EQ (vorn::test::countPixels (image, onWire, wireRows (strip.laneBoxA.reduced (3.0f, 0.0f))), 0);
}

TEST (ChainView, Screenshots)
{
    StripRig rig;
    auto& strip = *rig.strip;
    auto& p = rig.processor;
    // Every shot is also kept here, so all of them can be stacked into one sheet at the end.
    juce::Array<juce::Image> sheet;
    const auto shoot = [&] (const juce::String& name)
    {
        const auto image = renderOver (strip, Palette::background);
        vorn::test::saveScreenshot (image, name);
        sheet.add (image);
    };

    shoot ("chain_default");

    // The split rig has warm, fuzz, oct and nam switched on, so both lanes show powered tiles,
    // with a blend of 45 and fuzz selected.
    rig.setChain (splitRig);
    for (const auto* id : { "warmOn", "fuzzOn", "octOn", "namOn" })
        setParameter (p, id, 1.0f);
    setParameter (p, ParamIDs::splitBlend, 45.0f);
    strip.setSelected (BlockTypes::fuzz);
    shoot ("chain_split_both_lanes");

    rig.setChain (sixteenBlocks);
    setParameter (p, ParamIDs::ampModel, 2.0f);
    setParameter (p, ParamIDs::splitOn, 0.0f);
    strip.setSelected (BlockTypes::env);
    shoot ("chain_sixteen_blocks");

    // The delay picked up and held over lane a's empty box: ghost in place, marker, floating copy.
    rig.setChain (defaultChainSpec);
    setParameter (p, ParamIDs::splitOn, 1.0f);
    setParameter (p, ParamIDs::delayOn, 1.0f);
    vorn::test::Pointer pointer (strip);
    // The drag first moves 200 px left and 30 px down from the delay's centre, then on to 20 px
    // right of lane b's box centre and 6 px below row B. There the drop target must be lane b.
    const auto from = rig.centreOf (BlockTypes::delay);
    pointer.press (from);
    pointer.dragTo (from + juce::Point<float> (-200.0f, 30.0f));
    pointer.dragTo ({ strip.laneBoxB.getCentreX() + 20.0f, strip.rowB + 6.0f });
    ASSERT_TRUE (strip.dragging);
    ASSERT_EQ (strip.drop.lane, laneB);
    shoot ("chain_dragging");
    pointer.release ({ strip.laneBoxB.getCentreX() + 20.0f, strip.rowB + 6.0f });
    // After the release, the delay has left the post section and is lane b's only block.
    EXPECT_EQ (rig.chain(), vorn::test::chainText ("pre=gate,comp;a=grind;b=delay;post=amp,cab,eq,chorus,reverb"));

    // The four shots kept in sheet are joined into one image named chain_sheet.
    vorn::test::saveScreenshot (vorn::test::stack (sheet, true, Palette::background), "chain_sheet");
}
