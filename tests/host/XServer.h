#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace vorn::host
{
// The X server as a host and a player reach it, on a connection of its own: the window tree
// and sizes a host looks at and sets, what a window shows, and the pointer (XTest), whose
// clicks reach the windows exactly as a player's do. Xlib's headers stay in XServer.cpp
// (their names clash with JUCE's), so this takes and gives plain numbers.
class XServer
{
public:
    struct Size
    {
        int width = 0, height = 0;
    };

    struct Point
    {
        int x = 0, y = 0;
    };

    XServer();
    ~XServer();
    XServer (const XServer&) = delete;
    XServer& operator= (const XServer&) = delete;

    bool isAvailable() const { return display != nullptr; }
    Size screenSize();

    std::vector<unsigned long> childrenOf (unsigned long window);
    void resize (unsigned long window, Size size);
    Size sizeOf (unsigned long window);
    Point originOnScreen (unsigned long window);

    // The pixels (0xRRGGBB) of a window's area, row by row; empty when it can't be read.
    std::vector<std::uint32_t> pixels (unsigned long window, int x, int y, int width, int height);

    // Moves the pointer to a point of the screen and presses and releases its left button.
    void click (Point onScreen);

    // Gives the keyboard to a window, as a host or a window manager does; it goes back to the
    // window's parent if the window goes.
    void focus (unsigned long window);

    void* connection() const { return display; }

private:
    void* display = nullptr;
};

// A window manager at its most restless, on a connection and a thread of its own: it keeps
// moving a top-level window into a frame window of its own making and destroying the frame it
// was in before, as a reparenting window manager destroys a frame when it lets a window go.
class FrameChurn
{
public:
    explicit FrameChurn (unsigned long topLevelWindow);
    ~FrameChurn();
    FrameChurn (const FrameChurn&) = delete;
    FrameChurn& operator= (const FrameChurn&) = delete;

    bool isRunning() const { return thread.joinable(); }
    int framesDestroyed() const { return destroyed; }
    void* connection() const { return display; }

private:
    void* display = nullptr;
    std::atomic<bool> stopping { false };
    std::atomic<int> destroyed { 0 };
    std::thread thread;
};

// Counts the errors the X server reports to this process, which Xlib hands to one handler for
// every connection: Xlib's default handler ends the process, and a host's own may do the same
// at an error it did not expect. The errors of the connections named are left out: those are
// the test's own, not the plug-in's.
class XErrorCount
{
public:
    explicit XErrorCount (std::vector<void*> connectionsLeftOut);
    ~XErrorCount();
    XErrorCount (const XErrorCount&) = delete;
    XErrorCount& operator= (const XErrorCount&) = delete;

    void leaveOut (void* connection);
    int errors() const;
    // The request code of the first error counted, 0 when none.
    int firstRequest() const;
};
} // namespace vorn::host
