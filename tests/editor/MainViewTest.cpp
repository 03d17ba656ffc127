/*
 * Tests the main editor view against a real ZephraneProcessor: its layout, meters, latency line,
 * bypass notice, tuner, file drops, preset stepping and status strip. The fixture builds a view on
 * the processor, gives it the look and sets the full 1180 x 780 size. Most tests step the view's
 * timer by calling timerCallback themselves and then read the view's public state or render it to
 * pixels. Changes that travel as messages, such as chain updates from other threads, button clicks
 * and preset loads, only arrive after pumpMessages. Some tests destroy the view early to check
 * what the processor keeps once the window has gone.
 */
#include "EditorTestUtil.h"
#include "OnScreen.h"
#include "ParameterTreeHost.h"
#include "PresetIndex.h"

#include "core/ChainLayout.h"
#include "core/FactoryPresets.h"
#include "core/Parameters.h"
#include "core/ZephraneProcessor.h"
#include "editor/FileKinds.h"
#include "editor/Palette.h"
#include "editor/ZephraneLook.h"
#include "editor/ZephraneView.h"
#include "nam_fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

using namespace zephrane;
using vorn::test::near;
using vorn::test::presetIndex;
using vorn::test::pumpMessages;
using vorn::test::renderOver;
using vorn::test::setParameter;

namespace
{
// Reads the parameter's atomic raw value, which is in the parameter's own range rather than
// normalised to 0..1.
float raw (ZephraneProcessor& p, const juce::String& id) { return p.apvts.getRawParameterValue (id)->load(); }

// Counts what a host would hear of every parameter.
struct ParameterCounter final : juce::AudioProcessorParameter::Listener
{
    // Listens to every parameter, so changes counts each value change a host would be told about;
    // the destructor removes the same listeners so none outlive the counter.
    explicit ParameterCounter (juce::AudioProcessor& p) : processor (p)
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener (this);
    }
    ~ParameterCounter() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener (this);
    }
    // Only value changes are counted; gesture begin and end are ignored.
    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool) override {}

    juce::AudioProcessor& processor;
    int changes = 0;
};

// The processor is declared first, so it outlives the look and the view, and the view is destroyed
// while the processor it refers to still exists.
struct MainView : ::testing::Test
{
    MainView()
    {
        view = std::make_unique<ZephraneView> (processor);
        view->setLookAndFeel (&look);
        view->setBounds (0, 0, 1180, 780);
    }
    ~MainView() override
    {
        // Some tests reset the view themselves, so the look is detached only when a view remains.
        if (view != nullptr)
            view->setLookAndFeel (nullptr);
    }

    juce::Image render() { return renderOver (*view, Palette::background); }

    ZephraneProcessor processor;
    ZephraneLook look;
    std::unique_ptr<ZephraneView> view;
};

struct Folder
{
    // The folder name carries a random 64-bit hex value, so separate test runs do not share files;
    // the destructor deletes the folder and its contents.
    Folder() { folder.createDirectory(); }
    ~Folder() { folder.deleteRecursively(); }

    // A linear capture (a gain of 0.5) under the given name.
    juce::String capture (const juce::String& name) const
    {
        // Builds the model document in memory and writes its JSON text under the given name; the
        // name alone decides the extension and its case.
        auto doc = vorn::namfix::model_file ("Linear", vorn::namfix::linear_config (1, false), { 0.5f }, 48000.0);
        auto f = folder.getChildFile (name);
        f.replaceWithText (juce::String::fromUTF8 (doc.dump().c_str()));
        return f.getFullPathName();
    }

    juce::String text (const juce::String& name) const
    {
        auto f = folder.getChildFile (name);
        // Writes content that is not a capture, for files that must be rejected or passed over.
        f.replaceWithText ("not a capture");
        return f.getFullPathName();
    }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("vorn-view-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
};

// The file name of the capture that ends up installed, or empty after three seconds.
juce::String loadedCaptureName (ZephraneProcessor& p)
{
    // Loading runs off the message thread, so the loop pumps messages for 10 ms between checks and
    // returns as soon as a capture is installed: 300 tries of 10 ms each.
    for (int i = 0; i < 300; ++i)
    {
        if (const auto info = p.capture.getCurrentInfo())
            return juce::File (info->path).getFileName();
        pumpMessages (10);
    }
    return {};
}
} // namespace

