#pragma once

#include <juce_events/juce_events.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <map>
#include <vector>

// A host's part played with the raw VST3 interfaces, for what JUCE's own hosting does in a way
// of its own: the order of a host's calls, its windows and its run loops.
namespace vorn::host
{
// The built bundle's module, loaded as a host loads it: once, for every instance made from it.
class Vst3Module
{
public:
    Vst3Module();
    ~Vst3Module();
    Vst3Module (const Vst3Module&) = delete;
    Vst3Module& operator= (const Vst3Module&) = delete;

    Steinberg::IPluginFactory* getFactory() const { return factory; }

private:
    void* handle = nullptr;
    bool entered = false;
    Steinberg::IPluginFactory* factory = nullptr;
};

// One instance: its component and controller, made, connected and torn down as a host does.
class Vst3PlugIn
{
public:
    explicit Vst3PlugIn (Vst3Module& module);
    ~Vst3PlugIn();
    Vst3PlugIn (const Vst3PlugIn&) = delete;
    Vst3PlugIn& operator= (const Vst3PlugIn&) = delete;

    bool isReady() const { return controller != nullptr; }
    Steinberg::IPlugView* createView() const;
    Steinberg::Vst::IEditController* getController() const { return controller; }
    Steinberg::Vst::IComponent* getComponent() const { return component; }
    // Null when the plug-in could not be made.
    Steinberg::Vst::IAudioProcessor* getProcessor() const { return processor; }

private:
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    Steinberg::Vst::IConnectionPoint* componentPoint = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerPoint = nullptr;
};

// A host's run loop: the file descriptors that handlers register are watched by the test's own
// event loop and served on the message thread, which is all a host does for a plug-in's events.
// The watches go with the loop, as a host's go with the object that owns them. (The plug-in
// registers no timers.)
class HostRunLoop final : public Steinberg::Linux::IRunLoop
{
public:
    HostRunLoop() = default;
    ~HostRunLoop() { close(); }
    HostRunLoop (const HostRunLoop&) = delete;
    HostRunLoop& operator= (const HostRunLoop&) = delete;

    // What a host does when it destroys the loop, without freeing it: its watches end, and a
    // call that comes after that is counted (and ignored) instead of reaching freed memory.
    void close();
    int callsAfterClose() const { return lateCalls; }

    Steinberg::tresult PLUGIN_API registerEventHandler (Steinberg::Linux::IEventHandler* handler, Steinberg::Linux::FileDescriptor fd) override;
    Steinberg::tresult PLUGIN_API unregisterEventHandler (Steinberg::Linux::IEventHandler* handler) override;
    Steinberg::tresult PLUGIN_API registerTimer (Steinberg::Linux::ITimerHandler*, Steinberg::Linux::TimerInterval) override;
    Steinberg::tresult PLUGIN_API unregisterTimer (Steinberg::Linux::ITimerHandler*) override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1000; }
    Steinberg::uint32 PLUGIN_API release() override { return 1000; }

private:
    std::map<int, std::vector<Steinberg::Linux::IEventHandler*>> handlers;
    bool closed = false;
    int lateCalls = 0;
};

// A host's frame around a view, which lends the view a run loop.
class HostFrame : public Steinberg::IPlugFrame
{
public:
    explicit HostFrame (Steinberg::Linux::IRunLoop& loopToLend) : loop (loopToLend) {}

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1000; }
    Steinberg::uint32 PLUGIN_API release() override { return 1000; }

private:
    Steinberg::Linux::IRunLoop& loop;
};
} // namespace vorn::host
