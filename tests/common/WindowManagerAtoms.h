#pragma once

// Windows on the virtual display of the tests. JUCE looks up a few atoms that a window
// manager registers (WM_STATE among them) without creating them, and an X server with no
// window manager, such as Xvfb, has none: JUCE then sends atom 0 and Xlib ends the process.
// Including this header registers them, on a connection of its own that stays open (the
// server forgets its atoms when its last client leaves), before JUCE opens its display.

#include <dlfcn.h>

namespace vorn::test
{
inline bool registerWindowManagerAtoms()
{
    auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (x11 == nullptr)
        return false;
    using OpenDisplay = void* (*) (const char*);
    using InternAtom = unsigned long (*) (void*, const char*, int);
    auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
    auto internAtom = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));
    if (openDisplay == nullptr || internAtom == nullptr)
        return false;
    void* display = openDisplay (nullptr);
    if (display == nullptr)
        return false;
    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                              "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
        internAtom (display, name, 0);
    return true;   // the connection stays open for the life of the process
}

inline const bool windowManagerAtoms = registerWindowManagerAtoms();
} // namespace vorn::test