TEST_F (MainView, LaysOutTheDesignSpace)
{
    // With a width of 1180 and 16 px margins, the bypass button and the chain strip both end at x
    // = 1164. The panels run from 16 to 1002 and the right column from 1014 to 1164, a 12 px gap;
    // the meters sit inside that column at 1124..1154.
    const struct { const char* name; juce::Rectangle<int> bounds, expected; } table[] = {
        { "bypass", view->bypassButton.getBounds(), { 1134, 14, 30, 30 } },
        { "tuner", view->tunerButton.getBounds(), { 1038, 14, 84, 30 } },
        { "quality", view->qualityBox.getBounds(), { 952, 14, 70, 30 } },
        { "previous", view->prevButton.getBounds(), { 346, 14, 30, 30 } },
        { "presets", view->presetBox.getBounds(), { 381, 14, 330, 30 } },
        { "next", view->nextButton.getBounds(), { 716, 14, 30, 30 } },
        { "chain", view->chainView.getBounds(), { 16, 58, 1148, 186 } },
        { "right column", view->rightColumn, { 1014, 256, 150, 508 } },
        { "panels", view->panelHost.getBounds(), { 16, 256, 986, 508 } },
        { "tuner overlay", view->tunerOverlay.getBounds(), { 16, 256, 986, 508 } },
        { "meters", view->meterArea, { 1124, 302, 30, 426 } },
        { "input", view->inputKnob.getBounds(), { 1024, 296, 96, 140 } },
        { "output", view->outputKnob.getBounds(), { 1024, 452, 96, 140 } },
    };
    for (const auto& row : table)
        EXPECT_EQ (row.bounds, row.expected) << row.name;

    EXPECT_FALSE (view->tunerOverlay.isVisible());
    EXPECT_FALSE (view->tunerButton.getToggleState());
    // The quality selector has three entries, the first labelled "2x".
    EXPECT_EQ (view->qualityBox.getNumItems(), 3);
    EXPECT_EQ (view->qualityBox.getItemText (0), "2x");
}

TEST_F (MainView, MetersShowPeaksFromMinusSixtyToPlusSixDecibels)
{
    // One bar 9 x 426 as the view draws it: 410 px of bar, a 16 px label strip below.
    const auto bar = [] (float level)
    {
        // Wide enough for the 9 px bar at x = 4 and the 0 dB mark drawn 2 px past it on each side;
        // the bar height of 426 matches the meter area.
        juce::Image image (juce::Image::ARGB, 20, 426, true);
        juce::Graphics g (image);
        g.fillAll (Palette::panel);
        ZephraneView::drawMeter (g, { 4.0f, 0.0f, 9.0f, 426.0f }, level, "IN");
        return image;
    };
    const auto rows = [] (const juce::Image& image, juce::Colour colour)
    {
        int n = 0;
        // Samples column x = 8, inside the bar, over the 410 rows above the label strip.
        for (int y = 0; y < 410; ++y)
            n += near (image.getPixelAt (8, y), colour) ? 1 : 0;
        return n;
    };

    // Maps -60 dB to 0 rows and +6 dB to 410 rows: for level 0.5, -6.02 dB, that gives 410 * 53.98
    // / 66, about 335 rows.
    const auto height = [] (float db) { return 410.0f * (db + 60.0f) / 66.0f; };
    // The colour switches at 0 dB: 0.98 (-0.18 dB) stays teal, while 1.0 and above turn to alert.
    // Levels above +6 dB fill the whole bar, and 1e-5 (-100 dB) draws nothing.
    const struct { float level; juce::Colour colour; float height; } table[] = {
        { 0.5f, Palette::teal, height (-6.0206f) },
        { 1.2f, Palette::alert, height (1.5836f) },
        { 0.98f, Palette::teal, height (-0.1755f) },
        { 1.0f, Palette::alert, height (0.0f) },
        { 2.5f, Palette::alert, 410.0f },        // +8 dB: the whole bar
        { 0.0f, Palette::teal, 0.0f },
        { 1.0e-5f, Palette::teal, 0.0f },        // below -60 dB
    };
    for (const auto& row : table)
    {
        const auto image = bar (row.level);
        EXPECT_NEAR (rows (image, row.colour), row.height, 2.0f) << row.level;   // the 0 dB mark takes a row
        const auto other = row.colour == Palette::teal ? Palette::alert : Palette::teal;
        // A bar is drawn in a single colour; none of its rows take the other one.
        EXPECT_EQ (rows (image, other), 0) << row.level;
    }

    // The 0 dB mark sits 60 of 66 dB up, two pixels wider than the bar on each side.
    const auto empty = bar (0.0f);
    // 410 - 410 * 60 / 66 = 37.3, so the mark is expected on row 37.
    const int tick = juce::roundToInt (410.0f - 410.0f * 60.0f / 66.0f);
    EXPECT_FALSE (near (empty.getPixelAt (3, tick), Palette::panel));
    // Two rows lower the column left of the bar is panel again, so the mark is at most two rows
    // high.
    EXPECT_TRUE (near (empty.getPixelAt (3, tick + 2), Palette::panel));
}

