#include "EditorTestUtil.h"
#include "RepaintRecorder.h"
#include "RigVisualFeed.h"

#include "core/Parameters.h"
#include "core/ZephraneProcessor.h"
#include "editor/EditorSettings.h"
#include "editor/Knob.h"
#include "editor/Palette.h"
#include "editor/ZephraneEditor.h"

#include <gtest/gtest.h>

#include <memory>

// The open window with a bass playing, repainted as the peer repaints it: only the areas its
// components mark dirty. What it shows must be what a full repaint shows, and the knobs must
// be as sharp at every zoom as if drawn directly.

using namespace zephrane;

namespace
{
// The editor at a zoom inside a host window whose repaints are recorded, and the audio
// thread's part: the bass line's columns and meter peaks, two columns a display refresh.
struct PlayingWindow
{
    PlayingWindow (double zoom, int panel, int ampModel = 0)
    {
        EditorSettings::file().deleteFile();
        auto* model = processor.apvts.getParameter (ParamIDs::ampModel);
        model->setValueNotifyingHost (model->convertTo0to1 ((float) ampModel));
        processor.waveFeed.prepare (48000.0);
        editor = std::make_unique<ZephraneEditor> (processor);
        editor->view.stopTimer();   // stepped by refresh()
        editor->setSize (juce::roundToInt (1180 * zoom), juce::roundToInt (780 * zoom));
        editor->view.chainView.setSelected (panel);
        editor->view.panelHost.showBlock (panel);
        window.setSize (editor->getWidth(), editor->getHeight());
        window.addAndMakeVisible (*editor);
        window.setVisible (true);
        window.setCachedComponentImage (recorder);
    }

    ~PlayingWindow()
    {
        window.removeChildComponent (editor.get());
        editor.reset();
        EditorSettings::file().deleteFile();
    }

    // One display refresh: the audio of one refresh (the bass line, or silence), every other
    // refresh the view's 33 ms timer, the rig visual's frame.
    void refresh (bool playing = true)
    {
        const auto before = processor.waveFeed.columns.load();
        if (playing)
            bass.fill (processor.waveFeed, 800);
        else
            for (int i = 0; i < 800; ++i)
                processor.waveFeed.push (0.0f);
        float peak = 0.0f;
        for (auto c = before; c < processor.waveFeed.columns.load(); ++c)
            peak = juce::jmax (peak, processor.waveFeed.max[c & (WaveFeed::size - 1)]);
        processor.inputPeak.store (peak);
        processor.outputPeak.store (0.8f * peak);
        if (refreshes++ % 2 == 0)
            editor->view.timerCallback();
        editor->view.panelHost.rigVisual.frame (clock += 1.0 / 60.0);
    }

    juce::Image fullPicture()
    {
        juce::Image image (juce::Image::ARGB, window.getWidth(), window.getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        window.paintEntireComponent (g, true);
        return image;
    }

    ZephraneProcessor processor;
    std::unique_ptr<ZephraneEditor> editor;
    vorn::test::PluginWindow window;
    vorn::test::RepaintRecorder* recorder = new vorn::test::RepaintRecorder (window);
    vorn::test::BassLine bass;
    double clock = 100.0;
    int refreshes = 0;
};

// The brightest grey level in an area of the picture.
int peakGrey (const juce::Image& image, juce::Rectangle<int> area)
{
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    int peak = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = pixels.getPixelColour (x, y);
            peak = juce::jmax (peak, (c.getRed() + c.getGreen() + c.getBlue()) / 3);
        }
    return peak;
}
} // namespace

// Two seconds of playing and one of silence, repainting only what was marked each refresh,
// leave the same picture as painting the whole window: nothing that moved or went away was
// left out of the marked areas, with each amp model's picture of the band.
TEST (WindowRepaint, RepaintingWhatIsMarkedGivesTheWholePicture)
{
    const struct { double zoom; int panel, ampModel; } windows[] = {
        { 1.0, BlockTypes::amp, 0 }, { 1.25, BlockTypes::amp, 0 }, { 1.6, BlockTypes::grind, 0 }, { 0.6, BlockTypes::comp, 0 },
        { 1.6, BlockTypes::amp, 1 }, { 1.0, BlockTypes::amp, 2 }, { 1.25, BlockTypes::amp, 3 }, { 0.6, BlockTypes::amp, 4 },
    };
    for (const auto& [zoom, panel, ampModel] : windows)
    {
        PlayingWindow w (zoom, panel, ampModel);
        auto shown = w.fullPicture();
        w.recorder->region.clear();
        double marked = 0.0;
        for (int i = 0; i < 180; ++i)
        {
            w.refresh (i < 120);
            marked += w.recorder->area();
            w.recorder->paintInto (shown);
            if (i == 100 || i == 179)
                EXPECT_EQ (vorn::test::differingPixels (shown, w.fullPicture(), 2), 0)
                    << "zoom " << zoom << ", panel " << panel << ", amp model " << ampModel << ", refresh " << i;
        }

        // The band and the meters, not the whole panel area, are repainted.
        const double panelArea = (double) w.editor->view.panelHost.getWidth() * w.editor->view.panelHost.getHeight() * zoom * zoom;
        EXPECT_LT (marked / 180.0, 0.6 * panelArea) << "zoom " << zoom;
    }
}

