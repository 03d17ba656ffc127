/*
 * Builds the processor and runs its message-side bookkeeping. The constructor builds the built-in
 * cabinet responses, writes the default chain into the state tree and the engine's published copy,
 * then starts a 100 ms timer. Each tick reports latency, refreshes the cabinet response and polls
 * the capture. Chain changes happen under stateLock: applyChain and syncChainFromState update the
 * chain, store it in the tree and publish it to the engine. notifyChainChanged then delivers the
 * callback on the message thread, posting it there when called from another thread.
 */
#include "core/ZephraneProcessor.h"

#include "capture/SharedSettings.h"
#include "core/ParameterLayout.h"
#include "rig/CabinetIrs.h"
#include "rig/NamBlockProc.h"

namespace
{
constexpr int timerIntervalMs = 100;
constexpr int settingsCheckTicks = 10; // the shared capture settings are examined once a second
} // namespace

// The initialisers rely on the header's declaration order: apvts comes before engine, which takes
// it, and engine comes before capture, which takes the nam block's engine.
ZephraneProcessor::ZephraneProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "ZEPHRANE", createLayout()),
      engine (apvts),
      capture (engine.block<zephrane::NamBlockProc> (BlockTypes::nam).engine, "nam")
{
    bypassParam = apvts.getParameter (ParamIDs::bypass);
    formatManager.registerBasicFormats();

    // One response for each built-in cabinet index, 0 to 4.
    for (int i = 0; i < 5; ++i)
        builtinIrs[i] = zephrane::buildCabImpulseResponse (i);

    {
        const juce::ScopedLock lock (stateLock);
        chain = parseChainSpec (defaultChainSpec);
        setStateProperty ("chain", formatChainSpec (chain));
        // A fresh instance shows "Default": its state says so, so a reopened session does too.
        setStateProperty ("preset", currentPreset.load());
        publishChainLayout (engine.published, chain);
    }

    startTimer (timerIntervalMs);
}

ZephraneProcessor::~ZephraneProcessor()
{
    // No tick may run while members are being torn down, and no posted notification may
    // reach them.
    stopTimer();
    presetStepTimer.stopTimer();
    // Resetting the shared pointer makes the weak_ptr in every posted notification fail to lock,
    // so a call already queued does nothing.
    lifetime.reset();
}

const juce::String ZephraneProcessor::getName() const { return "Vorn"; }
void ZephraneProcessor::releaseResources() {}
double ZephraneProcessor::getTailLengthSeconds() const { return 6.0; }
bool ZephraneProcessor::acceptsMidi() const { return false; }
bool ZephraneProcessor::producesMidi() const { return false; }
bool ZephraneProcessor::supportsMPE() const { return false; }
bool ZephraneProcessor::isMidiEffect() const { return false; }
juce::AudioProcessorParameter* ZephraneProcessor::getBypassParameter() const { return bypassParam; }
juce::AudioProcessorEditor* ZephraneProcessor::createEditor() { return editorFactory != nullptr ? editorFactory (*this) : nullptr; }
bool ZephraneProcessor::hasEditor() const { return true; }
int ZephraneProcessor::getNumPrograms() { return 1; }
int ZephraneProcessor::getCurrentProgram() { return 0; }
void ZephraneProcessor::setCurrentProgram (int) {}

// Hosts and validators expect every program to carry a name.
const juce::String ZephraneProcessor::getProgramName (int) { return "Default"; }

void ZephraneProcessor::changeProgramName (int, const juce::String&) {}

void ZephraneProcessor::timerCallback()
{
    reportLatency();
    updateCabinetIr();
    capture.poll();

    // The countdown starts at 0, so the first tick reloads; after that, ten ticks of 100 ms give
    // one reload a second.
    if (--settingsCheckCountdown <= 0)
    {
        SharedSettings::reloadIfChanged();
        settingsCheckCountdown = settingsCheckTicks;
    }
}

void ZephraneProcessor::setChain (const ChainLayout& layout)
{
    bool changed;
    {
        const juce::ScopedLock lock (stateLock);
        changed = applyChain (layout);
    }

    // An identical layout makes applyChain return false, and then nothing is notified.
    if (changed)
        notifyChainChanged();
}

ChainLayout ZephraneProcessor::getChain() const
{
    const juce::ScopedLock lock (stateLock);
    return chain;
}

void ZephraneProcessor::setOnChainChanged (std::function<void()> callback)
{
    const juce::ScopedLock lock (stateLock);
    onChainChanged = std::move (callback);
}

bool ZephraneProcessor::hasOnChainChanged() const
{
    const juce::ScopedLock lock (stateLock);
    return onChainChanged != nullptr;
}

void ZephraneProcessor::setStateProperty (const juce::Identifier& name, const juce::var& value)
{
    const juce::ScopedLock treeLock (apvts.getValueTreeLock());
    apvts.state.setProperty (name, value, nullptr);
}

bool ZephraneProcessor::applyChain (const ChainLayout& layout)
{
    // Comparing first means that setting the same layout again does not rewrite the tree or
    // republish to the engine.
    if (compareChainLayouts (layout, chain))
        return false;

    chain = layout;
    setStateProperty ("chain", formatChainSpec (chain));
    publishChainLayout (engine.published, chain);
    return true;
}

void ZephraneProcessor::syncChainFromState()
{
    const auto text = apvts.state.getProperty ("chain").toString();
    // A missing or empty chain property falls back to the default spec, as the constructor uses.
    chain = parseChainSpec (text.isNotEmpty() ? text : juce::String (defaultChainSpec));
    publishChainLayout (engine.published, chain);
}

// The callback runs outside the lock, on the message thread: the editor's callback may
// read the chain and repaint.
void ZephraneProcessor::notifyChainChanged()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        std::function<void()> callback;
        {
            const juce::ScopedLock lock (stateLock);
            // Running a copy keeps the callback alive even if it clears or replaces itself through
            // setOnChainChanged.
            callback = onChainChanged;
        }
        if (callback)
            callback();
        return;
    }

    {
        const juce::ScopedLock lock (stateLock);
        if (! onChainChanged)
            return; // nobody listens: nothing to post
    }

    // The posted call re-enters this function on the message thread and reads whatever callback is
    // set then. The weak_ptr does not own the processor, so a message that arrives after
    // destruction finds it expired.
    juce::MessageManager::callAsync ([processor = std::weak_ptr<ZephraneProcessor*> (lifetime)]
    {
        if (const auto alive = processor.lock())
            (*alive)->notifyChainChanged();
    });
}

juce::AudioProcessorValueTreeState::ParameterLayout ZephraneProcessor::createLayout()
{
    return createParameterLayout();
}