TEST_F (MainView, LevelsTakeThePeaksAndDecayByAStepOf085)
{
    processor.inputPeak.store (0.5f);
    processor.outputPeak.store (0.25f);
    view->timerCallback();
    EXPECT_FLOAT_EQ (view->inLevel, 0.5f);
    EXPECT_FLOAT_EQ (view->outLevel, 0.25f);
    // The view takes the peak and resets the processor's value to 0, so each peak is shown only
    // once.
    EXPECT_EQ (processor.inputPeak.load(), 0.0f) << "the peak is taken";

    // With no new peak each step multiplies the level by 0.85: 0.5 * 0.85 = 0.425, then 0.36125,
    // then 0.3070625.
    for (float expected : { 0.425f, 0.36125f, 0.3070625f })
    {
        view->timerCallback();
        EXPECT_FLOAT_EQ (view->inLevel, expected);
    }

    processor.inputPeak.store (0.9f);
    view->timerCallback();
    // A peak above the decayed level replaces it straight away.
    EXPECT_FLOAT_EQ (view->inLevel, 0.9f) << "a louder peak shows at once";
}

TEST_F (MainView, LatencyLine)
{
    // Zero and negative sample counts both read as no latency; otherwise the count is shown in
    // samples.
    EXPECT_EQ (ZephraneView::latencyText (0), "No latency");
    EXPECT_EQ (ZephraneView::latencyText (64), "Latency 64 smp");
    EXPECT_EQ (ZephraneView::latencyText (-3), "No latency");

    // A new latency (here from preparing at the highest quality) reaches the line within one step.
    view->timerCallback();
    setParameter (processor, ParamIDs::quality, 2.0f);
    processor.prepareToPlay (48000.0, 256);
    ASSERT_GT (processor.getReportedLatency(), 0);
    view->timerCallback();
    EXPECT_EQ (view->shownLatency, processor.getReportedLatency());
    // Releases what prepareToPlay allocated before the fixture is torn down.
    processor.releaseResources();
}

TEST_F (MainView, BypassFromTheHostCoversTheRigWithinOneStep)
{
    const auto before = render();
    // The change comes through the parameter as a host would make it, not through the bypass
    // button.
    setParameter (processor, ParamIDs::bypass, 1.0f);
    view->timerCallback();
    EXPECT_TRUE (view->bypassShown);
    EXPECT_TRUE (view->bypassButton.getToggleState());

    const auto after = render();
    vorn::test::saveScreenshot (after, "main_view_bypassed");
    // Card: (339, 472, 340, 76), almost the background; everything below the header darker.
    EXPECT_TRUE (near (after.getPixelAt (350, 540), Palette::background, 4));
    for (const auto point : { juce::Point<int> (30, 150), juce::Point<int> (100, 700), juce::Point<int> (1030, 740) })
        EXPECT_LT (after.getPixelAt (point.x, point.y).getBrightness(), before.getPixelAt (point.x, point.y).getBrightness())
            << point.toString();
    // Rows in the header band above the chain strip keep their pixels exactly.
    EXPECT_EQ (after.getPixelAt (300, 30), before.getPixelAt (300, 30)) << "the header stays";

    setParameter (processor, ParamIDs::bypass, 0.0f);
    view->timerCallback();
    EXPECT_FALSE (view->bypassShown);
    // After un-bypassing, the card's area renders exactly as before the bypass.
    EXPECT_EQ (render().getPixelAt (350, 540), before.getPixelAt (350, 540));
}

