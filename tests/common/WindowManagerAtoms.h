#pragma once

// Windows on the virtual display of the tests. JUCE looks up a few atoms that a window
// manager registers (WM_STATE among them) without creating them, and an X server with no
// window manager, such as Xvfb, has none: JUCE then sends atom 0 and Xlib ends the process.
// Including this header registers them, on a connection of its own that stays open until
// the program ends (the server forgets its atoms when its last client leaves), before JUCE
// opens its display.
//
// The same happens when that connection fails. A server whose last client has left resets,
// and a connection asked for meanwhile fails; under ctest, test programs come and go on one
// display all the time, so one starting just then would open its window without the atoms.
// The connection is asked for again until the server takes it.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <thread>

namespace vorn::test
{
class WindowManagerAtoms
{
public:
    WindowManagerAtoms()
    {
        x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (x11 == nullptr)
            return;
        auto openDisplay = reinterpret_cast<void* (*) (const char*)> (dlsym (x11, "XOpenDisplay"));
        auto internAtom = reinterpret_cast<unsigned long (*) (void*, const char*, int)> (dlsym (x11, "XInternAtom"));
        closeDisplay = reinterpret_cast<int (*) (void*)> (dlsym (x11, "XCloseDisplay"));
        if (openDisplay == nullptr || internAtom == nullptr || closeDisplay == nullptr)
            return;
        if (std::getenv ("DISPLAY") == nullptr)
            return;   // no display: the program opens no windows
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while ((display = openDisplay (nullptr)) == nullptr && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        if (display == nullptr)
        {
            std::fprintf (stderr, "WindowManagerAtoms: cannot open the display %s\n", std::getenv ("DISPLAY"));
            return;
        }
        for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                                  "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
            internAtom (display, name, 0);
    }

    ~WindowManagerAtoms()
    {
        if (display != nullptr)
            closeDisplay (display);
    }

    WindowManagerAtoms (const WindowManagerAtoms&) = delete;
    WindowManagerAtoms& operator= (const WindowManagerAtoms&) = delete;

private:
    void* x11 = nullptr;
    void* display = nullptr;
    int (*closeDisplay) (void*) = nullptr;
};

inline const WindowManagerAtoms windowManagerAtoms;
} // namespace vorn::test
