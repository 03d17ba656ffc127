#pragma once

// A component in a window of its own on the (virtual) display, with the display's keyboard
// focus, clicked and typed on through its window the way the window system delivers a
// player's presses and keys.

#include "EditorTestUtil.h"
#include "WindowManagerAtoms.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vorn::test
{
class OnScreen
{
public:
    explicit OnScreen (juce::Component& c) : component (c)
    {
        component.addToDesktop (0);
        component.setVisible (true);
        pumpMessages (100);
        peer = component.getPeer();
        for (int i = 0; i < 50 && peer != nullptr && ! peer->isFocused(); ++i)
        {
            peer->grabFocus();
            pumpMessages (10);
        }
        // The server sent its report of the gain before it answered the last check: hand it
        // to the window now, not at some step of the test (where a test that stages its own
        // loss and gain would take it for a second gain).
        deliverWaitingEvents();
    }

    ~OnScreen() { component.removeFromDesktop(); }

    OnScreen (const OnScreen&) = delete;
    OnScreen& operator= (const OnScreen&) = delete;

    bool hasKeyboard() const { return peer != nullptr && peer->isFocused(); }

    // A press and release at the centre of `target`, or at a point of it.
    void click (juce::Component& target) { click (target, target.getLocalBounds().getCentre()); }

    void click (juce::Component& target, juce::Point<int> at)
    {
        const auto where = component.getLocalPoint (&target, at).toFloat();
        const auto t = (juce::int64) juce::Time::getMillisecondCounter() + 1000 * clicks++;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, where, juce::ModifierKeys::leftButtonModifier,
                                juce::MouseInputSource::defaultPressure, 0.0f, t);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, where, juce::ModifierKeys(),
                                juce::MouseInputSource::defaultPressure, 0.0f, t + 10);
        pumpMessages (20);
    }

    // Two presses at the centre of `target` within the double-click time.
    void doubleClick (juce::Component& target)
    {
        const auto where = component.getLocalPoint (&target, target.getLocalBounds().getCentre()).toFloat();
        const auto t = (juce::int64) juce::Time::getMillisecondCounter() + 1000 * clicks++;
        for (int press = 0; press < 2; ++press)
        {
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, where, juce::ModifierKeys::leftButtonModifier,
                                    juce::MouseInputSource::defaultPressure, 0.0f, t + 60 * press);
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, where, juce::ModifierKeys(),
                                    juce::MouseInputSource::defaultPressure, 0.0f, t + 60 * press + 10);
        }
        pumpMessages (20);
    }

    void key (const juce::KeyPress& key)
    {
        peer->handleKeyPress (key);
        pumpMessages (10);
    }

    void type (const juce::String& text)
    {
        for (auto c : text)
            key (juce::KeyPress ((int) c, {}, c));
    }

    juce::Component& component;
    juce::ComponentPeer* peer = nullptr;

private:
    int clicks = 0;   // a second apart, so two clicks never make a double-click
};
} // namespace vorn::test