TEST_F (MainView, WhileTuningTheBypassCardLeavesTheTunerClear)
{
    view->stopTimer();   // this test steps the timer itself
    // The constant pitch keeps every tuner frame identical, so the pixel comparison below depends
    // only on the bypass notice.
    view->tunerOverlay.pitchSource = [] { return 41.2034f; };   // E1 itself: the needle stays put
    view->setTunerOpen (true);
    // Twelve steps give the overlay time to show a reading, which the assertion below requires
    // before anything is compared.
    for (int i = 0; i < 12; ++i)
        view->timerCallback();
    ASSERT_TRUE (view->tunerOverlay.isShowingReading());
    const auto tuning = render();

    setParameter (processor, ParamIDs::bypass, 1.0f);
    view->timerCallback();
    const auto bypassed = render();
    vorn::test::saveScreenshot (bypassed, "main_view_tuner_bypassed");

    // The note, its octave line, the status line and the needle: untouched by the notice.
    const auto overlay = view->tunerOverlay.getBounds();
    int changed = 0;
    // Compares every pixel of the overlay rectangle exactly between the two renders.
    for (int y = overlay.getY(); y < overlay.getBottom(); ++y)
        for (int x = overlay.getX(); x < overlay.getRight(); ++x)
            changed += tuning.getPixelAt (x, y) != bypassed.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (changed, 0) << "the tuner is neither covered nor dimmed";

    // The card sits on the chain strip, which is dimmed with the MASTER column.
    const auto strip = view->chainView.getBounds();
    // With the tuner open, the card is drawn over the chain strip instead, left of and below its
    // centre.
    EXPECT_TRUE (near (bypassed.getPixelAt (strip.getCentreX() - 160, strip.getCentreY() + 30), Palette::background, 4));
    EXPECT_LT (bypassed.getPixelAt (30, 150).getBrightness(), tuning.getPixelAt (30, 150).getBrightness());
    EXPECT_LT (bypassed.getPixelAt (1030, 740).getBrightness(), tuning.getPixelAt (1030, 740).getBrightness());

    // Closing the tuner brings the card back over the panels.
    view->setTunerOpen (false);
    // Back at its place over the panels, the card is checked at the same point as in the bypass
    // test.
    EXPECT_TRUE (near (render().getPixelAt (350, 540), Palette::background, 4));
}

TEST_F (MainView, DroppedFilesLoadTheFirstCaptureAndSwitchItsBlockOn)
{
    Folder folder;
    const auto isWanted = [&] (const juce::StringArray& files) { return view->isInterestedInFileDrag (files); };
    // One capture anywhere in the list makes the drag wanted, and the extension is matched
    // whatever its case.
    EXPECT_TRUE (isWanted ({ folder.text ("notes.txt"), folder.capture ("B.NAM") }));
    EXPECT_FALSE (isWanted ({ folder.text ("notes.txt"), folder.text ("b.wav") }));

    view->fileDragEnter ({ folder.capture ("B.NAM") }, 10, 10);
    EXPECT_TRUE (view->dragHover);
    view->fileDragExit ({});
    EXPECT_FALSE (view->dragHover);

    // Dropping text only changes nothing but the highlight.
    const auto chainBefore = processor.getChain();
    view->fileDragEnter ({ folder.text ("notes.txt") }, 10, 10);
    view->filesDropped ({ folder.text ("notes.txt") }, 10, 10);
    // The drop still clears the hover highlight even though nothing is loaded.
    EXPECT_FALSE (view->dragHover);
    EXPECT_TRUE (compareChainLayouts (processor.getChain(), chainBefore));
    EXPECT_FALSE (processor.capture.isLoading());

    struct Case
    {
        const char* name;
        bool inChain, on;
        juce::StringArray files;
        const char* loaded;
    };
    // Each case starts from a different block state. When several captures are dropped, only the
    // first in the list is loaded.
    const Case cases[] = {
        { "absent: added and switched on", false, false, { folder.text ("notes.txt"), folder.capture ("B.NAM") }, "B.NAM" },
        { "present but off: switched on", true, false, { folder.capture ("first.nam"), folder.capture ("second.nam") }, "first.nam" },
        { "present and on", true, true, { folder.capture ("third.Nam") }, "third.Nam" },
    };
    for (const auto& c : cases)
    {
        auto chain = processor.getChain();
        // Either place the capture block in the chain or take it out, so that the drop has to add
        // it back when needed.
        if (c.inChain)
            moveBlock (chain, BlockTypes::nam, lanePost, 1);
        else
            removeBlock (chain, BlockTypes::nam);
        processor.setChain (chain);
        setParameter (processor, "namOn", c.on ? 1.0f : 0.0f);
        processor.capture.clear();
        // Showing another block first makes the switch to the capture panel observable.
        view->panelHost.showBlock (BlockTypes::gate);

        view->filesDropped (c.files, 10, 10);

        // A lane of zero or more means the capture block is in the chain after the drop.
        EXPECT_GE (findBlock (processor.getChain(), BlockTypes::nam).lane, 0) << c.name;
        EXPECT_EQ (raw (processor, "namOn"), 1.0f) << c.name;
        EXPECT_EQ (view->chainView.getSelected(), BlockTypes::nam) << c.name;
        EXPECT_EQ (view->panelHost.selected, BlockTypes::nam) << c.name;
        // Waits for the asynchronous load and compares the installed capture's file name,
        // extension case included.
        EXPECT_EQ (loadedCaptureName (processor), c.loaded) << c.name;
    }
}

