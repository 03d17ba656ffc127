/*
 * Puts Xlib and XTest calls behind XServer, FrameChurn and XErrorCount, so callers deal only in
 * plain integers for windows, sizes and points. XServer opens one connection in its constructor
 * and keeps it only if the server has the XTest extension. Its other methods use that connection
 * without checking it, so callers check isAvailable first. FrameChurn opens a second connection
 * and a thread that keeps moving a top-level window into new frames until its destructor stops and
 * joins that thread. XErrorCount installs one process-wide Xlib error handler, and file-level
 * state shared with that handler counts the errors under a mutex.
 */
#include "XServer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <mutex>

namespace vorn::host
{
namespace
{
// The header holds the connection as void* so that Xlib's types stay out of it; every use casts it
// back here.
Display* asDisplay (void* display)
{
    return static_cast<Display*> (display);
}
} // namespace

XServer::XServer()
{
    auto* opened = XOpenDisplay (nullptr);
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // A connection without XTest is closed and treated as unavailable, because click depends on
    // XTest.
    if (opened != nullptr && ! XTestQueryExtension (opened, &eventBase, &errorBase, &major, &minor))
    {
        XCloseDisplay (opened);
        opened = nullptr;
    }
    display = opened;
}

XServer::~XServer()
{
    if (display != nullptr)
        XCloseDisplay (asDisplay (display));
}

XServer::Size XServer::screenSize()
{
    auto* d = asDisplay (display);
    return { DisplayWidth (d, DefaultScreen (d)), DisplayHeight (d, DefaultScreen (d)) };
}

std::vector<unsigned long> XServer::childrenOf (unsigned long window)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    std::vector<unsigned long> found;
    // XQueryTree returns nonzero on success, and the child list can be null when the window has no
    // children. The list belongs to Xlib, so it is copied and then released with XFree. The result
    // is empty on failure or when there are no children.
    if (XQueryTree (asDisplay (display), window, &root, &parent, &children, &count) != 0 && children != nullptr)
    {
        found.assign (children, children + count);
        XFree (children);
    }
    return found;
}

void XServer::resize (unsigned long window, Size size)
{
    // X rejects a zero width or height, so each side is clamped to at least 1; {0, 300} becomes
    // 1x300. XSync makes the server handle the request, and report any error, before this returns.
    XResizeWindow (asDisplay (display), window, (unsigned) (size.width > 1 ? size.width : 1), (unsigned) (size.height > 1 ? size.height : 1));
    XSync (asDisplay (display), False);
}

XServer::Size XServer::sizeOf (unsigned long window)
{
    Window root = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    // XGetGeometry returns zero on failure, which gives a {0, 0} size.
    if (XGetGeometry (asDisplay (display), window, &root, &x, &y, &w, &h, &border, &depth) == 0)
        return {};
    return { (int) w, (int) h };
}

XServer::Point XServer::originOnScreen (unsigned long window)
{
    auto* d = asDisplay (display);
    int x = 0, y = 0;
    Window child = 0;
    // Translates the window's own (0, 0) into root-window coordinates, which gives its top-left
    // corner on the screen.
    XTranslateCoordinates (d, window, DefaultRootWindow (d), 0, 0, &x, &y, &child);
    return { x, y };
}

std::vector<std::uint32_t> XServer::pixels (unsigned long window, int x, int y, int width, int height)
{
    std::vector<std::uint32_t> found;
    // XGetImage returns null when the area can't be read, and the result is then empty.
    auto* image = XGetImage (asDisplay (display), window, x, y, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);
    if (image == nullptr)
        return found;
    found.reserve ((size_t) width * (size_t) height);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            found.push_back ((std::uint32_t) (XGetPixel (image, column, row) & 0xffffffu));
    XDestroyImage (image);
    return found;
}

void XServer::click (Point onScreen)
{
    auto* d = asDisplay (display);
    // Screen -1 tells XTest to use the screen the pointer is on. The press and release are both
    // sent at CurrentTime, and XSync waits until the server has received all three events.
    XTestFakeMotionEvent (d, -1, onScreen.x, onScreen.y, CurrentTime);
    XTestFakeButtonEvent (d, 1, True, CurrentTime);
    XTestFakeButtonEvent (d, 1, False, CurrentTime);
    XSync (d, False);
}

