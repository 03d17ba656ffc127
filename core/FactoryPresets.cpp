#include "core/FactoryPresets.h"

#include "core/ZephraneProcessor.h"

#include <cmath>
#include <optional>

namespace
{
// The normalised value a preset gives a parameter, or nothing when the parameter keeps its
// value: one of the player's own set-up parameters, or one already there. A rounding trace
// counts as there, so that re-applying a preset leaves no automation trail.
std::optional<float> presetChange (const juce::RangedAudioParameter& parameter, const FactoryPreset& preset)
{
    if (isGlobalParameter (parameter.getParameterID()))
        return std::nullopt;

    auto target = parameter.getDefaultValue();
    for (const auto& entry : preset.values)
        if (entry.id == parameter.getParameterID())
            target = parameter.convertTo0to1 (entry.value); // snaps to the step and clamps

    if (std::abs (parameter.getValue() - target) > 1.0e-6f)
        return target;
    return std::nullopt;
}

ChainLayout presetChain (const FactoryPreset& preset)
{
    return parseChainSpec (preset.chain.isNotEmpty() ? preset.chain : juce::String (defaultChainSpec));
}
} // namespace

bool ZephraneProcessor::applyPreset (const FactoryPreset& preset)
{
    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (const auto target = presetChange (*ranged, preset))
            {
                ranged->beginChangeGesture();
                ranged->setValueNotifyingHost (*target);
                ranged->endChangeGesture();
            }

    return applyChain (presetChain (preset));
}

// The state's parameters hold plain values, as the parameter tree stores them.
void ZephraneProcessor::writePresetInto (juce::ValueTree& state, int index)
{
    const auto& preset = factoryPresets()[(size_t) index];
    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (const auto target = presetChange (*ranged, preset))
            {
                auto stored = state.getChildWithProperty ("id", ranged->getParameterID());
                if (stored.isValid())
                    stored.setProperty ("value", ranged->convertFrom0to1 (*target), nullptr);
            }

    state.setProperty ("chain", formatChainSpec (presetChain (preset)), nullptr);
    state.setProperty ("preset", index, nullptr);
}
