#include "HostFixture.h"
#include "HostWindow.h"
#include "WindowManagerAtoms.h"

#include <gtest/gtest.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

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
// The few Xlib calls a host makes on the plug-in's window (Xlib's headers clash with JUCE's).
class XWindows
{
public:
    XWindows()
    {
        auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (x11 == nullptr)
            return;
        auto openDisplay = reinterpret_cast<void* (*) (const char*)> (dlsym (x11, "XOpenDisplay"));
        queryTree = reinterpret_cast<int (*) (void*, unsigned long, unsigned long*, unsigned long*, unsigned long**, unsigned*)> (
            dlsym (x11, "XQueryTree"));
        resizeWindow = reinterpret_cast<int (*) (void*, unsigned long, unsigned, unsigned)> (dlsym (x11, "XResizeWindow"));
        getGeometry = reinterpret_cast<int (*) (void*, unsigned long, unsigned long*, int*, int*, unsigned*, unsigned*, unsigned*, unsigned*)> (
            dlsym (x11, "XGetGeometry"));
        sync = reinterpret_cast<int (*) (void*, int)> (dlsym (x11, "XSync"));
        xfree = reinterpret_cast<int (*) (void*)> (dlsym (x11, "XFree"));
        closeDisplay = reinterpret_cast<int (*) (void*)> (dlsym (x11, "XCloseDisplay"));
        if (openDisplay != nullptr && queryTree != nullptr && resizeWindow != nullptr && getGeometry != nullptr
            && sync != nullptr && xfree != nullptr && closeDisplay != nullptr)
            display = openDisplay (nullptr);
    }

    ~XWindows()
    {
        if (display != nullptr)
            closeDisplay (display);
    }

    bool isAvailable() const { return display != nullptr; }

    std::vector<unsigned long> childrenOf (unsigned long window)
    {
        unsigned long root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        std::vector<unsigned long> found;
        if (queryTree (display, window, &root, &parent, &children, &count) != 0 && children != nullptr)
        {
            found.assign (children, children + count);
            xfree (children);
        }
        return found;
    }

    void resize (unsigned long window, juce::Rectangle<int> size)
    {
        resizeWindow (display, window, (unsigned) juce::jmax (1, size.getWidth()), (unsigned) juce::jmax (1, size.getHeight()));
        sync (display, 0);
    }

    juce::Rectangle<int> sizeOf (unsigned long window)
    {
        unsigned long root = 0;
        int x = 0, y = 0;
        unsigned w = 0, h = 0, border = 0, depth = 0;
        getGeometry (display, window, &root, &x, &y, &w, &h, &border, &depth);
        return { (int) w, (int) h };
    }

private:
    void* display = nullptr;
    int (*queryTree) (void*, unsigned long, unsigned long*, unsigned long*, unsigned long**, unsigned*) = nullptr;
    int (*resizeWindow) (void*, unsigned long, unsigned, unsigned) = nullptr;
    int (*getGeometry) (void*, unsigned long, unsigned long*, int*, int*, unsigned*, unsigned*, unsigned*, unsigned*) = nullptr;
    int (*sync) (void*, int) = nullptr;
    int (*xfree) (void*) = nullptr;
    int (*closeDisplay) (void*) = nullptr;
};

// The bundle's component and controller, made and connected as a host makes them.
class PlugIn
{
public:
    PlugIn()
    {
        handle = dlopen (bundle().getChildFile ("Contents/x86_64-linux/Vorn.so").getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        auto moduleEntry = reinterpret_cast<bool (*) (void*)> (dlsym (handle, "ModuleEntry"));
        auto getFactory = reinterpret_cast<IPluginFactory* (*) ()> (dlsym (handle, "GetPluginFactory"));
        if (moduleEntry == nullptr || getFactory == nullptr || ! moduleEntry (handle))
            return;
        entered = true;
        factory = getFactory();
        if (factory == nullptr)
            return;

        for (int32 i = 0; i < factory->countClasses() && component == nullptr; ++i)
        {
            PClassInfo info;
            if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                factory->createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&component));
        }
        if (component == nullptr || component->initialize (nullptr) != kResultOk)
            return;

        TUID controllerId;
        if (component->getControllerClassId (controllerId) != kResultOk
            || factory->createInstance (controllerId, Vst::IEditController::iid, reinterpret_cast<void**> (&controller)) != kResultOk
            || controller == nullptr || controller->initialize (nullptr) != kResultOk)
            return;

