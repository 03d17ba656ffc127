#pragma once

#include "core/FactoryPresets.h"

#include <gtest/gtest.h>

namespace vorn::test
{
// A factory preset's index by its name; a name the table lacks fails the test.
inline int presetIndex (const juce::String& name)
{
    const auto& presets = factoryPresets();
    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i].name == name)
            return (int) i;
    ADD_FAILURE() << "no preset " << name;
    return 0;
}
} // namespace vorn::test
