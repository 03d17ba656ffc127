#include "HostFixture.h"
#include "WindowManagerAtoms.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <memory>

// The plug-in's window opened through VST3 the way a DAW opens it: the host's window on the
// (virtual) display, the plug-in's view attached to it as an X11 child window, resized by
// the host, clicked with the pointer, closed and opened again.

using namespace vorn::host;

namespace
{
// The pointer of the X server, moved and clicked as a player would (XTest).
class Pointer
{
public:
    Pointer()
    {
        auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        auto* xtst = dlopen ("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
        if (x11 == nullptr || xtst == nullptr)
            return;
        openDisplay = reinterpret_cast<void* (*) (const char*)> (dlsym (x11, "XOpenDisplay"));
        flush = reinterpret_cast<int (*) (void*)> (dlsym (x11, "XFlush"));
        motion = reinterpret_cast<int (*) (void*, int, int, int, unsigned long)> (dlsym (xtst, "XTestFakeMotionEvent"));
        button = reinterpret_cast<int (*) (void*, unsigned, int, unsigned long)> (dlsym (xtst, "XTestFakeButtonEvent"));
        if (openDisplay != nullptr && flush != nullptr && motion != nullptr && button != nullptr)
            display = openDisplay (nullptr);
    }

    bool isAvailable() const { return display != nullptr; }

    void click (juce::Point<int> screen)
    {
        motion (display, -1, screen.x, screen.y, 0);
        flush (display);
        pumpMessages (60);
        button (display, 1, 1, 0);
        flush (display);
        pumpMessages (60);
        button (display, 1, 0, 0);
        flush (display);
        pumpMessages (120);
    }

private:
    void* display = nullptr;
    void* (*openDisplay) (const char*) = nullptr;
    int (*flush) (void*) = nullptr;
    int (*motion) (void*, int, int, int, unsigned long) = nullptr;
    int (*button) (void*, unsigned, int, unsigned long) = nullptr;
};

// The largest output sample of a few blocks of noise.
float outputPeak (juce::AudioPluginInstance& plugin, int blocks = 8)
{
    juce::Random random (3);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    float peak = 0.0f;
    for (int b = 0; b < blocks; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (ch, i, random.nextFloat() - 0.5f);
        plugin.processBlock (buffer, midi);
        if (b >= blocks / 2)   // past any fade
            peak = juce::jmax (peak, buffer.getMagnitude (0, 256));
    }
    return peak;
}

// A host's window holding the plug-in's editor.
struct HostWindow
{
    explicit HostWindow (juce::AudioPluginInstance& plugin) : editor (plugin.createEditorIfNeeded())
    {
        if (editor == nullptr)
            return;
        window.setOpaque (true);
        window.addToDesktop (0);
        window.addAndMakeVisible (*editor);
        window.setSize (editor->getWidth(), editor->getHeight());
        window.setVisible (true);
        pumpMessages (300);
        window.setSize (editor->getWidth(), editor->getHeight());
        pumpMessages (100);
    }

    ~HostWindow()
    {
        if (editor != nullptr)
            window.removeChildComponent (editor.get());
        editor.reset();
        window.removeFromDesktop();
        pumpMessages (100);
    }

    // A point of the plug-in's design space (1180 x 780) on the screen.
    juce::Point<int> onScreen (juce::Point<int> design) const
    {
        const double k = editor->getWidth() / 1180.0;
        return editor->localPointToGlobal (juce::Point<int> ((int) std::lround (design.x * k), (int) std::lround (design.y * k)));
    }

    juce::Component window;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};
} // namespace

TEST (HostEditor, OpensResizesTunesAndReopensAtTheSameSize)
{
    Pointer pointer;
    if (! pointer.isAvailable() || juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs an X display with the XTest extension (run under xvfb-run)";

    // The plug-in keeps its zoom in the settings folder the test run gives it; start afresh.
    const auto folder = juce::SystemStats::getEnvironmentVariable ("VORN_SETTINGS_FOLDER", {});
    ASSERT_TRUE (juce::File::isAbsolutePath (folder)) << "run through ctest, which sets VORN_SETTINGS_FOLDER";
    const auto settingsFile = juce::File (folder).getChildFile ("Vorn.settings");
    settingsFile.deleteFile();

    auto plugin = instantiate (48000.0, 256);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 256);
    ASSERT_TRUE (plugin->hasEditor());
    const float playing = outputPeak (*plugin);
    ASSERT_GT (playing, 0.01f);

    juce::Rectangle<int> lastSize;
    for (int round = 0; round < 4; ++round)
    {
        HostWindow host (*plugin);
        ASSERT_NE (host.editor, nullptr);
        ASSERT_NE (host.window.getPeer(), nullptr);
        if (round == 0)
            EXPECT_EQ (host.editor->getLocalBounds(), juce::Rectangle<int> (1180, 780)) << "the display's scale on Xvfb";
        else
            EXPECT_EQ (host.editor->getLocalBounds(), lastSize) << "reopened at the size it was left at, round " << round;

        // The host resizes the window; the plug-in keeps its aspect ratio.
        const int width = round % 2 == 0 ? 944 : 1299;
        host.editor->setSize (width, (int) std::lround (width * 780.0 / 1180.0));
        host.window.setSize (host.editor->getWidth(), host.editor->getHeight());
        pumpMessages (150);
        EXPECT_EQ (host.editor->getWidth(), width) << round;
        EXPECT_NEAR (host.editor->getHeight(), width * 780.0 / 1180.0, 1.0) << round;
        lastSize = host.editor->getLocalBounds();

        // TUNER, clicked with the pointer: the output goes silent while it is open.
        pointer.click (host.onScreen ({ 1080, 29 }));
        EXPECT_EQ (outputPeak (*plugin), 0.0f) << "tuner open, round " << round;

        if (round % 2 == 1)
        {
            pointer.click (host.onScreen ({ 1080, 29 }));
            EXPECT_GT (outputPeak (*plugin), 0.01f) << "tuner closed again, round " << round;
            pointer.click (host.onScreen ({ 546, 29 }));   // the preset box: its menu opens
        }
        // The window closes with the tuner open (even rounds) or a menu open (odd rounds).
    }

    EXPECT_GT (outputPeak (*plugin), 0.01f) << "closing the window released the tuner's mute";
    plugin->releaseResources();
    plugin.reset();
    settingsFile.deleteFile();
}
