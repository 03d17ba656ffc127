#include "core/FactoryPresets.h"
#include "capture/OutsideText.h"
#include "core/ZephraneProcessor.h"

#include <cmath>
#include <cstring>
#include <string_view>

// Saved state: the parameter tree, with the chain, the preset index, the user's
// impulse-response file and the capture as properties of its root, in JUCE's binary
// XML container.

namespace
{
// Our document is two levels deep. JUCE's XML reader recurses once per level, so a
// damaged or hostile state of nested tags would exhaust the host thread's stack.
constexpr int maxStateNesting = 64;

// The bytes JUCE's reader will decode as the document's text: after the magic and count, no
// further than the count or the data allows. Empty when the reader decodes nothing.
std::string_view documentBytes (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != juce::ByteOrder::littleEndianInt ("VC2!"))
        return {};

    const auto count = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (count <= 0)
        return {};

    return { bytes + 8, (size_t) juce::jmin (sizeInBytes - 8, count) };
}

// Measures the nesting of the document's text. The scan works on bytes: UTF-8 never uses
// ASCII bytes inside a multi-byte character.
bool isNestedTooDeeply (std::string_view text)
{
    const auto end = text.size();
    int depth = 0;
    for (size_t i = 0; i < end; ++i)
    {
        const char next = i + 1 < end ? text[i + 1] : 0;

        if (text[i] == '<' && next != '/' && next != '?' && next != '!')
        {
            if (++depth > maxStateNesting)
                return true;
        }
        else if ((text[i] == '<' && next == '/') || (text[i] == '/' && next == '>'))
        {
            depth = juce::jmax (0, depth - 1);
        }
    }

    return false;
}

// True when the document's text is not valid UTF-8.
bool holdsDamagedText (std::string_view text)
{
    return ! vorn::isValidUtf8 (text.data(), text.size());
}

// JUCE's XML reader expands an entity declared in the document's type declaration without
// checking the character it names: "<!ENTITY e "a&#x80000000;">" makes "&e;" bytes that are
// not UTF-8 inside an otherwise valid document. (A reference in the text itself becomes U+FFFD.)
bool holdsDamagedText (const juce::XmlElement& element)
{
    const auto isDamaged = [] (const juce::String& text)
    {
        const char* bytes = text.toRawUTF8();
        return ! vorn::isValidUtf8 (bytes, std::strlen (bytes));
    };

    if (element.isTextElement())
        return isDamaged (element.getText());

    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (isDamaged (element.getAttributeValue (i)))
            return true;

    // The document's depth is bounded before it is parsed.
    for (auto* child = element.getFirstChildElement(); child != nullptr; child = child->getNextElement())
        if (holdsDamagedText (*child))
            return true;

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
        const juce::ScopedLock treeLock (apvts.getValueTreeLock());
        apvts.state.setProperty ("chain", formatChainSpec (chain), nullptr);
        capture.saveState (apvts.state);
        state = apvts.copyState();

        // A preset step still waiting for silence is saved as it will stand a moment from
        // now: the save holds what the player chose, and saving changes nothing that plays.
        if (const int index = pendingPreset.load(); index >= 0)
            writePresetInto (state, index);
    }

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void ZephraneProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // JUCE's string and XML code assume valid UTF-8 and write out of bounds on anything else:
    // a state whose text is damaged is refused as a whole and changes nothing.
    const auto text = documentBytes (data, sizeInBytes);
    if (holdsDamagedText (text))
        return;

    // getXmlFromBinary reads at most the bytes it was given, whatever the stored count says.
    const auto xml = data != nullptr && ! isNestedTooDeeply (text) ? getXmlFromBinary (data, sizeInBytes)
                                                                                  : nullptr;
    if (xml != nullptr && holdsDamagedText (*xml))
        return;

    {
        // The restore as a whole: a save or a chain change on another thread sees the state
        // before it or after it, never a mixture.
        const juce::ScopedLock lock (stateLock);

        // The host's restore is newer than a preset step still waiting for silence: it wins.
        if (pendingPreset.exchange (-1) >= 0)
            presetFadeOut.store (false);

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
