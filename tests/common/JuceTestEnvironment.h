#pragma once

// Including this is enough: JUCE's message manager, which the parameter tree's timers and
// plug-in hosting need, is set up on the test thread once for the whole run.

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <memory>

namespace vorn::test
{
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { juce.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};

inline const auto* const juceEnvironment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);
} // namespace vorn::test
