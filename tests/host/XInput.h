/*
 * Drives the X server's pointer and keyboard through XTest and inspects its windows. libX11 and
 * libXtst are loaded at run time, and their functions are kept as pointers. The constructor opens
 * the default display only when every symbol resolves. Callers must check isAvailable first,
 * because the other methods call through display and the pointers unchecked. Each input step
 * flushes, then pumps JUCE's messages for a set amount, so the event is handled before the next
 * step. Focus, key listening and event reading all share the one display connection, and
 * keysPressedIn drains every event queued on it.
 */
#pragma once

#include "HostFixture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>

#include <vector>

namespace vorn::host
{
// The pointer and the keyboard of the X server, moved, clicked and typed on as a player
// would (XTest): the events reach the windows exactly as a real player's do.
class XInput
{
public:
    XInput()
    {
        // Both libraries are opened by soname. If either is missing, every pointer and display
        // stay null and isAvailable is false.
        auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        auto* xtst = dlopen ("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
        if (x11 == nullptr || xtst == nullptr)
            return;
        openDisplay = reinterpret_cast<void* (*) (const char*)> (dlsym (x11, "XOpenDisplay"));
        flush = reinterpret_cast<int (*) (void*)> (dlsym (x11, "XFlush"));
        stringToKeysym = reinterpret_cast<unsigned long (*) (const char*)> (dlsym (x11, "XStringToKeysym"));
        keysymToKeycode = reinterpret_cast<unsigned char (*) (void*, unsigned long)> (dlsym (x11, "XKeysymToKeycode"));
        motion = reinterpret_cast<int (*) (void*, int, int, int, unsigned long)> (dlsym (xtst, "XTestFakeMotionEvent"));
        button = reinterpret_cast<int (*) (void*, unsigned, int, unsigned long)> (dlsym (xtst, "XTestFakeButtonEvent"));
        keyEvent = reinterpret_cast<int (*) (void*, unsigned, int, unsigned long)> (dlsym (xtst, "XTestFakeKeyEvent"));
        setInputFocus = reinterpret_cast<int (*) (void*, unsigned long, int, unsigned long)> (dlsym (x11, "XSetInputFocus"));
        getInputFocus = reinterpret_cast<int (*) (void*, unsigned long*, int*)> (dlsym (x11, "XGetInputFocus"));
        createSimpleWindow = reinterpret_cast<unsigned long (*) (void*, unsigned long, int, int, unsigned, unsigned, unsigned, unsigned long, unsigned long)> (
            dlsym (x11, "XCreateSimpleWindow"));
        selectInput = reinterpret_cast<int (*) (void*, unsigned long, long)> (dlsym (x11, "XSelectInput"));
        mapWindow = reinterpret_cast<int (*) (void*, unsigned long)> (dlsym (x11, "XMapWindow"));
        destroyWindow = reinterpret_cast<int (*) (void*, unsigned long)> (dlsym (x11, "XDestroyWindow"));
        pending = reinterpret_cast<int (*) (void*)> (dlsym (x11, "XPending"));
        nextEvent = reinterpret_cast<int (*) (void*, void*)> (dlsym (x11, "XNextEvent"));
        defaultRootWindow = reinterpret_cast<unsigned long (*) (void*)> (dlsym (x11, "XDefaultRootWindow"));
        queryTree = reinterpret_cast<int (*) (void*, unsigned long, unsigned long*, unsigned long*, unsigned long**, unsigned*)> (
            dlsym (x11, "XQueryTree"));
        getWindowAttributes = reinterpret_cast<int (*) (void*, unsigned long, void*)> (dlsym (x11, "XGetWindowAttributes"));
        getWindowProperty = reinterpret_cast<int (*) (void*, unsigned long, unsigned long, long, long, int, unsigned long, unsigned long*,
                                                      int*, unsigned long*, unsigned long*, unsigned char**)> (dlsym (x11, "XGetWindowProperty"));
        xFree = reinterpret_cast<int (*) (void*)> (dlsym (x11, "XFree"));
        internAtom = reinterpret_cast<unsigned long (*) (void*, const char*, int)> (dlsym (x11, "XInternAtom"));
        getSelectionOwner = reinterpret_cast<unsigned long (*) (void*, unsigned long)> (dlsym (x11, "XGetSelectionOwner"));
        // All 22 functions must resolve before the display opens. openDisplay(nullptr) connects to
        // the server named by the DISPLAY environment variable and returns null if it cannot.
        if (openDisplay != nullptr && flush != nullptr && stringToKeysym != nullptr && keysymToKeycode != nullptr
            && motion != nullptr && button != nullptr && keyEvent != nullptr && setInputFocus != nullptr
            && getInputFocus != nullptr && createSimpleWindow != nullptr && selectInput != nullptr && mapWindow != nullptr
            && destroyWindow != nullptr && pending != nullptr && nextEvent != nullptr && defaultRootWindow != nullptr
            && queryTree != nullptr && getWindowAttributes != nullptr && getWindowProperty != nullptr && xFree != nullptr
            && internAtom != nullptr && getSelectionOwner != nullptr)
            display = openDisplay (nullptr);
    }

    bool isAvailable() const { return display != nullptr; }

    void moveTo (juce::Point<int> screen)
    {
        // Screen -1 means the current screen. Delay 0 sends the motion at once.
        motion (display, -1, screen.x, screen.y, 0);
        flush (display);
        pumpMessages (40);
    }

    // A click of the left button, or of another: 3 is the right one.
    void click (juce::Point<int> screen, unsigned buttonNumber = 1)
    {
        moveTo (screen);
        // Press and release at one point. setButton flushes and pumps after each, so the plug-in
        // sees two separate events.
        setButton (true, buttonNumber);
        setButton (false, buttonNumber);
        pumpMessages (80);
    }

    // Press at `from`, move there in steps, release.
    void drag (juce::Point<int> from, juce::Point<int> to)
    {
        // The button stays down for every step of the move and is let go at `to`.
        press (from);
        moveInSteps (from, to);
        release();
    }

    void press (juce::Point<int> screen)
    {
        moveTo (screen);
        setButton (true);
    }

    void moveInSteps (juce::Point<int> from, juce::Point<int> to)
    {
        // Eight equal steps with integer division, the last landing exactly on `to`. For example,
        // from (0, 0) to (100, 40), step 3 is (300 / 8, 120 / 8) = (37, 15).
        for (int step = 1; step <= 8; ++step)
            moveTo (from + (to - from) * step / 8);
    }

    void release()
    {
        setButton (false);
        pumpMessages (80);
    }

    // Gives the keyboard to a window of the host, as a host does when it takes it back.
    void focus (juce::ComponentPeer& peer) { focus ((unsigned long) (juce::pointer_sized_uint) peer.getNativeHandle()); }

    void focus (unsigned long window)
    {
        // Time 0 is Xlib's CurrentTime. With RevertToParent, the keyboard passes to the parent if
        // this window becomes unviewable.
        setInputFocus (display, window, 2 /* RevertToParent */, 0);
        flush (display);
        pumpMessages (80);
    }

    // A window of the host's that holds the keyboard, as the hidden focus window of a GTK 2
    // window does (Ardour's): a 1 x 1 child of the host's window beside the plug-in's, not
    // around it, so that keys typed while it has the keyboard reach it wherever the pointer is.
    unsigned long makeFocusWindow (juce::ComponentPeer& host)
    {
        // The window is a child of the host's native window, placed at (-1, -1) with size 1 x 1
        // and border 0, so its one pixel lies just outside the parent's area.
        const auto window = createSimpleWindow (display, (unsigned long) (juce::pointer_sized_uint) host.getNativeHandle(),
                                                -1, -1, 1, 1, 0, 0, 0);
        // Selecting KeyPressMask on this connection makes the window's key presses readable
        // through keysPressedIn.
        selectInput (display, window, 1L /* KeyPressMask */);
        mapWindow (display, window);
        flush (display);
        // X gives focus only to a viewable window, so the map is flushed and given time to take
        // effect before focus is set.
        pumpMessages (40);
        focus (window);
        return window;
    }

    void destroy (unsigned long window)
    {
        // Flushes without pumping messages, so the caller waits if the plug-in must see the window
        // go.
        destroyWindow (display, window);
        flush (display);
    }

    bool hasKeyboard (unsigned long window) { return hasKeyboard (std::vector<unsigned long> { window }); }

    bool hasKeyboard (const std::vector<unsigned long>& windows)
    {
        unsigned long focused = 0;
        int revert = 0;
        // The revert mode is read but not used. Only the focused window is compared.
        getInputFocus (display, &focused, &revert);
        return std::find (windows.begin(), windows.end(), focused) != windows.end();
    }

    // Key presses in another client's window are reported here too from now on.
    void listenForKeys (juce::ComponentPeer& peer)
    {
        // Several clients may each select KeyPress on one window. This call replaces only this
        // connection's earlier mask there.
        selectInput (display, (unsigned long) (juce::pointer_sized_uint) peer.getNativeHandle(), 1L /* KeyPressMask */);
        flush (display);
    }

    // The X key codes pressed in a window made or listened to here since the last call.
    std::vector<unsigned> keysPressedIn (unsigned long window) { return keysPressedIn (std::vector<unsigned long> { window }); }

    std::vector<unsigned> keysPressedIn (const std::vector<unsigned long>& windows)
    {
        // The head of Xlib's key event; Xlib's headers are not included (their names clash with JUCE's).
        struct KeyEventHead
        {
            int type;
            unsigned long serial;
            int sendEvent;
            void* display;
            unsigned long window, root, subwindow, time;
            int x, y, xRoot, yRoot;
            unsigned state, keycode;
        };
        union
        {
            KeyEventHead key;
            // The union is as large as Xlib's XEvent, so nextEvent can write a whole event of any
            // type into it.
            long padding[24];   // an XEvent
        } event {};

        std::vector<unsigned> keys;
        // Every queued event is consumed, including events for other windows and of other types.
        // Those are dropped and never seen by a later call.
        while (pending (display) > 0)
        {
            nextEvent (display, &event);
            // Keeps only KeyPress events, type 2, whose window is one of those asked about.
            if (event.key.type == 2 /* KeyPress */ && std::find (windows.begin(), windows.end(), event.key.window) != windows.end())
                keys.push_back (event.key.keycode);
        }
        return keys;
    }

    // A name with no keysym, or a keysym not mapped on the keyboard, gives key code 0.
    unsigned keyCode (const char* name) { return keysymToKeycode (display, stringToKeysym (name)); }

    // The menus on the screen: the plug-in's menus are windows of their own, on top of
    // everything, named "menu".
    std::vector<juce::Rectangle<int>> shownMenus()
    {
        // Xlib's XWindowAttributes.
        struct Attributes
        {
            int x, y, width, height, borderWidth, depth;
            void* visual;
            unsigned long root;
            int windowClass, bitGravity, winGravity, backingStore;
            unsigned long backingPlanes, backingPixel;
            int saveUnder;
            unsigned long colormap;
            int mapInstalled, mapState;
            long allEventMasks, yourEventMask, doNotPropagateMask;
            int overrideRedirect;
            void* screen;
        };

        std::vector<juce::Rectangle<int>> menus;
        unsigned long rootReturn = 0, parent = 0, * children = nullptr;
        unsigned count = 0;
        // Looks only at the root window's direct children, which are the top-level windows. A
        // failed query gives an empty list.
        if (queryTree (display, defaultRootWindow (display), &rootReturn, &parent, &children, &count) == 0)
            return menus;
        for (unsigned i = 0; i < count; ++i)
        {
            Attributes attributes {};
            // Skips windows whose attributes cannot be read and those not in state 2, IsViewable,
            // so unmapped menus do not count.
            if (getWindowAttributes (display, children[i], &attributes) == 0 || attributes.mapState != 2 /* IsViewable */)
                continue;
            // The WM_NAME must equal "menu" exactly. The rectangle is the window's position and
            // size as its attributes report them.
            if (nameOf (children[i]) == "menu")
                menus.emplace_back (attributes.x, attributes.y, attributes.width, attributes.height);
        }
        // The child list belongs to Xlib and is freed with XFree.
        if (children != nullptr)
            xFree (children);
        return menus;
    }

    // A window manager owns the screen's selection WM_S0 while it runs.
    bool hasWindowManager() { return getSelectionOwner (display, internAtom (display, "WM_S0", 0)) != 0; }

    // Presses and releases one key, named as X names it ("Return", "space", "Up", "7").
    void key (const char* name)
    {
        const auto code = keyCode (name);
        // Sends 1 for press and 0 for release, each with delay 0. The pump between them lets the
        // press be handled as its own event.
        keyEvent (display, code, 1, 0);
        flush (display);
        pumpMessages (20);
        keyEvent (display, code, 0, 0);
        flush (display);
        pumpMessages (30);
    }

    // Types digits, '.' and '-', which need no shift.
    void type (const juce::String& text)
    {
        // Each character is sent by its keysym name: '-' as "minus", '.' as "period", and a digit
        // as itself. For example, "-1.5" sends minus, 1, period, 5. Letters would arrive
        // unshifted.
        for (auto c : text)
            key (c == '-' ? "minus" : c == '.' ? "period" : juce::String::charToString (c).toRawUTF8());
    }

private:
    void setButton (bool down, unsigned buttonNumber = 1)
    {
        // Sets the button state with delay 0. Buttons default to 1, the left one.
        button (display, buttonNumber, down ? 1 : 0, 0);
        flush (display);
        pumpMessages (60);
    }

    juce::String nameOf (unsigned long window)
    {
        unsigned long type = 0, items = 0, after = 0;
        int format = 0;
        unsigned char* data = nullptr;
        juce::String name;
        // Asks for up to 64 32-bit units of WM_NAME (atom 39) from offset 0, of any type, without
        // deleting it. Only 8-bit data becomes the name. Any other format yields an empty string.
        if (getWindowProperty (display, window, 39 /* WM_NAME */, 0, 64, 0, 0 /* any type */, &type, &format, &items, &after, &data) == 0
            && data != nullptr)
            name = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), format == 8 ? (int) items : 0);
        // The property data is freed whether or not it was used.
        if (data != nullptr)
            xFree (data);
        return name;
    }

