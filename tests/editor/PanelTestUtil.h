#pragma once

// A processor and its panel host at the main view's base size, on the editor's look. The
// shared capture settings live in a temporary folder for the whole test program.

#include "../capture/CaptureTestUtil.h"
#include "EditorTestUtil.h"
#include "ParameterTreeHost.h"
#include "RigVisualFeed.h"

#include "core/ZephraneProcessor.h"
#include "editor/PanelHost.h"
#include "editor/ZephraneLook.h"

#include <memory>

namespace vorn::test
{
struct PanelFixture
{
    PanelFixture()
    {
        host = std::make_unique<zephrane::PanelHost> (processor);
        host->setLookAndFeel (&look);
        host->setBounds (0, 0, 986, 508);
        host->showAlert = [this] (const juce::String&, const juce::String& message) { alerts.add (message); };
    }

    ~PanelFixture()
    {
        if (host != nullptr)
            host->setLookAndFeel (nullptr);
    }

    void set (const juce::String& id, float value) { setParameter (processor, id, value); }

    // A bass line through the rig picture behind the panels, one display frame at a time, as
    // while the player plays.
    void playBass (int frames = 60)
    {
        for (int i = 0; i < frames; ++i)
        {
            bass.fill (processor.waveFeed, 800);
            host->rigVisual.frame (clock += 1.0 / 60.0);
        }
    }

    zephrane::PanelHost::Content& panel (int index) { return *host->contents[(size_t) index]; }
    juce::Component& part (int index, int partIndex) { return *panel (index).parts[partIndex]; }

    zephrane::ZephraneLook look;
    ZephraneProcessor processor;
    std::unique_ptr<zephrane::PanelHost> host;
    juce::StringArray alerts;
    BassLine bass;
    double clock = 10.0;
};
} // namespace vorn::test