TEST_F (MainView, ChoosersShowBothCasesAndDropsTakeTheSameCaptures)
{
    // JUCE's own browser, the dialog where no desktop one is installed, matches patterns
    // case-sensitively here, as some desktop dialogs do.
    ASSERT_TRUE (juce::File::areFileNamesCaseSensitive());
    // Both filters take patterns built from the extension lists; the cases below need each
    // extension to match in upper and lower case.
    const juce::WildcardFileFilter captures (files::chooserPatterns (files::captureExtensions()), "*", "captures");
    const juce::WildcardFileFilter responses (files::chooserPatterns (files::impulseResponseExtensions()), "*", "responses");

    struct Case { const char* name; bool capture, response; };
    const Case cases[] = {
        { "rig.nam", true, false }, { "RIG.NAM", true, false },
        { "cab.wav", false, true }, { "Cab.WAV", false, true }, { "Cab.aif", false, true }, { "CAB.AIFF", false, true },
        { "notes.txt", false, false }, { "rig.nam.txt", false, false }, { "nam", false, false },
    };
    for (const auto& c : cases)
    {
        const auto file = juce::File ("/tmp").getChildFile (c.name);
        EXPECT_EQ (captures.isFileSuitable (file), c.capture) << c.name;
        EXPECT_EQ (responses.isFileSuitable (file), c.response) << c.name;
        // Drops use the same rule as the capture chooser, so both accept the same names.
        EXPECT_EQ (view->isInterestedInFileDrag ({ file.getFullPathName() }), c.capture) << c.name << ": a drop takes what the chooser shows";
    }
}

TEST_F (MainView, ClosingReleasesTheTunerMuteAndTheChainCallback)
{
    // While the view exists the processor holds a chain-changed callback.
    EXPECT_TRUE (processor.hasOnChainChanged());
    view->setTunerOpen (true);
    EXPECT_TRUE (processor.tunerOpen.load());
    EXPECT_TRUE (view->tunerOverlay.isVisible());
    EXPECT_TRUE (view->tunerButton.getToggleState());

    view->setLookAndFeel (nullptr);
    view.reset();
    // Destroying the view has to clear both the tuner mute and the callback.
    EXPECT_FALSE (processor.tunerOpen.load());
    EXPECT_FALSE (processor.hasOnChainChanged());

    // The processor goes on without a window.
    auto chain = processor.getChain();
    removeBlock (chain, BlockTypes::reverb);
    // A chain change after the view has gone must not reach it; the pump gives any posted message
    // a chance to run.
    processor.setChain (chain);
    pumpMessages (20);
}

TEST_F (MainView, TunerButtonMutesAndTheTimerDrivesTheOverlayOnlyWhileOpen)
{
    view->stopTimer();   // this test steps the timer itself
    int asked = 0;
    view->tunerOverlay.pitchSource = [&asked] { ++asked; return 41.2034f; };

    // While the tuner is closed the timer does not read the pitch.
    view->timerCallback();
    EXPECT_EQ (asked, 0);

    view->tunerButton.triggerClick();
    // A click is delivered as a message, so it has to be pumped before its effects show.
    pumpMessages (20);
    EXPECT_TRUE (processor.tunerOpen.load());
    EXPECT_TRUE (view->tunerOverlay.isVisible());
    view->timerCallback();
    EXPECT_EQ (asked, 1);
    // The pitch given is read as E1.
    EXPECT_EQ (view->tunerOverlay.note, "E1");

    view->tunerButton.triggerClick();
    pumpMessages (20);
    EXPECT_FALSE (processor.tunerOpen.load());
    EXPECT_FALSE (view->tunerOverlay.isVisible());
}

TEST_F (MainView, ChainChangesFromAWorkerThreadReachTheStripOnTheMessageThread)
{
    auto changed = processor.getChain();
    moveBlock (changed, BlockTypes::fuzz, laneB, 0);
    // The thread is joined before any check, so setChain has finished on the worker while the
    // strip still shows the old chain.
    std::thread ([&] { processor.setChain (changed); }).join();
    EXPECT_FALSE (compareChainLayouts (view->chainView.chain, changed)) << "not on the worker";
    pumpMessages (50);
    EXPECT_TRUE (compareChainLayouts (view->chainView.chain, changed));

    // A change whose message arrives after the view has gone is dropped.
    removeBlock (changed, BlockTypes::fuzz);
    // The change message is posted and the view destroyed before pumping; the pump must not
    // deliver it to the destroyed view.
    std::thread ([&] { processor.setChain (changed); }).join();
    view->setLookAndFeel (nullptr);
    view.reset();
    pumpMessages (50);
    // The processor keeps the chain set from the worker even though no view received it.
    EXPECT_TRUE (compareChainLayouts (processor.getChain(), changed));
}

