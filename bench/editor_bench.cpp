// One frame of the rig visual (advance and paint, software renderer) in each style at zoom 1.0
// and 1.6 (the window's device scale), and a repaint of the EQ panel's response display and its recomputation on a new key.
// "frame_ms" is wall-clock milliseconds per frame and "budget_pct" its share of a 60 Hz frame
// (16.7 ms) on one core.
//
// The main view's 33 ms tick: its timer step and the repaint of what that step invalidates
// (the chain strip, the meters and, while open, the tuner), painted by the software renderer
// at the design size as the window's peer would paint it. "tick_ms" is wall-clock
// milliseconds per tick and "budget_pct" its share of the 33 ms between ticks.

#include "fma_peak.h"

#include "../tests/editor/EqCurve.h"
#include "../tests/editor/RepaintRecorder.h"
#include "../tests/editor/RigVisualFeed.h"

#include "editor/Palette.h"
#include "editor/ResponseDisplay.h"
#include "editor/RigVisual.h"
#include "editor/ZephraneEditor.h"
#include "editor/ZephraneLook.h"
#include "editor/ZephraneView.h"
#include "core/Parameters.h"
#include "core/ZephraneProcessor.h"
#include "rig/Filters.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr float frameStep = 1.0f / 60.0f;
constexpr int columnsPerFrame = 2;   // 120 columns a second at 60 frames a second

constexpr double frameBudgetMs = 1000.0 / 60.0;

// Times the loop body on the wall clock and reports it per frame.
template <typename Frame>
void runFrames (benchmark::State& state, Frame&& frame)
{
    double totalMs = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        frame();
        totalMs += std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    }
    const double perFrame = totalMs / (double) juce::jmax<std::int64_t> (1, state.iterations());
    state.counters["frame_ms"] = perFrame;
    state.counters["budget_pct"] = 100.0 * perFrame / frameBudgetMs;
}

using Columns = std::vector<std::pair<float, float>>;

// The column peaks the rig visual is fed, recorded once per amp model (-1: the default one) and
// replayed two columns a frame: a bass line played through the default rig, as a host plays it,
// whose drives, amp and cabinet turn it into a far more jagged band than the bass line itself
// (steep edges that cover many rows of each pixel column). A few seconds settle the rig first,
// the cabinet's response among them, which its convolution prepares on a thread of its own.
const Columns& rigColumns (int model)
{
    static std::map<int, Columns> recorded;
    if (const auto found = recorded.find (model); found != recorded.end())
        return found->second;

    constexpr double rate = 48000.0;
    constexpr int block = 256;
    auto processor = std::make_unique<ZephraneProcessor>();
    if (model >= 0)
    {
        auto* ampModel = processor->apvts.getParameter (ParamIDs::ampModel);
        ampModel->setValueNotifyingHost (ampModel->convertTo0to1 ((float) model));
    }
    processor->prepareToPlay (rate, block);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    vorn::test::BassLine bass;
    auto& feed = processor->waveFeed;
    Columns columns;
    std::int64_t from = -1;
    for (int b = 0; (int) columns.size() < zephrane::WaveFeed::size; ++b)
    {
        for (int i = 0; i < block; ++i)
        {
            const float x = bass.next();
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }
        processor->processBlock (buffer, midi);
        if (b < 20)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        const auto c = feed.columns.load (std::memory_order_acquire);
        if ((double) b * block < 4.0 * rate)
        {
            from = c;
            continue;
        }
        for (; from < c && (int) columns.size() < zephrane::WaveFeed::size; ++from)
            columns.emplace_back (feed.max[from & (zephrane::WaveFeed::size - 1)], feed.min[from & (zephrane::WaveFeed::size - 1)]);
    }
    processor->releaseResources();
    return recorded.emplace (model, std::move (columns)).first->second;
}

void rigVisualFrame (benchmark::State& state)
{
    const int style = (int) state.range (0);
    const float zoom = (float) state.range (1) / 100.0f;
    const int width = style < 0 ? 982 : 778;   // behind the other panels, behind the amp panel
    auto feed = std::make_unique<zephrane::WaveFeed>();
    auto visual = std::make_unique<zephrane::RigVisual> (*feed);
    visual->setBounds (0, 0, width, 440);
    visual->centreY = 218.0f;
    visual->background = zephrane::Palette::panel;
    visual->setStyle (style, style < 0 ? zephrane::blockColour (6) : zephrane::ampColour (style));

    const auto& columns = rigColumns (style < 0 ? -1 : style);
    size_t next = 0;
    auto feedOneFrame = [&]
    {
        for (int i = 0; i < columnsPerFrame; ++i, next = (next + 1) % columns.size())
            vorn::test::writeColumns (*feed, 1, columns[next].first, columns[next].second);
    };

    juce::Image canvas (juce::Image::ARGB, (int) std::ceil ((float) width * zoom), (int) std::ceil (440.0f * zoom), true,
                        juce::SoftwareImageType());
    for (int i = 0; i < 600; ++i)   // ten seconds: a full band, particles in flight
    {
        feedOneFrame();
        visual->advance (frameStep);
    }

    runFrames (state, [&]
    {
        feedOneFrame();
        visual->advance (frameStep);
        juce::Graphics g (canvas);
        g.addTransform (juce::AffineTransform::scale (zoom));
        visual->paintEntireComponent (g, false);
        benchmark::DoNotOptimize (canvas.getPixelData());
    });
}