void XServer::focus (unsigned long window)
{
    // XFlush sends the request without a round trip, unlike resize and click, so an error from it
    // may be reported only later.
    XSetInputFocus (asDisplay (display), window, RevertToParent, CurrentTime);
    XFlush (asDisplay (display));
}

// Uses its own connection, so the churn thread never shares an Xlib display with XServer. If the
// connection fails, no thread starts and isRunning returns false.
FrameChurn::FrameChurn (unsigned long topLevelWindow) : display (XOpenDisplay (nullptr))
{
    if (display == nullptr)
        return;
    thread = std::thread ([this, topLevelWindow]
                          {
                              auto* d = asDisplay (display);
                              const auto root = DefaultRootWindow (d);
                              XWindowAttributes attributes {};
                              // The geometry is read once, so every frame gets the window's
                              // position and size as they were at start.
                              XGetWindowAttributes (d, topLevelWindow, &attributes);
                              Window frame = 0;
                              while (! stopping)
                              {
                                  // The new frame is created and the window is moved into it
                                  // before the old frame is destroyed. Destroying a window also
                                  // destroys its children, so this order keeps the window alive.
                                  const auto next = XCreateSimpleWindow (d, root, attributes.x, attributes.y, (unsigned) attributes.width,
                                                                         (unsigned) attributes.height, 0, 0, 0);
                                  XMapWindow (d, next);
                                  XReparentWindow (d, topLevelWindow, next, 0, 0);
                                  if (frame != 0)
                                  {
                                      XDestroyWindow (d, frame);
                                      // Counts only the frames destroyed inside the loop, not the
                                      // last frame destroyed at shutdown.
                                      ++destroyed;
                                  }
                                  frame = next;
                                  XSync (d, False);
                                  std::this_thread::sleep_for (std::chrono::milliseconds (1));
                              }
                              // On stop, the window goes back onto the root at its original
                              // position, and the last frame is destroyed.
                              XReparentWindow (d, topLevelWindow, root, attributes.x, attributes.y);
                              if (frame != 0)
                                  XDestroyWindow (d, frame);
                              XSync (d, False);
                          });
}

FrameChurn::~FrameChurn()
{
    // The thread checks stopping at the top of each round, so join waits at most one more round.
    stopping = true;
    if (thread.joinable())
        thread.join();
    if (display != nullptr)
        XCloseDisplay (asDisplay (display));
}

namespace
{
// Xlib's error handler is a plain function pointer, so its state lives at file level, shared by
// the handler and every XErrorCount, and guarded by errorLock.
std::mutex errorLock;
std::vector<void*> connectionsNotCounted;
int errorsCounted = 0, firstRequestCounted = 0;
XErrorHandler handlerBefore = nullptr;

// Errors from left-out connections are skipped entirely. The return value is 0 for every error.
int countError (Display* display, XErrorEvent* event)
{
    const std::lock_guard<std::mutex> lock (errorLock);
    for (auto* leftOut : connectionsNotCounted)
        if (leftOut == display)
            return 0;
    // The post-increment sees 0 only for the first counted error, so only that error's request
    // code is kept.
    if (errorsCounted++ == 0)
        firstRequestCounted = event->request_code;
    return 0;
}
} // namespace

XErrorCount::XErrorCount (std::vector<void*> connectionsLeftOut)
{
    const std::lock_guard<std::mutex> lock (errorLock);
    connectionsNotCounted = std::move (connectionsLeftOut);
    errorsCounted = firstRequestCounted = 0;
    // Each instance resets the counts and the list of left-out connections, and keeps the previous
    // handler so the destructor can restore it.
    handlerBefore = XSetErrorHandler (countError);
}

XErrorCount::~XErrorCount()
{
    // Restoring the handler leaves the counts and the left-out list as they are.
    XSetErrorHandler (handlerBefore);
}

void XErrorCount::leaveOut (void* connection)
{
    const std::lock_guard<std::mutex> lock (errorLock);
    connectionsNotCounted.push_back (connection);
}

int XErrorCount::errors() const
{
    const std::lock_guard<std::mutex> lock (errorLock);
    return errorsCounted;
}

int XErrorCount::firstRequest() const
{
    const std::lock_guard<std::mutex> lock (errorLock);
    return firstRequestCounted;
}
} // namespace vorn::host
