#pragma once

#include <cstdint>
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

private:
    void* display = nullptr;
};
} // namespace vorn::host
