#pragma once

// Setting parameters the way a host does, and the bare processor that owns the full parameter
// tree (ParameterTreeOwner.h) with setters that fail the test on an unknown parameter.

#include "ParameterTreeOwner.h"
#include "core/ZephraneProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace vorn::test
{
// Plain value: a choice index, 0/1, or the parameter's own units.
inline void setParameter (juce::AudioProcessorValueTreeState& apvts, const juce::String& id, float value)
{
    auto* parameter = apvts.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

inline void setParameter (ZephraneProcessor& p, const juce::String& id, float value)
{
    setParameter (p.apvts, id, value);
}

class ParameterTreeHost final : public ParameterTreeOwner
{
public:
    void set (const juce::String& id, float value) { vorn::test::setParameter (apvts, id, value); }
    void setToMinimum (const juce::String& id) { apvts.getParameter (id)->setValueNotifyingHost (0.0f); }
    void setToMaximum (const juce::String& id) { apvts.getParameter (id)->setValueNotifyingHost (1.0f); }
};
} // namespace vorn::test
