/*
 * Helpers shared by the host tests find the built bundle, load it through JUCE's VST3 hosting,
 * locate parameters by identifier, run the message loop and push a test signal through processing.
 * HostedState unwraps the host's state in three layers: binary XML with an IComponent child, base
 * 64 text inside that child, and the plug-in's own binary XML followed by any trailer. pluginTree,
 * hostedStateHolding and restorePluginTree build on it. Each starts from the plug-in's current
 * state, so only the inner tree is replaced and the wrapper's other data goes back unchanged.
 * switchOnEveryBlock uses that round trip before it sets parameters.
 */
#include "HostFixture.h"

#include "MessageQueue.h"

#include <cmath>

namespace vorn::host
{
juce::File editorSettingsFile()
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("VORN_SETTINGS_FOLDER", {});
    // Only an absolute folder is used; anything else, including an unset variable, gives an empty
    // File.
    return juce::File::isAbsolutePath (folder) ? juce::File (folder).getChildFile ("Vorn.settings") : juce::File();
}

void pumpMessages (int milliseconds)
{
    // The deadline is taken once, and messages are dispatched every 2 ms until it passes, whether
    // or not any arrive.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
    {
        vorn::test::dispatchPendingMessages();
        juce::Thread::sleep (2);
    }
}

bool pumpUntil (const std::function<bool()>& done, int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    for (;;)
    {
        // Dispatching before the first check, and testing done before the deadline, means even a
        // zero timeout gets one dispatch and one test.
        vorn::test::dispatchPendingMessages();
        if (done())
            return true;
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        juce::Thread::sleep (2);
    }
}

juce::File bundle()
{
    // Another build of the bundle, to compare with this one.
    const auto chosen = juce::SystemStats::getEnvironmentVariable ("VORN_BUNDLE", {});
    // The default path goes through getLinkedTarget, so a symlinked bundle path yields the bundle
    // it points to.
    return juce::File::isAbsolutePath (chosen) ? juce::File (chosen) : juce::File (VORN_BUNDLE_PATH).getLinkedTarget();
}

juce::PluginDescription describe()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle().getFullPathName());
    // The first type found in the bundle is used; when none is found an empty description is
    // returned, and instantiate passes it on as it is.
    return found.isEmpty() ? juce::PluginDescription() : *found[0];
}

std::unique_ptr<juce::AudioPluginInstance> instantiate (double sampleRate, int blockSize)
{
    juce::VST3PluginFormat format;
    juce::String error;
    // The error text is dropped, so callers see a failure only as a null pointer.
    return format.createInstanceFromDescription (describe(), sampleRate, blockSize, error);
}

int parameterIndex (juce::AudioPluginInstance& plugin, const juce::String& identifier)
{
    // The VST3 wrapper derives each parameter's numeric id from its string identifier.
    const auto vstId = juce::String ((int) (identifier.hashCode() & 0x7fffffff));
    const auto& params = plugin.getParameters();

    // Only hosted parameters carry a VST3 id; others are skipped, and -1 means no parameter
    // matched.
    for (int i = 0; i < params.size(); ++i)
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (params[i]))
            if (hosted->getParameterID() == vstId)
                return i;

    return -1;
}

namespace
{
juce::MemoryBlock decodeComponentState (const juce::XmlElement& component)
{
    juce::MemoryBlock inner;
    // Surrounding whitespace is trimmed before the base 64 decoding.
    inner.fromBase64Encoding (component.getAllSubText().trim());
    return inner;
}
} // namespace

HostedState::HostedState (const juce::MemoryBlock& hosted)
{
    outer = juce::AudioProcessor::getXmlFromBinary (hosted.getData(), (int) hosted.getSize());
    // component points into outer, which owns it; encode later rewrites its text in place.
    component = outer != nullptr ? outer->getChildByName ("IComponent") : nullptr;
    if (component == nullptr)
        return;

    const auto inner = decodeComponentState (*component);
    tree = juce::AudioProcessor::getXmlFromBinary (inner.getData(), (int) inner.getSize());
    if (tree == nullptr)
        return;

    // Magic, byte count, the XML and its zero byte; whatever follows is the wrapper's.
    const auto storedSize = (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (inner.getData()) + 4);
    // With storedSize 100, the header, the XML and the zero byte take 109 bytes. A 120-byte block
    // then leaves an 11-byte trailer, and a block of 109 bytes or fewer leaves the trailer empty.
    if (8 + storedSize + 1 < inner.getSize())
        trailer.append (static_cast<const char*> (inner.getData()) + 8 + storedSize + 1, inner.getSize() - 9 - storedSize);
}

juce::MemoryBlock HostedState::encode() const
{
    juce::MemoryBlock inner;
    // The tree is written first and the saved trailer is appended after it, rebuilding the layout
    // the constructor split apart.
    juce::AudioProcessor::copyXmlToBinary (*tree, inner);
    inner.append (trailer.getData(), trailer.getSize());
    // Although encode is const, it replaces the IComponent text inside outer through the stored
    // pointer, so outer holds the new state afterwards.
    component->deleteAllTextElements();
    component->addTextElement (inner.toBase64Encoding());

    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*outer, result);
    return result;
}

