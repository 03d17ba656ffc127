#pragma once

#include "HostFixture.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <memory>

namespace vorn::host
{
// A host's window holding the plug-in's editor, below a bar of the host's own `barHeight`
// pixels high (the buttons above a plug-in in a DAW's plug-in window).
// A program that opens it on a server without a window manager includes WindowManagerAtoms.h
// as well.
struct HostWindow
{
    explicit HostWindow (juce::AudioPluginInstance& plugin, int barHeight = 0) : editor (plugin.createEditorIfNeeded())
    {
        if (editor == nullptr)
            return;
        reportedSize = editor->getLocalBounds();   // the view's answer to getSize, before it is attached
        window.setOpaque (true);
        window.addToDesktop (0);
        window.addAndMakeVisible (*editor);
        editor->setTopLeftPosition (0, barHeight);
        window.setSize (editor->getWidth(), barHeight + editor->getHeight());
        window.setVisible (true);
        pumpMessages (300);
        window.setSize (editor->getWidth(), barHeight + editor->getHeight());
        pumpMessages (100);
    }

    ~HostWindow()
    {
        if (editor != nullptr)
            window.removeChildComponent (editor.get());
        editor.reset();
        window.removeFromDesktop();
        pumpMessages (100);
    }

    // A point of the plug-in's design space (1180 x 780) on the screen: the plug-in shows
    // its design as large as the window allows, centred.
    juce::Point<int> onScreen (juce::Point<int> design) const
    {
        const double w = editor->getWidth(), h = editor->getHeight();
        const double k = juce::jmin (w / 1180.0, (h + 0.5) / 780.0);
        const double x = std::round ((w - 1180.0 * k) / 2.0), y = std::round ((h - 780.0 * k) / 2.0);
        return editor->localPointToGlobal (juce::Point<int> ((int) std::lround (x + design.x * k), (int) std::lround (y + design.y * k)));
    }

    juce::Component window;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Rectangle<int> reportedSize;
};
} // namespace vorn::host