TEST_F (MainView, PresetArrowsAndKeysWrapAround)
{
    const int count = (int) factoryPresets().size();
    ASSERT_GT (count, 3);

    // The keys go through the window to the focused selector, as a player's do.
    vorn::test::OnScreen screen (*view);
    // The key presses below need a window that can take keyboard focus.
    ASSERT_TRUE (screen.hasKeyboard());
    view->presetBox.grabKeyboardFocus();
    ASSERT_TRUE (view->presetBox.hasKeyboardFocus (false));

    enum Step { previous, next };
    // -1 stands for no current preset: next goes to the first preset and previous to the last. The
    // ends wrap in both directions.
    const struct { int from; Step step; int expected; } table[] = {
        { -1, next, 0 }, { -1, previous, count - 1 }, { 0, previous, count - 1 }, { count - 1, next, 0 },
        { 3, next, 4 }, { 3, previous, 2 },
    };
    for (const auto& row : table)
    {
        for (int way = 0; way < 3; ++way)   // arrow button, then the two keys of each direction
        {
            // Each attempt starts from the row's preset, and one timer step brings the selector
            // into line with it.
            processor.currentPreset.store (row.from);
            view->timerCallback();
            if (way == 0)
            {
                (row.step == next ? view->nextButton : view->prevButton).triggerClick();
                pumpMessages (10);
            }
            else
            {
                // Down and right step forward, up and left step back.
                const int key = row.step == next ? (way == 1 ? juce::KeyPress::downKey : juce::KeyPress::rightKey)
                                                 : (way == 1 ? juce::KeyPress::upKey : juce::KeyPress::leftKey);
                screen.key (juce::KeyPress (key));
            }
            EXPECT_EQ (processor.currentPreset.load(), row.expected) << row.from << " way " << way;
            // Selector ids are preset index + 1, and the processor's state property records the
            // index itself.
            EXPECT_EQ (view->presetBox.getSelectedId(), row.expected + 1);
            EXPECT_EQ ((int) processor.apvts.state.getProperty ("preset"), row.expected);
        }
    }

    // Keys with a modifier, and other keys, are not ours.
    processor.currentPreset.store (3);
    for (const auto& key : { juce::KeyPress (juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier, 0),
                             juce::KeyPress (juce::KeyPress::upKey, juce::ModifierKeys::ctrlModifier, 0),
                             juce::KeyPress (juce::KeyPress::rightKey, juce::ModifierKeys::altModifier, 0),
                             juce::KeyPress (juce::KeyPress::pageUpKey), juce::KeyPress ('n') })
    {
        screen.key (key);
        EXPECT_EQ (processor.currentPreset.load(), 3) << key.getTextDescription();
    }

    // Out of range: nothing applied, the selector still follows the processor.
    processor.currentPreset.store (5);
    view->statusText.clear();
    // count is one past the last preset index, so the call must leave everything as it was,
    // including the empty status text.
    view->applyFactoryPreset (count);
    EXPECT_EQ (processor.currentPreset.load(), 5);
    EXPECT_EQ (view->presetBox.getSelectedId(), 6);
    EXPECT_TRUE (view->statusText.isEmpty());
}

