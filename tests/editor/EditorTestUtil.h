#pragma once

// Headless component tests: render a component into an image the way the window would
// paint it, read pixels, pump the message queue, and keep screenshots in the build tree.

#include "JuceTestEnvironment.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace juce
{
// JUCE's Linux message queue, pumped by hand where a test needs queued messages delivered.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace vorn::test
{
// Runs the callbacks of everything JUCE's loop watches (the X server's connection, the
// message queue) whether or not their sockets have data. JUCE reads the X server's events
// only when the connection's socket has data, but every round trip to the server (asking
// whether the window has the keyboard, say) makes Xlib take in the events that came before
// the answer: those wait in Xlib's queue, with the socket empty, until the next event comes.
// A window's own report of a focus gain could reach it in the middle of a later test step.
inline void deliverWaitingEvents()
{
    for (const int fd : juce::LinuxEventLoopInternal::getRegisteredFds())
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
}

// Delivers messages and window-system events for a while, those already waiting included.
inline void pumpMessages (int milliseconds = 30)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    do
    {
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}
        deliverWaitingEvents();
        juce::Thread::sleep (1);
    } while (juce::Time::getMillisecondCounter() < end);
}

// The component's own snapshot laid over an opaque background.
inline juce::Image renderOver (juce::Component& component, juce::Colour background)
{
    const auto snapshot = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    juce::Graphics g (image);
    g.fillAll (background);
    g.drawImageAt (snapshot, 0, 0);
    return image;
}

inline juce::File screenshotFolder()
{
#ifdef VORN_SCREENSHOT_DIR
    return juce::File (VORN_SCREENSHOT_DIR);
#else
    return juce::File::getCurrentWorkingDirectory().getChildFile ("screenshots");
#endif
}

inline void saveScreenshot (const juce::Image& image, const juce::String& name)
{
    auto folder = screenshotFolder();
    folder.createDirectory();
    auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    ASSERT_TRUE (stream.openedOk() && png.writeImageToStream (image, stream)) << file.getFullPathName();
}

// Several images side by side or stacked, with a gap, on one background, for a contact sheet.
inline juce::Image stack (const juce::Array<juce::Image>& images, bool vertical, juce::Colour background, int gap = 8)
{
    int w = 0, h = 0;
    for (const auto& image : images)
    {
        if (vertical)
        {
            w = juce::jmax (w, image.getWidth());
            h += image.getHeight() + gap;
        }
        else
        {
            w += image.getWidth() + gap;
            h = juce::jmax (h, image.getHeight());
        }
    }
    juce::Image sheet (juce::Image::ARGB, juce::jmax (1, w + gap), juce::jmax (1, h + gap), true);
    juce::Graphics g (sheet);
    g.fillAll (background);
    int offset = gap;
    for (const auto& image : images)
    {
        g.drawImageAt (image, vertical ? gap : offset, vertical ? offset : gap);
        offset += (vertical ? image.getHeight() : image.getWidth()) + gap;
    }
    return sheet;
}

// Pixels of the image that satisfy a predicate, inside an optional area.
inline int countPixels (const juce::Image& image, const std::function<bool (juce::Colour)>& match,
                        juce::Rectangle<int> area = {})
{
    if (area.isEmpty())
        area = image.getBounds();
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (match (image.getPixelAt (x, y)))
                ++count;
    return count;
}

// Relative luminance and contrast ratio as the web's accessibility guidelines define them:
// 4.5:1 is the usual floor for small text, 3:1 for large text.
inline double luminance (juce::Colour c)
{
    const auto linear = [] (juce::uint8 v)
    {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow ((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
}

inline double contrast (juce::Colour a, juce::Colour b)
{
    const double la = luminance (a), lb = luminance (b);
    return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05);
}

// The strongest contrast a pixel of the area has against the background: what the cores of
// antialiased glyphs reach.
inline double peakContrast (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
{
    double peak = 1.0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            peak = std::max (peak, contrast (image.getPixelAt (x, y), background));
    return peak;
}

inline bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

// Pixels of two pictures of one size whose colours differ by more than the tolerance.
inline int differingPixels (const juce::Image& a, const juce::Image& b, int tolerance)
{
    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly), pb (b, juce::Image::BitmapData::readOnly);
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (! near (pa.getPixelColour (x, y), pb.getPixelColour (x, y), tolerance)
                || std::abs (pa.getPixelColour (x, y).getAlpha() - pb.getPixelColour (x, y).getAlpha()) > tolerance)
                ++count;
    return count;
}
} // namespace vorn::test
