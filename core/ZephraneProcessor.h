#pragma once

#include "capture/CaptureSlot.h"
#include "core/ChainLayout.h"
#include "core/DisplayFeeds.h"
#include "core/Parameters.h"
#include "rig/RigEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

struct FactoryPreset;

class ZephraneProcessor final : public juce::AudioProcessor,
                                private juce::Timer
{
public:
    ZephraneProcessor();
    ~ZephraneProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool supportsMPE() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    // Makes the plug-in's window. The plug-in's entry point sets it, so that the processor
    // does not depend on the editor; a processor made without it opens no window.
    using EditorFactory = juce::AudioProcessorEditor* (*) (ZephraneProcessor&);
    static inline EditorFactory editorFactory = nullptr;

    // Chain layout. Any thread but the audio thread; the audio thread reads the published copy.
    void setChain (const ChainLayout& layout);
    ChainLayout getChain() const;

    // Called on the message thread after the chain layout changed (posted there when the
    // change happened on another thread). Set it empty before its target goes away: a
    // notification already posted then does nothing.
    void setOnChainChanged (std::function<void()> callback);
    bool hasOnChainChanged() const;

    // Factory presets (message thread). A preset changes the whole rig, so while audio runs it
    // is applied at silence, and nothing waits for that: the call asks the audio thread to ramp
    // the rig out and returns; the processor's preset timer applies the preset once the output
    // is silent (or the audio has stopped), and the output ramps back in when the new settings
    // have settled. A preset asked for while another still waits replaces it. With no audio
    // running the preset is applied before the call returns.
    void loadPreset (int index);
    // The preset the player chose last: the one waiting to be applied, else the current one.
    int getChosenPreset() const noexcept;
    bool hasPendingPreset() const noexcept { return pendingPreset.load() >= 0; }

    // Cabinet impulse responses (message thread and host set-up calls).
    bool hasCustomIr() const;
    juce::String getCustomIrName() const;
    bool loadCustomIr (const juce::File& file);
    void updateCabinetIr();
    // The response the cabinet block holds, for drawing the cabinet's curve: samples, rate and
    // version taken together under the lock. `choice` is 0..4 for a built-in cabinet, 5 for the
    // user's response; `version` counts loads of a user response (it changes with every file
    // loaded, even one of the same name) and is 0 for a built-in cabinet.
    struct CabinetIrCopy
    {
        std::vector<float> samples;
        double sampleRate = 48000.0;
        int choice = 0;
        int version = 0;
    };
    CabinetIrCopy copyCurrentIr() const;
    std::vector<float> copyCurrentIr (double& irSampleRate) const;

    // The latency last reported to the host, in samples; safe to read on any thread.
    int getReportedLatency() const noexcept { return reportedLatency.load(); }

    std::atomic<bool> tunerOpen { false };
    TunerFeed tunerFeed;
    WaveFeed waveFeed;
    juce::AudioProcessorValueTreeState apvts;
    RigEngine engine;
    std::atomic<float> inputPeak { 0.0f };
    std::atomic<float> outputPeak { 0.0f };
    double sampleRate = 48000.0;
    int maxBlockSize = 512;
    zephrane::BlockContext context;
    juce::AudioBuffer<float> workBuffer;
    juce::AudioProcessorParameter* bypassParam = nullptr;
    std::vector<float> dryDelay[2];
    juce::AudioBuffer<float> dryBuffer;
    int dryWriteIndex = 0;
    float bypassMix = 0.0f;
    float muteGain = 1.0f;
    float smoothedInputGain = 1.0f;
    float smoothedOutputGain = 1.0f;
    std::atomic<int> currentPreset { 0 };
    std::atomic<bool> presetFadeOut { false };    // a preset waits: the audio ramps out and stays silent
    std::atomic<bool> presetSilent { false };     // the audio thread has ramped out for it
    std::atomic<double> lastAudioMs { 0.0 };      // when the last audio block came; 0: none since preparation
    std::atomic<double> preparedBlockMs { 0.0 };  // the length of the largest block prepared for
    float presetGain = 1.0f;
    int presetSettleCountdown = 0;
    std::vector<float> builtinIrs[5];
    juce::AudioBuffer<float> customIr;
    double customIrRate = 48000.0;
    juce::String customIrName;
    juce::CriticalSection irLock;
    int activeIrIndex = -1;
    int customIrVersion = 0;
    int activeCustomIrVersion = -1;
    CaptureSlot capture;
    int settingsCheckCountdown = 0;
    juce::AudioFormatManager formatManager;

private:
    // Guards the state tree and the chain: every access of ours to either (saving and restoring
    // as a whole, the chain, presets, the impulse-response and capture properties) happens under
    // it, from whichever threads the host and the editor use. Never taken on the audio thread.
    // Our writes into the live tree also hold the tree's own lock (setStateProperty), under which
    // the parameter tree's timer writes the parameters' values into it on the message thread:
    // two threads writing the tree at once walk its listener list at once.
    juce::CriticalSection stateLock;
    ChainLayout chain;                     // the chain as the message side knows it; stateLock
    std::function<void()> onChainChanged;  // stateLock

    // Lets a notification posted to the message thread find out whether the processor still exists.
    std::shared_ptr<ZephraneProcessor*> lifetime = std::make_shared<ZephraneProcessor*> (this);

    // Under stateLock: a property of the live state tree, set under the tree's own lock too.
    void setStateProperty (const juce::Identifier& name, const juce::var& value);
    // Under stateLock: true when the layout changed.
    bool applyChain (const ChainLayout& layout);
    bool applyPreset (const FactoryPreset& preset);
    // Writes into a copy of the state what applying preset `index` would change.
    void writePresetInto (juce::ValueTree& state, int index);

    // The preset step: the preset waiting for silence (-1: none), applied by the timer below.
    std::atomic<int> pendingPreset { -1 };
    double presetAskedAtMs = 0.0; // message thread
    void applyPendingPreset();
    void stepPendingPreset();
    bool isAudioRunning() const;

    struct PresetStepTimer final : juce::Timer
    {
        explicit PresetStepTimer (ZephraneProcessor& p) : processor (p) {}
        void timerCallback() override { processor.stepPendingPreset(); }
        ZephraneProcessor& processor;
    };
    PresetStepTimer presetStepTimer { *this };

    void syncChainFromState();
    void notifyChainChanged();

    // The audio thread publishes the engine's rounded latency here; the timer tells the host.
    // Reporting takes JUCE's listener lock and makes the VST3 wrapper post a message, neither
    // of which may happen on the audio thread.
    std::atomic<int> engineLatency { 0 };
    std::atomic<int> reportedLatency { 0 };
    // prepareToPlay and the timer both report, on different threads: one at a time, so that an
    // older figure never reaches the host after a newer one.
    juce::CriticalSection latencyLock;
    int dryLatency = 0; // audio thread: the delay of the dry lines, in samples

    void reportLatency();
    void timerCallback() override;
    void processChunk (juce::AudioBuffer<float>& buffer, int start, int count);
    void restoreCustomIr();
    void forgetCustomIr();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZephraneProcessor)
};
