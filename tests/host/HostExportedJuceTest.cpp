#include "HostFixture.h"
#include "JuceTestEnvironment.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

// This program is linked so that it exports every symbol of its own JUCE, as JUCE-based
// hosts do. A module that exported JUCE's names as well would have its calls bound to the
// host's copy; the plug-in must load, process, save, restore and open its window on its own.

using namespace vorn::host;

TEST (HostExportingJuce, LoadsProcessesAndKeepsItsState)
{
    // The host's JUCE is visible to modules it loads.
    ASSERT_NE (dlsym (RTLD_DEFAULT, "_ZN4juce14MessageManager11getInstanceEv"), nullptr)
        << "this host does not export its JUCE";

    auto plugin = instantiate (48000.0, 256);
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "Vorn");
    plugin->prepareToPlay (48000.0, 256);
    EXPECT_TRUE (processIsClean (*plugin, 48000.0, 256, 200));

    const int outGain = parameterIndex (*plugin, "outGain");
    ASSERT_GE (outGain, 0);
    plugin->getParameters()[outGain]->setValueNotifyingHost (0.25f);
    const auto saved = hostedStateOf (*plugin);

    auto restored = instantiate (48000.0, 256);
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_NEAR (restored->getParameters()[outGain]->getValue(), 0.25f, 1.0e-3f);

    if (plugin->hasEditor())
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        EXPECT_NE (editor, nullptr);
        if (editor != nullptr)
            plugin->editorBeingDeleted (editor.get());
    }

    EXPECT_TRUE (processIsClean (*restored, 48000.0, 256, 50));
    plugin->releaseResources();
}
