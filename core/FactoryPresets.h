#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The factory presets: each sets the whole rig, chain order included.

struct PresetValue
{
    juce::String id;
    float value; // plain value in the parameter's own units; a choice's index, 0/1 for a switch
};

struct FactoryPreset
{
    juce::String category;    // empty for the first preset, which is listed on its own
    juce::String name;
    juce::String description;
    juce::String chain;       // chain text; empty means the default chain
    std::vector<PresetValue> values; // parameters not listed here take their defaults
};

// Built on first use (from any thread) and never changed afterwards; a preset's index
// is its position.
const std::vector<FactoryPreset>& factoryPresets();

// Parameters that belong to the player's set-up rather than to the sound, which a
// preset leaves as they are.
bool isGlobalParameter (const juce::String& id);