juce::MemoryBlock hostedStateOf (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock block;
    plugin.getStateInformation (block);
    return block;
}

juce::MemoryBlock componentStateOf (const juce::MemoryBlock& hosted)
{
    const auto outer = juce::AudioProcessor::getXmlFromBinary (hosted.getData(), (int) hosted.getSize());
    const auto* component = outer != nullptr ? outer->getChildByName ("IComponent") : nullptr;
    return component != nullptr ? decodeComponentState (*component) : juce::MemoryBlock();
}

juce::ValueTree pluginTree (juce::AudioPluginInstance& plugin)
{
    const HostedState state (hostedStateOf (plugin));
    // Any layer that fails to parse gives an invalid ValueTree.
    return state.isValid() ? juce::ValueTree::fromXml (*state.tree) : juce::ValueTree();
}

juce::MemoryBlock hostedStateHolding (juce::AudioPluginInstance& plugin, const juce::ValueTree& tree)
{
    // Starting from the plug-in's current state keeps the outer wrapper and the trailer; only the
    // tree is swapped.
    HostedState state (hostedStateOf (plugin));
    auto xml = tree.createXml();
    if (! state.isValid() || xml == nullptr)
        return {};

    state.tree = std::move (xml);
    return state.encode();
}

bool restorePluginTree (juce::AudioPluginInstance& plugin, const juce::ValueTree& tree)
{
    const auto encoded = hostedStateHolding (plugin, tree);
    if (encoded.isEmpty())
        return false;

    plugin.setStateInformation (encoded.getData(), (int) encoded.getSize());
    return true;
}

void setParameterInTree (juce::ValueTree& tree, const juce::String& identifier, float value)
{
    // Only direct PARAM children are matched. Every match is set, and no match leaves the tree
    // unchanged.
    for (auto child : tree)
        if (child.hasType ("PARAM") && child.getProperty ("id").toString() == identifier)
            child.setProperty ("value", value, nullptr);
}

const juce::String everyBlockChain = "pre=gate,comp,oct,synth,env,pitch;a=grind,warm,fuzz,amp;b=nam;post=cab,eq,chorus,delay,reverb";

bool switchOnEveryBlock (juce::AudioPluginInstance& plugin)
{
    auto tree = pluginTree (plugin);
    if (! tree.isValid())
        return false;
    tree.setProperty ("chain", everyBlockChain, nullptr);
    // Reading the chain back confirms the plug-in accepted it, not just that the state was
    // written.
    if (! restorePluginTree (plugin, tree) || pluginTree (plugin).getProperty ("chain").toString() != everyBlockChain)
        return false;

    const char* const keys[] = { "gate", "comp", "oct", "synth", "env", "pitch", "grind", "warm",
                                 "fuzz", "amp", "nam", "cab", "eq", "chorus", "delay", "reverb" };
    // splitOn plus one On switch for each of the 16 keys gives 17 parameters.
    juce::StringArray switches { "splitOn" };
    for (const auto* key : keys)
        switches.add (juce::String (key) + "On");

    auto& parameters = plugin.getParameters();
    for (const auto& id : switches)
    {
        const int index = parameterIndex (plugin, id);
        // Returns at the first missing parameter, and any switches already set stay on.
        if (index < 0)
            return false;
        parameters[index]->setValueNotifyingHost (1.0f);
    }
    return true;
}

bool processIsClean (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize, int numBlocks)
{
    // The buffer has as many channels as the wider of input and output, and every channel gets the
    // same signal.
    const int channels = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    double phase = 0.0;

    for (int b = 0; b < numBlocks; ++b)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            // A low E with some harmonics and a decaying pluck every half second.
            const double t = phase / sampleRate;
            // fmod restarts the envelope every 0.5 s. At t = 0.25 s it is exp(-1), about 0.37, and
            // just before each restart it is about exp(-2), 0.14.
            const double env = std::exp (-4.0 * std::fmod (t, 0.5));
            const float x = (float) (0.5 * env * (std::sin (2.0 * juce::MathConstants<double>::pi * 41.2 * t)
                                                  + 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 82.4 * t)));
            for (int ch = 0; ch < channels; ++ch)
                buffer.setSample (ch, i, x);
            // phase carries on across blocks, so the signal is continuous from one block to the
            // next.
            phase += 1.0;
        }

        // midi stays empty throughout, so only audio is fed in.
        plugin.processBlock (buffer, midi);

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < blockSize; ++i)
            {
                const float y = buffer.getSample (ch, i);
                // A subnormal output sample counts as a failure, just as NaN or infinity does.
                if (! std::isfinite (y) || std::fpclassify (y) == FP_SUBNORMAL)
                    return false;
            }
    }

    return true;
}
} // namespace vorn::host
