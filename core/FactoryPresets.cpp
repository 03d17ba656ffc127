#include "core/FactoryPresets.h"

#include "core/ZephraneProcessor.h"

#include <cmath>

void ZephraneProcessor::loadPreset (int index)
{
    const auto& presets = factoryPresets();
    if (index < 0 || index >= (int) presets.size())
        return;

    const ScopedPresetTransition transition (*this);

    bool chainChanged;
    {
        // A restore or a save on another thread sees the preset whole or not at all.
        const juce::ScopedLock lock (stateLock);
        chainChanged = applyPreset (presets[(size_t) index]);
        currentPreset.exchange (index);
        setStateProperty ("preset", index);
    }

    if (chainChanged)
        notifyChainChanged();
}

bool ZephraneProcessor::applyPreset (const FactoryPreset& preset)
{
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

    return applyChain (parseChainSpec (preset.chain.isNotEmpty() ? preset.chain : juce::String (defaultChainSpec)));
}