void responseDisplayRepaint (benchmark::State& state)
{
    auto eq = std::make_shared<zephrane::GraphicEq>();
    const float gains[zephrane::GraphicEq::numBands] = { 3, -2, 0, 12, 12, 0, -4, 2 };
    eq->setBands (gains, 0.0f);

    zephrane::ResponseDisplay display (zephrane::blockColour (12), 14.0f, -14.0f, 25.0, 12000.0);
    display.magnitude = vorn::test::eqCurve (eq);
    display.setBounds (0, 0, 954, 110);   // the EQ panel's display
    display.updateCurve();

    juce::Image canvas (juce::Image::ARGB, 954, 110, true, juce::SoftwareImageType());
    runFrames (state, [&]
    {
        juce::Graphics g (canvas);
        display.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (canvas.getPixelData());
    });
}

// The recomputation a changed EQ key costs: 160 points of eight sections each.
void responseDisplayRecompute (benchmark::State& state)
{
    auto eq = std::make_shared<zephrane::GraphicEq>();
    zephrane::ResponseDisplay display (zephrane::blockColour (12), 14.0f, -14.0f, 25.0, 12000.0);
    display.magnitude = vorn::test::eqCurve (eq);
    int key = 0;
    display.curveKey = [&key] { return juce::String (key); };
    runFrames (state, [&]
    {
        ++key;
        const float gains[zephrane::GraphicEq::numBands] = { 3, -2, 0, 12, (float) (key % 12), 0, -4, 2 };
        eq->setBands (gains, 0.0f);
        display.updateCurve();
        benchmark::DoNotOptimize (display.curveDb.data());
    });
}
void mainViewTick (benchmark::State& state)
{
    const bool tunerOpen = state.range (0) != 0;
    auto processor = std::make_unique<ZephraneProcessor>();
    zephrane::ZephraneLook look;
    auto view = std::make_unique<zephrane::ZephraneView> (*processor);
    view->setLookAndFeel (&look);
    view->setBounds (0, 0, 1180, 780);
    view->stopTimer();   // stepped here instead
    view->tunerOverlay.pitchSource = [] { return 41.2f; };
    view->setTunerOpen (tunerOpen);

    juce::Image canvas (juce::Image::ARGB, 1180, 780, true, juce::SoftwareImageType());
    {
        juce::Graphics g (canvas);
        view->paintEntireComponent (g, false);
    }

    juce::RectangleList<int> invalidated;
    invalidated.add (view->chainView.getBounds());
    invalidated.add (view->meterArea.expanded (8));
    if (tunerOpen)
        invalidated.add (view->tunerOverlay.getBounds());

    float level = 0.0f;
    double totalMs = 0.0;
    for (auto _ : state)
    {
        level = level > 1.0f ? 0.05f : level + 0.07f;   // meters that move every tick
        processor->inputPeak.store (level);
        processor->outputPeak.store (level * 0.8f);

        const auto start = std::chrono::steady_clock::now();
        view->timerCallback();
        {
            juce::Graphics g (canvas);
            g.reduceClipRegion (invalidated);
            view->paintEntireComponent (g, false);
        }
        totalMs += std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize (canvas.getPixelData());
    }
    const double perTick = totalMs / (double) juce::jmax<std::int64_t> (1, state.iterations());
    state.counters["tick_ms"] = perTick;
    state.counters["budget_pct"] = 100.0 * perTick / 33.0;

    view->setLookAndFeel (nullptr);
}

