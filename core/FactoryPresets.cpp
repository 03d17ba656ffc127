#include "core/FactoryPresets.h"

#include "core/ZephraneProcessor.h"

#include <cmath>

void ZephraneProcessor::loadPreset (int index)
{
    const auto& presets = factoryPresets();
    if (index < 0 || index >= (int) presets.size())
        return;

    const ScopedPresetTransition transition (*this);
    const auto& preset = presets[(size_t) index];

    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr || isGlobalParameter (ranged->getParameterID()))
            continue;

        auto target = ranged->getDefaultValue();
        for (const auto& entry : preset.values)
            if (entry.id == ranged->getParameterID())
                target = ranged->convertTo0to1 (entry.value); // snaps to the step and clamps

        // Only real changes reach the host, so re-applying a preset leaves no automation trail.
        if (std::abs (ranged->getValue() - target) > 1.0e-6f)
        {
            ranged->beginChangeGesture();
            ranged->setValueNotifyingHost (target);
            ranged->endChangeGesture();
        }
    }

    setChain (parseChainSpec (preset.chain.isNotEmpty() ? preset.chain : juce::String (defaultChainSpec)));

    currentPreset.exchange (index);
    apvts.state.setProperty ("preset", index, nullptr);
}
