#include "HostFixture.h"
#include "HostWindow.h"
#include "WindowManagerAtoms.h"
#include "XInput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The plug-in's window opened through VST3 the way a DAW opens it: the host's window on the
// (virtual) display, the plug-in's view attached to it as an X11 child window, resized by
// the host, clicked with the pointer, closed and opened again.

using namespace vorn::host;

namespace
{

// A window manager for the length of a test, as a player's desktop has one: Openbox, when it
// is installed and no other manages the display. It stops with the test.
class WindowManager
{
public:
    explicit WindowManager (XInput& x) : input (x)
    {
        if (input.hasWindowManager() || ! process.start (juce::StringArray { "openbox", "--sm-disable" }, 0))
            return;
        for (int i = 0; i < 150 && ! input.hasWindowManager(); ++i)
            juce::Thread::sleep (20);
    }

    ~WindowManager()
    {
        if (! process.isRunning())
            return;
        process.kill();
        process.waitForProcessToFinish (2000);
        for (int i = 0; i < 100 && input.hasWindowManager(); ++i)
            juce::Thread::sleep (20);
    }

private:
    XInput& input;
    juce::ChildProcess process;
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

} // namespace

TEST (HostEditor, OpensResizesTunesAndReopensAtTheSameSize)
{
    XInput pointer;
    if (! pointer.isAvailable() || juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs an X display with the XTest extension (run under xvfb-run)";

    // The plug-in keeps its zoom in the settings folder the test run gives it; start afresh.
    const auto settingsFile = editorSettingsFile();
    ASSERT_NE (settingsFile, juce::File()) << "run through ctest, which sets VORN_SETTINGS_FOLDER";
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
        {
            EXPECT_EQ (host.editor->getLocalBounds(), juce::Rectangle<int> (1180, 780)) << "the display's scale on Xvfb";
            EXPECT_EQ (host.reportedSize, host.editor->getLocalBounds()) << "the view reports its own size";
        }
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

namespace
{
// What a key could change in the plug-in: every parameter, the preset and the chain.
struct PluginSnapshot
{
    explicit PluginSnapshot (juce::AudioPluginInstance& plugin)
    {
        for (auto* parameter : plugin.getParameters())
            values.push_back (parameter->getValue());
        const auto tree = pluginTree (plugin);
        preset = tree.getProperty ("preset").toString();
        chain = tree.getProperty ("chain").toString();
    }

    bool operator== (const PluginSnapshot& other) const
    {
        return values == other.values && preset == other.preset && chain == other.chain;
    }

    std::vector<float> values;
    juce::String preset, chain;
};

float valueOf (juce::AudioPluginInstance& plugin, const juce::String& identifier)
{
    const int index = parameterIndex (plugin, identifier);
    return index >= 0 ? plugin.getParameters()[index]->getValue() : -1.0f;
}

// The plug-in prepared and its window open in the host's, with the X server's pointer and
// keyboard at hand.
class HostEditorKeys : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! input.isAvailable() || juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            GTEST_SKIP() << "needs an X display with the XTest extension (run under xvfb-run)";

        plugin = instantiate (48000.0, 256);
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (48000.0, 256);
        host = std::make_unique<HostWindow> (*plugin);
        ASSERT_NE (host->editor, nullptr);
        ASSERT_NE (host->window.getPeer(), nullptr);
    }

    void TearDown() override
    {
        if (plugin != nullptr)
            plugin->releaseResources();
        host.reset();
        plugin.reset();
    }

    XInput input;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<HostWindow> host;
};
} // namespace

TEST_F (HostEditorKeys, TypesIntoAValueBoxAfterADragAndLeavesKeysItHasNoUseFor)
{
    // The Output knob of the MASTER column: its dial, then its value box under it.
    const juce::Point<int> outputDial { 1072, 521 }, outputValueBox { 1072, 577 }, presetBox { 546, 29 };
    const float before = valueOf (*plugin, "outGain");
    input.drag (host->onScreen (outputDial), host->onScreen (outputDial.translated (0, -40)));
    EXPECT_GT (valueOf (*plugin, "outGain"), before) << "dragged up";

    // The preset selector keeps the keyboard focus after its list is closed; then the host
    // takes the keyboard back, as Ardour does during a drag.
    input.click (host->onScreen (presetBox));
    input.key ("Escape");
    input.focus (*host->window.getPeer());

    input.click (host->onScreen (outputValueBox));
    input.type ("-6");
    input.key ("Return");
    pumpMessages (100);
    EXPECT_NEAR (valueOf (*plugin, "outGain"), 18.0f / 48.0f, 1.0e-4f) << "-6 dB typed into the box";

    // A click on the background, then keys the DAW owns: the plug-in keeps everything.
    const PluginSnapshot typed (*plugin);
    input.click (host->onScreen ({ 300, 40 }));
    for (const char* key : { "space", "Up", "Down", "Right", "Return" })
        input.key (key);
    pumpMessages (100);
    EXPECT_TRUE (PluginSnapshot (*plugin) == typed) << "Space, Return and the arrows after a click on the background";
}

TEST_F (HostEditorKeys, EscapeCallsATileDragOffAndTheKeysAreTheHostsAgainAfterIt)
{
    // The host has the keyboard when the player grabs a tile: a click on a control that takes
    // no keys leaves them where they were.
    const auto hostKeys = input.makeFocusWindow (*host->window.getPeer());
    ASSERT_TRUE (input.hasKeyboard (hostKeys));
    const auto heard = [&] (const std::vector<unsigned>& keys, const char* name)
    { return std::find (keys.begin(), keys.end(), input.keyCode (name)) != keys.end(); };

    // The default chain's gate tile, first in lane pre, and a point in the empty lane B.
    const juce::Point<int> gateTile { 116, 126 }, laneB { 370, 192 };
    const auto chainOf = [this] { return pluginTree (*plugin).getProperty ("chain").toString(); };
    const auto chainBefore = chainOf();
    ASSERT_TRUE (chainBefore.startsWith ("pre=gate,")) << chainBefore;

    input.press (host->onScreen (gateTile));
    input.moveInSteps (host->onScreen (gateTile), host->onScreen (laneB));
    input.key ("Escape");
    EXPECT_FALSE (heard (input.keysPressedIn (hostKeys), "Escape")) << "the drag had the Escape, not the host";
    EXPECT_TRUE (input.hasKeyboard (hostKeys)) << "called off, the drag gives the keys back with the button still down";
    input.moveTo (host->onScreen (laneB.translated (20, 0)));
    input.release();
    EXPECT_EQ (chainOf(), chainBefore) << "Escape, then released over lane B";

    // Keys the DAW owns go to the host and change nothing in the plug-in.
    const PluginSnapshot afterDrag (*plugin);
    for (const char* key : { "space", "Up", "Down" })
        input.key (key);
    pumpMessages (100);
    const auto keys = input.keysPressedIn (hostKeys);
    EXPECT_TRUE (heard (keys, "space") && heard (keys, "Up") && heard (keys, "Down"));
    EXPECT_TRUE (PluginSnapshot (*plugin) == afterDrag);

    // The same drag without Escape moves the block and gives the keys back at the release.
    input.drag (host->onScreen (gateTile), host->onScreen (laneB));
    EXPECT_TRUE (chainOf().contains ("b=gate;")) << chainOf();
    EXPECT_TRUE (input.hasKeyboard (hostKeys));

    input.destroy (hostKeys);
}

namespace
{
// The plug-in's window under a bar of the host's own in the host's window, and a window of the
// host's holding the keyboard: a DAW's plug-in window. On a bare X server, and on a desktop
// with a window manager, which gives a window the keyboard at a click in it.
enum class WindowManagement { none, openbox };

class HostEditorMenus : public ::testing::TestWithParam<WindowManagement>
{
protected:
    static constexpr int hostBar = 40;