// An open window with the audio running on silence repaints nothing once it has settled:
// not the band, the meters at rest, the chain strip or the panel. What changes still repaints:
// a knob moved from the host, a meter that moves, and the band when sound comes back.
TEST (WindowRepaint, AnIdleWindowRepaintsNothingAndWhatChangesRepaints)
{
    PlayingWindow w (1.0, BlockTypes::amp);
    // Refreshes, each painted as the peer paints it; what they marked, together.
    const auto refreshes = [&w] (int count, bool playing)
    {
        juce::RectangleList<int> marked;
        for (int i = 0; i < count; ++i)
        {
            w.refresh (playing);
            marked.add (w.recorder->region);
            w.recorder->paint (w.window.getLocalBounds());
        }
        return marked;
    };
    refreshes (60, true);
    refreshes (240, false);   // the band scrolls out and the meters fall to their floor
    const auto settled = refreshes (60, false);
    EXPECT_TRUE (settled.isEmpty()) << settled.getBounds().toString();

    const auto onScreen = [&w] (juce::Component& c) { return w.window.getLocalArea (&c, c.getLocalBounds()); };
    auto& gain = *w.processor.apvts.getParameter (ParamIDs::ampGain);
    gain.setValueNotifyingHost (gain.getValue() < 0.5f ? 0.8f : 0.2f);
    vorn::test::pumpMessages (0);   // the knob's attachment hears of it through the message queue
    const auto moved = refreshes (2, false);
    Knob* knob = nullptr;
    for (auto* part : w.editor->view.panelHost.contents[(size_t) BlockTypes::amp]->parts)
        if (knob == nullptr)
            knob = dynamic_cast<Knob*> (part);
    ASSERT_NE (knob, nullptr);
    EXPECT_TRUE (moved.intersects (onScreen (*knob)));
    EXPECT_FALSE (moved.intersects (onScreen (w.editor->view.chainView)));

    const auto playing = refreshes (2, true);
    EXPECT_TRUE (playing.intersects (w.window.getLocalArea (&w.editor->view, w.editor->view.meterArea)));
    EXPECT_TRUE (playing.intersects (onScreen (w.editor->view.panelHost.rigVisual)));
}

// The knobs are cached as pictures; at every zoom their captions come out as sharp as drawn
// straight into the window. (A picture drawn through the resampler, as JUCE's own cache draws
// it at any zoom but 1, loses about a seventh of the captions' contrast at 0.6.)
TEST (WindowRepaint, KnobCaptionsAreAsSharpAsDirectTextAtEveryZoom)
{
    for (const double zoom : { 0.6, 1.25, 1.6 })
    {
        PlayingWindow w (zoom, BlockTypes::grind);
        for (int i = 0; i < 60; ++i)
            w.refresh();
        const auto cached = w.fullPicture();
        vorn::test::saveScreenshot (cached, "window_grind_scale_" + juce::String (zoom));

        auto& content = *w.editor->view.panelHost.contents[(size_t) BlockTypes::grind];
        juce::Array<Knob*> knobs;
        for (auto* part : content.parts)
            if (auto* knob = dynamic_cast<Knob*> (part))
                knobs.add (knob);
        ASSERT_EQ (knobs.size(), 7);
        for (auto* knob : knobs)
            knob->setCachedComponentImage (nullptr);
        const auto direct = w.fullPicture();

        // The brightest caption pixel over the background, summed over the panel's captions:
        // the sub-pixel place of each caption moves its own peak a little either way.
        int sharp = 0, shown = 0;
        for (auto* knob : knobs)
        {
            const auto caption = direct.getBounds().getIntersection (w.window.getLocalArea (&knob->label, knob->label.getLocalBounds()));
            const int background = peakGrey (direct, caption.withSize (1, 1));
            sharp += peakGrey (direct, caption) - background;
            shown += peakGrey (cached, caption) - background;
        }
        ASSERT_GT (sharp, 7 * 40) << "zoom " << zoom;
        EXPECT_GE (shown, sharp * 95 / 100) << "zoom " << zoom;
    }
}
