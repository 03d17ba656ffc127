#pragma once

// The few places where the editor is written against a newer JUCE than the 7.0.5 we build
// with. Everything else in the editor calls JUCE directly; these helpers keep the call sites
// the same whichever JUCE is underneath.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace zephrane::shim
{
// The default sans-serif typeface at a pixel height; styleFlags is juce::Font::plain or bold.
inline juce::Font font (float height, int styleFlags)
{
    return juce::Font (height, styleFlags);
}

// Width of a single line of text in pixels, including the kerning after the last glyph.
// Every text width in the editor is measured here so that layouts agree with one another.
inline float stringWidth (const juce::Font& f, const juce::String& text)
{
    return f.getStringWidthFloat (text);
}

// Seconds on a monotonic clock, for display-refresh callbacks that want a time stamp.
inline double nowSeconds()
{
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}

// A display-refresh callback with the time stamp of the refresh in seconds. It fires only
// while the component is on screen; code that must also run without a screen keeps its
// frame step callable on its own.
inline std::unique_ptr<juce::VBlankAttachment> attachVBlank (juce::Component& component,
                                                             std::function<void (double)> onFrame)
{
    return std::make_unique<juce::VBlankAttachment> (&component,
                                                     [f = std::move (onFrame)] { f (nowSeconds()); });
}

// Popup menus opened by our own components take the look of the component that opens them.
inline void useLookOf (juce::PopupMenu& menu, juce::Component& owner)
{
    menu.setLookAndFeel (&owner.getLookAndFeel());
}

// A warning box with a single OK button that does not block the message thread.
inline void showWarning (const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message);
}

// Where file choosers start when the user has no folder of their own yet.
inline juce::File documentsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
}
} // namespace zephrane::shim
