#include "HostFixture.h"
#include "HostWindow.h"
#include "Vst3Host.h"
#include "XServer.h"
#include "WindowManagerAtoms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

// Ardour takes the size a view reports as its window's smallest size and never asks for the
// size constraints: there the view reports its smallest size, so that the player can shrink
// the window down to the limits. The plug-in knows its host by the host program's file name,
// which for this test contains "ardour".
//
// Ardour opens its window at the size the view reports and shows it only after attaching the
// view, so a resizeView that comes while the view is attached moves nothing on screen; once the
// window is shown it resizes it as asked. Each size its window takes goes to the plug-in's own
// X window (the host resizes it, and makes it 1 x 1 for a moment while it shows the window), and
// to onSize only when it differs from the view's getSize.

namespace juce
{
// Sizes in failure messages.
inline void PrintTo (const Rectangle<int>& r, std::ostream* os)
{
    *os << r.getWidth() << " x " << r.getHeight();
}
} // namespace juce

using namespace vorn::host;
using namespace Steinberg;

TEST (HostEditorInArdour, ReportsItsSmallestSize)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    ASSERT_TRUE (juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFileName().containsIgnoreCase ("ardour"));

    auto plugin = instantiate (48000.0, 256);
    ASSERT_NE (plugin, nullptr);
    HostWindow host (*plugin);
    ASSERT_NE (host.editor, nullptr);
    EXPECT_EQ (host.reportedSize, juce::Rectangle<int> (708, 468));
}

namespace
{
// Ardour's plug-in window, as it treats a view: the window of the test stands for the window
// Ardour shows, and its run loop serves the plug-in's file descriptors on the message thread.
class ArdourWindow final : public HostFrame
{
public:
    ArdourWindow (IPlugView& v, XServer& x) : HostFrame (runLoop), view (v), x11 (x)
    {
        // The window's size request, and so its first size, is the view's answer to getSize.
        ViewRect asked;
        view.getSize (&asked);
        size = { asked.getWidth(), asked.getHeight() };
        view.canResize();

        window.setOpaque (true);
        window.setSize (size.getWidth(), size.getHeight());
        window.addToDesktop (0);
        window.setVisible (true);
        pumpMessages (50);

        view.setFrame (this);
        attachedOk = view.attached ((void*) window.getPeer()->getNativeHandle(), kPlatformTypeX11EmbedWindowID) == kResultOk;
        pumpMessages (20);

        // The window goes on screen at its size request; on the way the plug-in's window is
        // made 1 x 1 for a moment.
        shown = true;
        for (auto child : x11.childrenOf ((unsigned long) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle()))
            x11.resize (child, { 1, 1 });
        pumpMessages (20);
        ViewRect request;
        view.getSize (&request);
        allocate ({ request.getWidth(), request.getHeight() });
        pumpMessages (1000);   // until the window has settled
    }

    ~ArdourWindow()
    {
        view.removed();
        view.setFrame (nullptr);
        pumpMessages (50);
        window.removeFromDesktop();
    }

    // The player resizes the window with the window manager.
    void resizeByWindowManager (juce::Rectangle<int> newSize)
    {
        allocate (newSize);
        pumpMessages (200);
    }

    juce::Rectangle<int> pluginWindowSize()
    {
        const auto children = x11.childrenOf ((unsigned long) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle());
        if (children.size() != 1)
            return {};
        const auto found = x11.sizeOf (children.front());
        return { found.width, found.height };
    }

    bool attachedOk = false;
    juce::Rectangle<int> size;

