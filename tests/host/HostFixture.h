#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

// Hosts the built Vorn.vst3 bundle through JUCE's VST3 hosting.
namespace vorn::host
{
// The built bundle, or the one VORN_BUNDLE names (an absolute path).
juce::File bundle();
juce::PluginDescription describe();
std::unique_ptr<juce::AudioPluginInstance> instantiate (double sampleRate = 48000.0, int blockSize = 512);

// Index of the hosted parameter whose VST3 id is derived from the given identifier.
int parameterIndex (juce::AudioPluginInstance& plugin, const juce::String& identifier);

// The state a VST3 host keeps wraps the plug-in's own (binary XML, perhaps followed by
// the wrapper's private data) in base 64 inside an "IComponent" element. This opens it
// so tests can read or edit the plug-in's tree and write the state back.
struct HostedState
{
    explicit HostedState (const juce::MemoryBlock& hosted);

    bool isValid() const { return tree != nullptr; }
    juce::MemoryBlock encode() const;

    std::unique_ptr<juce::XmlElement> outer, tree;
    juce::XmlElement* component = nullptr;
    juce::MemoryBlock trailer;
};

juce::MemoryBlock hostedStateOf (juce::AudioPluginInstance& plugin);

// The plug-in component's own state inside a state the host keeps: what the component's
// getState wrote and its setState reads.
juce::MemoryBlock componentStateOf (const juce::MemoryBlock& hosted);

// The plug-in's own state tree as the host holds it (invalid when it can't be read), the
// host's state holding another tree (empty when the host's state can't be rewritten), and
// its restore through the host (false when it can't be rewritten).
juce::ValueTree pluginTree (juce::AudioPluginInstance& plugin);
juce::MemoryBlock hostedStateHolding (juce::AudioPluginInstance& plugin, const juce::ValueTree& tree);
bool restorePluginTree (juce::AudioPluginInstance& plugin, const juce::ValueTree& tree);
// Sets a parameter's stored value in such a tree.
void setParameterInTree (juce::ValueTree& tree, const juce::String& identifier, float value);

// Every block in a lane, all switched on, with the split on: the heaviest rig. False when the
// host's state can't be rewritten or a parameter is missing.
extern const juce::String everyBlockChain;
bool switchOnEveryBlock (juce::AudioPluginInstance& plugin);

// Runs `numBlocks` blocks of a bass-like test signal; returns false on the first sample
// that is not finite or is subnormal.
bool processIsClean (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize, int numBlocks);
// Runs the host's message loop for the given time, as a DAW's message thread would.
void pumpMessages (int milliseconds);
// Runs the message loop until `done` holds or the time is up; whether it held. Windows answer
// the X server's events late on a loaded machine: wait for what must happen, not a fixed time.
bool pumpUntil (const std::function<bool()>& done, int milliseconds = 3000);
// The editor's settings file in the folder ctest gives each run (VORN_SETTINGS_FOLDER); an
// empty File when the folder is not set to an absolute path.
juce::File editorSettingsFile();
} // namespace vorn::host
