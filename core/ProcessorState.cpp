#include "core/FactoryPresets.h"
#include "core/ZephraneProcessor.h"

#include <cmath>

// Saved state: the parameter tree, with the chain, the preset index, the user's
// impulse-response file and the capture as properties of its root, in JUCE's binary
// XML container.

namespace
{
// Our document is two levels deep. JUCE's XML reader recurses once per level, so a
// damaged or hostile state of nested tags would exhaust the host thread's stack.
constexpr int maxStateNesting = 64;

// Measures the nesting of the XML text exactly where JUCE's reader will look for it:
// after the magic and count, no further than the count or the data allows. The scan
// works on bytes: UTF-8 never uses ASCII bytes inside a multi-byte character.
bool isNestedTooDeeply (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return false;

    const auto* bytes = static_cast<const char*> (data);
    const auto count = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    const int end = 8 + juce::jmin (sizeInBytes - 8, juce::jmax (0, count));

    int depth = 0;
    for (int i = 8; i < end; ++i)
    {
        const char next = i + 1 < end ? bytes[i + 1] : 0;

        if (bytes[i] == '<' && next != '/' && next != '?' && next != '!')
        {
            if (++depth > maxStateNesting)
                return true;
        }
        else if ((bytes[i] == '<' && next == '/') || (bytes[i] == '/' && next == '>'))
        {
            depth = juce::jmax (0, depth - 1);
        }
    }

    return false;
}

void setPlainValueNotifyingHost (juce::RangedAudioParameter& parameter, float value)
{
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
}

// A preset index that names no factory preset must never reach the preset selector.
int restoredPresetIndex (const juce::ValueTree& state)
{
    if (! state.hasProperty ("preset"))
        return -1;

    const int index = (int) state.getProperty ("preset");
    return index >= -1 && index < (int) factoryPresets().size() ? index : -1;
}

// A stored value that is not a number would pass through the parameter's clamping as
// NaN and reach the audio thread; without a value the parameter takes its default.
void dropUnreadableValues (juce::ValueTree& state)
{
    static const juce::Identifier valueProperty ("value");

    // The parameter tree matches children by their "id" alone, whatever their type.
    for (auto child : state)
        if (child.hasProperty (valueProperty)
            && ! std::isfinite ((double) child.getProperty (valueProperty)))
            child.removeProperty (valueProperty, nullptr);
}
} // namespace

void ZephraneProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ValueTree state;
    {
        const juce::ScopedLock lock (stateLock);
        apvts.state.setProperty ("chain", formatChainSpec (chain), nullptr);
        capture.saveState (apvts.state);
        state = apvts.copyState();
    }

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void ZephraneProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // getXmlFromBinary reads at most the bytes it was given, whatever the stored count says.
    const auto xml = data != nullptr && ! isNestedTooDeeply (data, sizeInBytes) ? getXmlFromBinary (data, sizeInBytes)
                                                                                  : nullptr;

    {
        // The restore as a whole: a save or a chain change on another thread sees the state
        // before it or after it, never a mixture.
        const juce::ScopedLock lock (stateLock);

        // Anything that is not our tree leaves the parameters alone; the steps below then
        // re-apply what the current tree holds.
        if (xml != nullptr && xml->getTagName().equalsIgnoreCase (apvts.state.getType().toString()))
        {
            // The tag is accepted in any case but always written back as ours.
            xml->setTagName (apvts.state.getType());
            auto restored = juce::ValueTree::fromXml (*xml);
            dropUnreadableValues (restored);
            apvts.replaceState (restored);
        }

        currentPreset.store (restoredPresetIndex (apvts.state));

        syncChainFromState();

        restoreCustomIr();

        capture.restoreState (apvts.state);
    }

    notifyChainChanged();

    updateCabinetIr();
}

void ZephraneProcessor::restoreCustomIr()
{
    const auto path = apvts.state.getProperty ("irPath").toString();

    // A state that names no response owns no response: one loaded before would otherwise
    // keep playing under "Custom IR" and change on the next reopen.
    if (path.isEmpty())
    {
        forgetCustomIr();
        return;
    }

    // The path comes from the state: a relative one would resolve against whatever the
    // host's working folder happens to be.
    if (! juce::File::isAbsolutePath (path))
        return;

    const juce::File file (path);
    if (! file.existsAsFile())
        return;

    auto* cabModelParam = apvts.getParameter (ParamIDs::cabModel);
    auto* cabOnParam = apvts.getParameter (ParamIDs::cabOn);

    // Loading the file selects it and switches the cabinet on; the saved choice wins.
    const float savedModel = apvts.getRawParameterValue (ParamIDs::cabModel)->load();
    const float savedOn = apvts.getRawParameterValue (ParamIDs::cabOn)->load();

    loadCustomIr (file);

    setPlainValueNotifyingHost (*cabModelParam, (float) (int) savedModel);
    setPlainValueNotifyingHost (*cabOnParam, savedOn > 0.5f ? 1.0f : 0.0f);
}