    tresult PLUGIN_API resizeView (IPlugView* asking, ViewRect* newSize) override
    {
        if (asking != &view || newSize == nullptr)
            return kInvalidArgument;
        view.canResize();
        if (shown)
        {
            // The window is resized as asked; its new size reaches the view later.
            const juce::Rectangle<int> asked (newSize->getWidth(), newSize->getHeight());
            juce::MessageManager::callAsync ([this, asked, alive = std::weak_ptr<bool> (alive)]
                                             {
                                                 if (! alive.expired())
                                                     allocate (asked);
                                             });
        }
        return view.onSize (newSize);
    }

private:
    // The window has a new size: the plug-in's window is made as large, and the view hears of
    // it only when its getSize says otherwise.
    void allocate (juce::Rectangle<int> newSize)
    {
        size = newSize;
        window.setSize (size.getWidth(), size.getHeight());
        for (auto child : x11.childrenOf ((unsigned long) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle()))
            x11.resize (child, { size.getWidth(), size.getHeight() });

        ViewRect reported;
        if (view.getSize (&reported) == kResultOk && (reported.getWidth() != size.getWidth() || reported.getHeight() != size.getHeight()))
        {
            ViewRect allocation (0, 0, size.getWidth(), size.getHeight());
            if (view.canResize() == kResultTrue)
                view.onSize (&allocation);
        }
    }

    IPlugView& view;
    XServer& x11;
    juce::Component window;
    bool shown = false;
    HostRunLoop runLoop;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};

// The zoom the plug-in remembers, read from its settings file (0 when there is none).
double storedScale (const juce::File& settingsFile)
{
    const auto xml = juce::parseXML (settingsFile);
    if (xml == nullptr)
        return 0.0;
    for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
        if (value->getStringAttribute ("name") == "scale")
            return value->getDoubleAttribute ("val");
    return 0.0;
}

juce::Rectangle<int> windowAtWidth (int width)
{
    return { width, (int) std::lround (width * 780.0 / 1180.0) };
}
} // namespace

TEST (HostEditorInArdour, OpensAtTheRememberedZoomAndRemembersTheOnesThePlayerChooses)
{
    XServer x11;
    if (! x11.isAvailable() || juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";

    const auto settingsFile = editorSettingsFile();
    ASSERT_NE (settingsFile, juce::File()) << "run through ctest, which sets VORN_SETTINGS_FOLDER";
    ASSERT_TRUE (settingsFile.getParentDirectory().createDirectory());
    ASSERT_TRUE (settingsFile.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                               "<PROPERTIES>\n  <VALUE name=\"scale\" val=\"0.8\"/>\n</PROPERTIES>\n"));

    Vst3Module module;
    Vst3PlugIn plugIn (module);

    // Each round opens a new view, as Ardour does for a plug-in added again or a session
    // loaded again, and closes it after the player has (or hasn't) resized the window.
    const struct
    {
        juce::Rectangle<int> opensAt, resizedTo;
        double remembered;
    } rounds[] = {
        { windowAtWidth (944), {}, 0.8 },                                        // opened and closed untouched
        { windowAtWidth (944), windowAtWidth (1000), 1000.0 / 1180.0 },          // made larger
        { windowAtWidth (1000), { 708, 468 }, 0.6 },                             // shrunk to the smallest
        { { 708, 468 }, windowAtWidth (1888), 1.6 },                             // the largest
    };
    for (const auto& round : rounds)
    {
        {
            auto* view = plugIn.createView();
            ASSERT_NE (view, nullptr);
            {
                ArdourWindow ardour (*view, x11);
                ASSERT_TRUE (ardour.attachedOk);
                EXPECT_EQ (ardour.size, round.opensAt) << "the window the host shows";
                EXPECT_EQ (ardour.pluginWindowSize(), round.opensAt) << "the view fills it";
                ViewRect reported;
                view->getSize (&reported);
                EXPECT_EQ (juce::Rectangle<int> (reported.getWidth(), reported.getHeight()), juce::Rectangle<int> (708, 468))
                    << "the window can still be shrunk to the smallest size";

                if (! round.resizedTo.isEmpty())
                {
                    ardour.resizeByWindowManager (round.resizedTo);
                    EXPECT_EQ (ardour.pluginWindowSize(), round.resizedTo);
                }
            }
            view->release();
            pumpMessages (50);
        }
        EXPECT_NEAR (storedScale (settingsFile), round.remembered, 1.0e-6) << "opened at " << round.opensAt.toString();
    }
    settingsFile.deleteFile();
}
