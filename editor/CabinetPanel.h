#pragma once

#include <juce_core/juce_core.h>

namespace zephrane
{
// The cabinet panel's status line for a "cabModel" choice (5 is "Custom IR") and the user
// response's sample count and name.
juce::String cabinetStatusText (int model, int customSamples, const juce::String& customName);
} // namespace zephrane