    void SetUp() override
    {
        if (! input.isAvailable() || juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            GTEST_SKIP() << "needs an X display with the XTest extension (run under xvfb-run)";

        if (GetParam() == WindowManagement::none && input.hasWindowManager())
            GTEST_SKIP() << "a window manager runs on this display";
        if (GetParam() == WindowManagement::openbox)
        {
            windowManager = std::make_unique<WindowManager> (input);
            if (! input.hasWindowManager())
                GTEST_SKIP() << "needs Openbox";
        }

        plugin = instantiate (48000.0, 256);
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (48000.0, 256);
        host = std::make_unique<HostWindow> (*plugin, hostBar);
        ASSERT_NE (host->editor, nullptr);
        ASSERT_NE (host->window.getPeer(), nullptr);
        // The host's focus window has the keyboard, or its window itself (a window manager gives
        // it the keyboard at a click): both are the host's.
        hostKeys = input.makeFocusWindow (*host->window.getPeer());
        input.listenForKeys (*host->window.getPeer());
        hostWindows = { hostKeys, (unsigned long) (juce::pointer_sized_uint) host->window.getPeer()->getNativeHandle() };
        ASSERT_TRUE (input.hasKeyboard (hostKeys));
    }

    void TearDown() override
    {
        if (hostKeys != 0)
            input.destroy (hostKeys);
        if (plugin != nullptr)
            plugin->releaseResources();
        host.reset();
        plugin.reset();
        windowManager.reset();
    }

    // A point of the screen outside the host's window and outside the menus: the desktop.
    juce::Point<int> onTheDesktop (const std::vector<juce::Rectangle<int>>& menus) const
    {
        const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea.reduced (8);
        for (const auto corner : { screen.getBottomRight(), screen.getBottomLeft(), screen.getTopRight(), screen.getTopLeft() })
            if (! host->window.getScreenBounds().contains (corner)
                && std::none_of (menus.begin(), menus.end(), [corner] (auto menu) { return menu.contains (corner); }))
                return corner;
        return {};
    }

    XInput input;
    std::unique_ptr<WindowManager> windowManager;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<HostWindow> host;
    unsigned long hostKeys = 0;
    std::vector<unsigned long> hostWindows;
};

INSTANTIATE_TEST_SUITE_P (Desktops, HostEditorMenus, ::testing::Values (WindowManagement::none, WindowManagement::openbox),
                          [] (const auto& info) { return info.param == WindowManagement::none ? "BareXServer" : "Openbox"; });
} // namespace

TEST_P (HostEditorMenus, EveryMenuClosesOnEscapeAndOnAClickAnywhereOutsideItAndTheHostHearsNoEscape)
{
    // Where each menu opens, in the design space: the gate's tile with the right button, the
    // "+ ADD BLOCK" button, the preset selector, the quality box, the cabinet panel's model box
    // once the cab's tile has shown that panel, and the menu of the Output knob's value box (a
    // text editor's, shown without a target) with the right button once a click has opened the
    // box. The preset selector and the value box take the keys.
    struct Menu
    {
        const char* name;
        juce::Point<int> opener;
        unsigned button;
        std::optional<juce::Point<int>> firstClick;
        bool takesKeys;
    };
    const Menu menus[] = {
        { "the tile menu", { 116, 126 }, 3, std::nullopt, false },
        { "the add menu", { 1097, 78 }, 1, std::nullopt, false },
        { "the preset selector", { 546, 29 }, 1, std::nullopt, true },
        { "the quality box", { 987, 29 }, 1, std::nullopt, false },
        { "the cabinet's model box", { 200, 340 }, 1, juce::Point<int> { 626, 126 }, false },
        { "a value box's menu", { 1072, 577 }, 3, juce::Point<int> { 1072, 577 }, true },
    };
    enum class Close { escape, clickInThePlugIn, clickInTheHost, clickOnTheDesktop };
    const std::pair<Close, const char*> closes[] = { { Close::escape, "Escape" },
                                                     { Close::clickInThePlugIn, "a click in the plug-in's window" },
                                                     { Close::clickInTheHost, "a click in the host's window" },
                                                     { Close::clickOnTheDesktop, "a click on the desktop" } };
    const juce::Point<int> background { 300, 40 };   // the header, beside the logo
    const auto heard = [&] (const char* name)
    {
        const auto keys = input.keysPressedIn (hostWindows);
        return std::find (keys.begin(), keys.end(), input.keyCode (name)) != keys.end();
    };

    for (const auto& menu : menus)
    {
        for (const auto& [close, closeName] : closes)
        {
            SCOPED_TRACE (juce::String (menu.name) + ", closed by " + closeName);
            if (menu.firstClick.has_value())
                input.click (host->onScreen (*menu.firstClick));
            const PluginSnapshot before (*plugin);
            input.keysPressedIn (hostWindows);

            input.click (host->onScreen (menu.opener), menu.button);
            pumpUntil ([&] { return ! input.shownMenus().empty(); });
            pumpMessages (100);   // laid out and placed
            const auto shown = input.shownMenus();
            EXPECT_EQ (shown.size(), 1u) << "the menu opened";

            switch (close)
            {
                case Close::escape:            input.key ("Escape"); break;
                case Close::clickInThePlugIn:  input.click (host->onScreen (background)); break;
                case Close::clickInTheHost:    input.click (host->window.localPointToGlobal (juce::Point<int> (host->window.getWidth() / 2, hostBar / 2))); break;
                case Close::clickOnTheDesktop: input.click (onTheDesktop (shown)); break;
            }
            pumpMessages (150);

            EXPECT_TRUE (pumpUntil ([&] { return input.shownMenus().empty(); })) << "the menu closed";
            EXPECT_FALSE (heard ("Escape")) << "the host heard no Escape";
            EXPECT_TRUE (PluginSnapshot (*plugin) == before) << "nothing chosen";
            if (! menu.takesKeys)
                EXPECT_TRUE (input.hasKeyboard (hostWindows)) << "the keys stayed the host's";

            // A menu left open is closed from inside the plug-in's window, and the host takes
            // the keys back from a box that took them (a value box closes), for the next round.
            if (! input.shownMenus().empty())
                input.click (host->onScreen (background));
            input.focus (hostKeys);
        }
    }
}

TEST_P (HostEditorMenus, AClickOnAnItemChoosesItAndLeavesTheKeysToTheHost)
{
    // The gate's tile menu ("GATE", "Switch off", a separator, "Remove from chain") opened with
    // the right button, its middle item; the add menu's last item (the capture block, "NAM");
    // the quality box's last item ("8x", the default being "4x").
    struct Pick
    {
        const char* name;
        juce::Point<int> opener;
        unsigned button;
        float itemHeight;   // the item's place in the menu, 0 at the top and 1 at the bottom
        std::function<bool()> chosen;
    };
    const auto chain = [this] { return pluginTree (*plugin).getProperty ("chain").toString(); };
    const Pick picks[] = {
        { "Switch off", { 116, 126 }, 3, 0.5f, [this] { return valueOf (*plugin, "gateOn") < 0.5f; } },
        { "NAM", { 1097, 78 }, 1, 0.95f, [chain] { return chain().contains ("nam"); } },
        { "8x", { 987, 29 }, 1, 0.85f, [this] { return valueOf (*plugin, "quality") > 0.75f; } },
    };

    for (const auto& pick : picks)
    {
        SCOPED_TRACE (pick.name);
        input.click (host->onScreen (pick.opener), pick.button);
        pumpUntil ([&] { return ! input.shownMenus().empty(); });
        pumpMessages (100);   // laid out and placed
        const auto shown = input.shownMenus();
        ASSERT_EQ (shown.size(), 1u) << "the menu opened";
        const auto menu = shown.front();
        input.click ({ menu.getCentreX(), menu.getY() + (int) std::lround (pick.itemHeight * (float) menu.getHeight()) });
        pumpMessages (150);

        EXPECT_TRUE (pumpUntil ([&] { return input.shownMenus().empty(); })) << "the menu closed";
        EXPECT_TRUE (pumpUntil (pick.chosen)) << "the item was chosen";
        EXPECT_TRUE (input.hasKeyboard (hostWindows)) << "the keys stayed the host's";
    }
}

TEST (HostEditor, SizesTheHostAsksForAreAnsweredWithinTheLimitsAtTheDesignsShape)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";

    auto plugin = instantiate (48000.0, 256);
    ASSERT_NE (plugin, nullptr);
    HostWindow host (*plugin);
    ASSERT_NE (host.editor, nullptr);

    // JUCE's host asks canResize and checkSizeConstraint, takes the answer and passes it to onSize.
    const struct { int w, h; } asked[] = { { 2000, 500 }, { 300, 900 }, { 1800, 966 }, { 5000, 5000 }, { 0, 0 }, { 1000, 661 } };
    for (const auto& size : asked)
    {
        host.editor->setSize (size.w, size.h);
        pumpMessages (50);
        const int w = host.editor->getWidth(), h = host.editor->getHeight();
        EXPECT_TRUE (w >= 708 && w <= 1888 && h >= 468 && h <= 1248) << size.w << "x" << size.h << " answered " << w << "x" << h;
        EXPECT_NEAR (w * 780.0 / 1180.0, (double) h, 1.0) << size.w << "x" << size.h << " answered " << w << "x" << h;
    }
}