// The amp panel with each amp model (0..4), or grind's panel (-1).
void editorFrame (benchmark::State& state)
{
    const double zoom = (double) state.range (0) / 100.0;
    const int model = (int) state.range (1);
    const int panel = model < 0 ? 6 : 9;

    auto processor = std::make_unique<ZephraneProcessor>();
    if (model >= 0)
    {
        auto* ampModel = processor->apvts.getParameter (ParamIDs::ampModel);
        ampModel->setValueNotifyingHost (ampModel->convertTo0to1 ((float) model));
    }
    auto editor = std::make_unique<ZephraneEditor> (*processor);
    auto& view = editor->view;
    view.stopTimer();   // stepped here, every other refresh
    editor->setSize (juce::roundToInt (1180 * zoom), juce::roundToInt (780 * zoom));
    view.chainView.setSelected (panel);
    view.panelHost.showBlock (panel);

    vorn::test::PluginWindow window;
    window.setSize (editor->getWidth(), editor->getHeight());
    window.addAndMakeVisible (*editor);
    window.setVisible (true);   // on no desktop: only so that repaints reach it
    auto* dirty = new vorn::test::RepaintRecorder (window);
    dirty->exposeUnpainted = false;   // the peer paints over what it left, at no cost
    window.setCachedComponentImage (dirty);

    juce::Image image (juce::Image::ARGB, window.getWidth(), window.getHeight(), true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        window.paintEntireComponent (g, true);
    }
    dirty->region.clear();

    const auto& columns = rigColumns (model);
    size_t next = 0;
    double clock = 0.0;
    std::int64_t refresh = 0;
    double dirtyPixels = 0.0;
    // The audio thread's part: two columns of the rig's output, and the meters' peaks.
    auto play = [&]
    {
        float peak = 0.0f;
        for (int i = 0; i < columnsPerFrame; ++i, next = (next + 1) % columns.size())
        {
            vorn::test::writeColumns (processor->waveFeed, 1, columns[next].first, columns[next].second);
            peak = juce::jmax (peak, columns[next].first, -columns[next].second);
        }
        processor->inputPeak.store (juce::jmax (processor->inputPeak.load(), peak));
        processor->outputPeak.store (juce::jmax (processor->outputPeak.load(), 0.8f * peak));
    };
    auto refreshDisplay = [&]
    {
        clock += frameStep;
        if (refresh++ % 2 == 0)
            view.timerCallback();
        view.panelHost.rigVisual.frame (clock);
        dirtyPixels += dirty->area();
        dirty->paint (image.getBounds());
    };

    for (int i = 0; i < 300; ++i)   // five seconds: a full band, particles in flight
    {
        play();
        refreshDisplay();
        dirty->copyPainted (image);
    }

    dirtyPixels = 0.0;
    double totalMs = 0.0;
    for (auto _ : state)
    {
        play();
        const auto start = std::chrono::steady_clock::now();
        refreshDisplay();
        totalMs += std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        dirty->copyPainted (image);   // the window system's copy to the screen: not the plug-in's time
        benchmark::DoNotOptimize (image.getPixelData());
    }
    const auto frames = (double) juce::jmax<std::int64_t> (1, state.iterations());
    const double perFrame = totalMs / frames;
    const double peak = vorn::bench::measurePeakGflops();
    state.counters["frame_ms"] = perFrame;
    state.counters["core_pct"] = 100.0 * perFrame / frameBudgetMs;
    state.counters["peak_GFLOPs"] = peak;
    state.counters["core_pct_100GF"] = 100.0 * perFrame / frameBudgetMs * peak / 100.0;
    state.counters["dirty_kpx"] = dirtyPixels / frames / 1000.0;
    const char* models[] = { "KORVAL", "DRASK", "VELTOR", "HESKAR", "ZELM" };
    state.SetLabel (model < 0 ? "grind panel" : std::string ("amp panel, ") + models[model]);

    if (const char* png = std::getenv ("VORN_BENCH_PNG"))
    {
        juce::File f (juce::String (png) + "_" + juce::String (model) + "_" + juce::String (state.range (0)) + ".png");
        f.deleteFile();
        juce::FileOutputStream out (f);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
    window.removeChildComponent (editor.get());
    editor.reset();
}
} // namespace

BENCHMARK (editorFrame)->ArgNames ({ "zoom_pct", "amp_model" })->ArgsProduct ({ { 60, 100, 125, 160 }, { 0, 1, 2, 3, 4, -1 } })->Unit (benchmark::kMillisecond);
BENCHMARK (mainViewTick)->ArgName ("tuner")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
BENCHMARK (rigVisualFrame)->ArgNames ({ "style", "zoom_pct" })->ArgsProduct ({ { -1, 0, 1, 2, 3, 4 }, { 100, 160 } })->Unit (benchmark::kMillisecond);
BENCHMARK (responseDisplayRepaint)->Unit (benchmark::kMillisecond);
BENCHMARK (responseDisplayRecompute)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    // The window stores its zoom: never in the user's own settings.
    if (juce::SystemStats::getEnvironmentVariable ("VORN_SETTINGS_FOLDER", {}).isEmpty())
        setenv ("VORN_SETTINGS_FOLDER", juce::File::getSpecialLocation (juce::File::tempDirectory)
                                            .getChildFile ("vorn-editor-bench").getFullPathName().toRawUTF8(), 1);
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