        component->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&componentPoint));
        controller->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&controllerPoint));
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->connect (controllerPoint);
            controllerPoint->connect (componentPoint);
        }
    }

    ~PlugIn()
    {
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }
        for (FUnknown* point : { static_cast<FUnknown*> (componentPoint), static_cast<FUnknown*> (controllerPoint) })
            if (point != nullptr)
                point->release();
        if (controller != nullptr)
        {
            controller->terminate();
            controller->release();
        }
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
        if (factory != nullptr)
            factory->release();
        if (entered)
            if (auto moduleExit = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit")))
                moduleExit();
        if (handle != nullptr)
            dlclose (handle);
    }

    IPlugView* createView() const
    {
        return controller != nullptr ? controller->createView (Vst::ViewType::kEditor) : nullptr;
    }

private:
    void* handle = nullptr;
    bool entered = false;
    IPluginFactory* factory = nullptr;
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
};

// Ardour's plug-in window, as it treats a view: the window of the test stands for the window
// Ardour shows, and its run loop serves the plug-in's file descriptors on the message thread.
class ArdourWindow final : public IPlugFrame, public Linux::IRunLoop
{
public:
    ArdourWindow (IPlugView& v, XWindows& x) : view (v), x11 (x)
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
        for (auto& entry : handlers)
            juce::LinuxEventLoop::unregisterFdCallback (entry.first);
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
        return children.size() == 1 ? x11.sizeOf (children.front()) : juce::Rectangle<int>();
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

    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        if (handler == nullptr)
            return kInvalidArgument;
        auto& list = handlers[fd];
        if (list.empty())
            juce::LinuxEventLoop::registerFdCallback (fd, [this] (int ready)
                                                      {
                                                          for (auto* h : handlers[ready])
                                                              h->onFDIsSet (ready);
                                                      });
        list.push_back (handler);
        return kResultTrue;
    }

    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
    {
        for (auto entry = handlers.begin(); entry != handlers.end();)
        {
            auto& list = entry->second;
            list.erase (std::remove (list.begin(), list.end(), handler), list.end());
            if (list.empty())
            {
                juce::LinuxEventLoop::unregisterFdCallback (entry->first);
                entry = handlers.erase (entry);
            }
            else
                ++entry;
        }
        return kResultTrue;
    }

    tresult PLUGIN_API registerTimer (Linux::ITimerHandler*, Linux::TimerInterval) override { return kNotImplemented; }
    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler*) override { return kNotImplemented; }

    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        if (FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid))
        {
            *object = static_cast<Linux::IRunLoop*> (this);
            return kResultOk;
        }
        if (FUnknownPrivate::iidEqual (iid, IPlugFrame::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            *object = static_cast<IPlugFrame*> (this);
            return kResultOk;
        }
        *object = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1000; }
    uint32 PLUGIN_API release() override { return 1000; }

private:
    // The window has a new size: the plug-in's window is made as large, and the view hears of
    // it only when its getSize says otherwise.
    void allocate (juce::Rectangle<int> newSize)
    {
        size = newSize;
        window.setSize (size.getWidth(), size.getHeight());
        for (auto child : x11.childrenOf ((unsigned long) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle()))
            x11.resize (child, size);

        ViewRect reported;
        if (view.getSize (&reported) == kResultOk && (reported.getWidth() != size.getWidth() || reported.getHeight() != size.getHeight()))
        {
            ViewRect allocation (0, 0, size.getWidth(), size.getHeight());
            if (view.canResize() == kResultTrue)
                view.onSize (&allocation);
        }
    }

    IPlugView& view;
    XWindows& x11;
    juce::Component window;
    bool shown = false;
    std::map<int, std::vector<Linux::IEventHandler*>> handlers;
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
    XWindows x11;
    if (! x11.isAvailable() || juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";

    const auto settingsFile = editorSettingsFile();
    ASSERT_NE (settingsFile, juce::File()) << "run through ctest, which sets VORN_SETTINGS_FOLDER";
    ASSERT_TRUE (settingsFile.getParentDirectory().createDirectory());
    ASSERT_TRUE (settingsFile.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                               "<PROPERTIES>\n  <VALUE name=\"scale\" val=\"0.8\"/>\n</PROPERTIES>\n"));

    PlugIn plugIn;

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