TEST_F (MainView, PresetsChangeOnlyWhatDiffersAndKeepThePlayersSetUp)
{
    const auto& presets = factoryPresets();
    // These player settings are expected to survive a preset except for the output gain, which
    // preset 0 resets to its default.
    setParameter (processor, ParamIDs::bypass, 1.0f);
    setParameter (processor, ParamIDs::quality, 2.0f);
    setParameter (processor, ParamIDs::inGain, 5.0f);
    setParameter (processor, ParamIDs::outGain, 7.0f);

    view->applyFactoryPreset (0);   // the default rig: every listed parameter at its default
    EXPECT_EQ (raw (processor, ParamIDs::bypass), 1.0f);
    EXPECT_EQ (raw (processor, ParamIDs::quality), 2.0f);
    EXPECT_FLOAT_EQ (raw (processor, ParamIDs::inGain), 5.0f);
    auto* outGain = processor.apvts.getParameter (ParamIDs::outGain);
    EXPECT_FLOAT_EQ (outGain->getValue(), outGain->getDefaultValue());
    EXPECT_EQ (view->statusText, presets[0].description);

    // A second application of the same preset moves nothing but shows its description again.
    view->applyFactoryPreset (4);
    // The counter is created after preset 4 is first applied, so it only sees the second
    // application, which should change no value.
    ParameterCounter counter (processor);
    view->statusText.clear();
    view->applyFactoryPreset (4);
    EXPECT_EQ (counter.changes, 0);
    EXPECT_EQ (view->statusText, presets[4].description);

    // Choosing the current preset in the box does nothing; another one applies it.
    view->statusText.clear();
    // Id 5 is preset 4, already current, so nothing changes and no status is shown; id 8 applies
    // preset 7.
    view->presetBox.setSelectedId (5, juce::sendNotificationSync);
    EXPECT_EQ (counter.changes, 0);
    EXPECT_TRUE (view->statusText.isEmpty());
    view->presetBox.setSelectedId (8, juce::sendNotificationSync);
    EXPECT_EQ (processor.currentPreset.load(), 7);
    EXPECT_GT (counter.changes, 0);
    EXPECT_EQ (view->statusText, presets[7].description);
    EXPECT_TRUE (compareChainLayouts (view->chainView.chain, processor.getChain()));
}

// After a preset the panel shows a block of the new chain: the one shown before while it is
// still there, else the capture block the chain is built around, else the chain's first.
TEST_F (MainView, SelectionFollowsTheChainAPresetBrings)
{
    // The split selection is a constant of ChainView rather than a block type; for it the panel
    // host shows its own split panel.
    constexpr int split = ChainView::splitSelection;
    const struct { int shown; const char* preset; int expected; } table[] = {
        { BlockTypes::amp, "Modern Growl", BlockTypes::gate },      // no amp in it: its first block
        { BlockTypes::amp, "NAM Starter", BlockTypes::nam },        // the capture block it asks for
        { BlockTypes::comp, "Modern Growl", BlockTypes::comp },     // in both: it stays
        { BlockTypes::gate, "NAM Starter", BlockTypes::gate },
        { BlockTypes::amp, "Classic Rock Stack", BlockTypes::amp },
        { BlockTypes::reverb, "Acid Squelch", BlockTypes::gate },
        { split, "Fuzz Wash", split },                              // the split is always there
    };

    for (const auto& row : table)
    {
        SCOPED_TRACE (juce::String (row.preset) + " after " + juce::String (row.shown));
        // Reapplying preset 0 each time gives every row the same starting chain and selection.
        view->applyFactoryPreset (0); // the default chain holds every block shown before
        view->chainView.onSelect (row.shown);
        ASSERT_EQ (view->chainView.getSelected(), row.shown);

        view->applyFactoryPreset (presetIndex (row.preset));
        EXPECT_EQ (view->chainView.getSelected(), row.expected);
        EXPECT_EQ (view->panelHost.selected, row.expected == split ? PanelHost::splitPanel : row.expected);
    }

    // Removing the block shown from the strip still shows the chain's first block.
    view->applyFactoryPreset (0);
    // The capture block is added first, so the expected gate selection shows that removal from the
    // strip falls to the chain's first block even when a capture block is in the chain.
    view->chainView.addBlock (BlockTypes::nam);
    view->chainView.onSelect (BlockTypes::amp);
    // Acts as if Remove had been chosen from the amp tile's menu.
    ChainView::tileMenuChosen (&view->chainView, BlockTypes::amp, findBlock (processor.getChain(), BlockTypes::amp),
                               ChainView::removeItem);
    EXPECT_EQ (view->chainView.getSelected(), BlockTypes::gate);
    EXPECT_EQ (view->panelHost.selected, BlockTypes::gate);

    // A window opened on a chain without the amp, whose panel shows first elsewhere.
    view.reset();
    processor.loadPreset (presetIndex ("NAM Starter"));
    // The reopened view is a local built on the processor after the fixture's view has been reset,
    // so the fixture destructor skips its look cleanup.
    ZephraneView reopened (processor);
    EXPECT_EQ (reopened.chainView.getSelected(), BlockTypes::nam);
    EXPECT_EQ (reopened.panelHost.selected, BlockTypes::nam);
}

