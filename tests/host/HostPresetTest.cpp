#include "HostFixture.h"

#include "core/FactoryPresets.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vorn::host;

// Each preset's state is built here from a default state rather than by the plug-in:
// a host cannot call loadPreset through VST3, and linking the processor into this
// program would bring a second JUCE into the process beside the hosting one. A preset
// applied to the defaults is exactly the default state with the preset's values, chain
// and index written in, so that is what gets restored.

namespace
{
std::vector<float> hostedValues (juce::AudioPluginInstance& plugin)
{
    std::vector<float> values;
    for (auto* parameter : plugin.getParameters())
        values.push_back (parameter->getValue());
    return values;
}
} // namespace

TEST (HostPresets, EveryPresetSurvivesARestoreThroughTheHost)
{
    auto fresh = instantiate();
    auto first = instantiate();
    auto second = instantiate();
    ASSERT_TRUE (fresh != nullptr && first != nullptr && second != nullptr);

    const auto defaults = hostedStateOf (*fresh);
    ASSERT_TRUE (HostedState (defaults).isValid());

    const auto& parameters = first->getParameters();

    for (int index = 0; index < (int) factoryPresets().size(); ++index)
    {
        const auto& preset = factoryPresets()[(size_t) index];
        SCOPED_TRACE (preset.name);

        HostedState built (defaults);
        for (const auto& v : preset.values)
        {
            auto* param = built.tree->getChildByAttribute ("id", v.id);
            ASSERT_NE (param, nullptr) << v.id;
            param->setAttribute ("value", v.value);
        }
        if (preset.chain.isNotEmpty()) // otherwise the default chain, which the default state holds
            built.tree->setAttribute ("chain", preset.chain);
        built.tree->setAttribute ("preset", index);

        const auto state = built.encode();
        first->setStateInformation (state.getData(), (int) state.getSize());
        const auto saved = hostedStateOf (*first);
        const auto savedValues = hostedValues (*first);

        second->setStateInformation (saved.getData(), (int) saved.getSize());
        const auto restoredValues = hostedValues (*second);

        ASSERT_EQ (restoredValues.size(), savedValues.size());
        for (size_t i = 0; i < savedValues.size(); ++i)
            EXPECT_NEAR (restoredValues[i], savedValues[i], 1.0e-6f) << parameters[(int) i]->getName (64);

        // What the plug-in saved holds the preset: its values, chain and index.
        HostedState resaved (hostedStateOf (*second));
        ASSERT_TRUE (resaved.isValid());
        for (const auto& v : preset.values)
            EXPECT_NEAR (resaved.tree->getChildByAttribute ("id", v.id)->getDoubleAttribute ("value"), v.value,
                         1.0e-5 * juce::jmax (1.0, std::abs ((double) v.value)))
                << v.id;
        EXPECT_EQ (resaved.tree->getStringAttribute ("chain"), built.tree->getStringAttribute ("chain"));
        EXPECT_EQ (resaved.tree->getIntAttribute ("preset", -99), index);
    }
}