    // Stays null unless every function resolved and the server connection opened, which is what
    // isAvailable tests.
    void* display = nullptr;
    void* (*openDisplay) (const char*) = nullptr;
    int (*flush) (void*) = nullptr;
    unsigned long (*stringToKeysym) (const char*) = nullptr;
    unsigned char (*keysymToKeycode) (void*, unsigned long) = nullptr;
    int (*motion) (void*, int, int, int, unsigned long) = nullptr;
    int (*button) (void*, unsigned, int, unsigned long) = nullptr;
    int (*keyEvent) (void*, unsigned, int, unsigned long) = nullptr;
    int (*setInputFocus) (void*, unsigned long, int, unsigned long) = nullptr;
    int (*getInputFocus) (void*, unsigned long*, int*) = nullptr;
    unsigned long (*createSimpleWindow) (void*, unsigned long, int, int, unsigned, unsigned, unsigned, unsigned long, unsigned long) = nullptr;
    int (*selectInput) (void*, unsigned long, long) = nullptr;
    int (*mapWindow) (void*, unsigned long) = nullptr;
    int (*destroyWindow) (void*, unsigned long) = nullptr;
    int (*pending) (void*) = nullptr;
    int (*nextEvent) (void*, void*) = nullptr;
    unsigned long (*defaultRootWindow) (void*) = nullptr;
    int (*queryTree) (void*, unsigned long, unsigned long*, unsigned long*, unsigned long**, unsigned*) = nullptr;
    int (*getWindowAttributes) (void*, unsigned long, void*) = nullptr;
    int (*getWindowProperty) (void*, unsigned long, unsigned long, long, long, int, unsigned long, unsigned long*, int*,
                              unsigned long*, unsigned long*, unsigned char**) = nullptr;
    int (*xFree) (void*) = nullptr;
    unsigned long (*internAtom) (void*, const char*, int) = nullptr;
    unsigned long (*getSelectionOwner) (void*, unsigned long) = nullptr;
};
} // namespace vorn::host