// While audio runs a step is applied a moment later, by the processor's timer; steps taken
// meanwhile go on from the preset chosen last, which the selector shows at once.
TEST_F (MainView, PresetStepsWhileAudioRunsGoOnFromTheChosenPreset)
{
    processor.prepareToPlay (48000.0, 256);
    std::atomic<bool> playing { true };
    // Stands in for an audio thread: it processes a cleared 256-sample stereo block every 2 ms
    // until told to stop.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        while (playing)
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });
    // Waits until the processor has recorded a processed block, so that the steps below are
    // treated as taken while audio runs.
    while (processor.lastAudioMs.load() <= 0.0)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    processor.loadPreset (3);
    // The preset applies asynchronously; pumping lets it land before the assertion.
    pumpMessages (200);
    ASSERT_EQ (processor.currentPreset.load(), 3);
    view->timerCallback();

    for (int step = 0; step < 3; ++step)
        view->nextPreset();
    EXPECT_EQ (processor.getChosenPreset(), 6);
    EXPECT_EQ (view->presetBox.getSelectedId(), 7);
    EXPECT_EQ (view->statusText, factoryPresets()[6].description);

    pumpMessages (200);
    playing = false;
    audio.join();
    // After the pump and once the audio thread stops, nothing is pending and the processor's
    // current preset is the chosen one.
    EXPECT_FALSE (processor.hasPendingPreset());
    EXPECT_EQ (processor.currentPreset.load(), 6);
    EXPECT_EQ ((int) processor.apvts.state.getProperty ("preset"), 6);
    EXPECT_TRUE (compareChainLayouts (view->chainView.chain, processor.getChain()));
}

TEST_F (MainView, StatusStripShowsInFullThenFadesAndItsBackingCoversTheText)
{
    // The status is fully opaque until 5.4 s, then fades linearly to 0 at 6.0 s, so 5.7 s gives
    // 0.5. A negative age counts as fully visible.
    const struct { double age; float alpha; } fade[] = {
        { 0.0, 1.0f }, { 5.4, 1.0f }, { 5.7, 0.5f }, { 6.0, 0.0f }, { 30.0, 0.0f }, { -1.0, 1.0f },
    };
    for (const auto& row : fade)
        EXPECT_NEAR (ZephraneView::statusAlpha (row.age), row.alpha, 1e-5f) << row.age;

    double clock = 1000.0;
    // An injected clock makes the status age depend only on the value set here.
    view->clock = [&clock] { return clock; };
    view->applyFactoryPreset (2);
    // Applying a preset stamps the status text with the current clock time.
    EXPECT_EQ (view->statusTime, 1000.0);

    // Over the bare view background (the strip hidden) the backing shows where it lies:
    // the whole text box (156, 62, 868, 26).
    view->chainView.setVisible (false);
    const auto strip = [this] (juce::Point<int> at) { return render().getPixelAt (at.x, at.y); };
    // The box (156, 62, 868, 26) ends at x = 1024 and y = 88; the three points lie just inside its
    // corners, while x = 154 and x = 1026 lie outside.
    for (const auto at : { juce::Point<int> (157, 63), juce::Point<int> (235, 86), juce::Point<int> (1022, 63) })
        EXPECT_TRUE (near (strip (at), Palette::panel)) << at.toString();
    EXPECT_TRUE (near (strip ({ 154, 63 }), Palette::background));
    EXPECT_TRUE (near (strip ({ 1026, 63 }), Palette::background));

    // Each render reads the clock, so moving it changes the next pixel check.
    clock = 1005.4;
    EXPECT_TRUE (near (strip ({ 157, 63 }), Palette::panel));
    // At an age of 6.0 s the alpha is 0 and the backing no longer shows.
    clock = 1006.0;
    EXPECT_TRUE (near (strip ({ 157, 63 }), Palette::background));
}

TEST (MainViewPresets, AFreshAndAReopenedSessionShowTheSamePreset)
{
    ZephraneProcessor fresh;
    ZephraneView freshView (fresh);
    const int shown = freshView.presetBox.getSelectedId();
    // A fresh processor's current preset is the factory's first, shown with id 1.
    EXPECT_EQ (shown, fresh.currentPreset.load() + 1);
    EXPECT_EQ (freshView.presetBox.getText(), factoryPresets()[0].name);

    juce::MemoryBlock state;
    fresh.getStateInformation (state);
    ZephraneProcessor reopened;
    // Restores the saved state into a second processor, which must bring back the same preset.
    reopened.setStateInformation (state.getData(), (int) state.getSize());
    ZephraneView reopenedView (reopened);
    EXPECT_EQ (reopenedView.presetBox.getSelectedId(), shown);
    EXPECT_EQ (reopenedView.presetBox.getText(), freshView.presetBox.getText());

    // A state that names no preset shows the selector's prompt.
    reopened.currentPreset.store (-1);
    // A current preset of -1 gives selector id 0, where no item is selected and the prompt shows.
    reopenedView.timerCallback();
    EXPECT_EQ (reopenedView.presetBox.getSelectedId(), 0);
}
