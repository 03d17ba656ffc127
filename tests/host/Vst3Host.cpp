/*
 * Drives the built VST3 bundle through its raw interfaces. Vst3Module loads the shared object and
 * holds its factory. Vst3PlugIn uses that factory to make an audio-effect component and its
 * controller, and connects the two. HostRunLoop and HostFrame give a view a Linux run loop whose
 * file descriptors JUCE's event loop watches. Teardown runs in reverse: connections first, then
 * interfaces, then terminate and release. The module exits and unloads only after its factory is
 * released.
 */
#include "Vst3Host.h"

#include "HostFixture.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

using namespace Steinberg;

namespace vorn::host
{
Vst3Module::Vst3Module()
{
    // The path inside the bundle is fixed to the x86_64 Linux binary. RTLD_NOW resolves every
    // symbol at load, so a broken binary fails here.
    handle = dlopen (bundle().getChildFile ("Contents/x86_64-linux/Vorn.so").getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return;
    auto moduleEntry = reinterpret_cast<bool (*) (void*)> (dlsym (handle, "ModuleEntry"));
    auto getFactory = reinterpret_cast<IPluginFactory* (*) ()> (dlsym (handle, "GetPluginFactory"));
    // ModuleEntry must succeed before the factory is fetched. If it fails, entered stays false and
    // the destructor skips ModuleExit.
    if (moduleEntry == nullptr || getFactory == nullptr || ! moduleEntry (handle))
        return;
    entered = true;
    factory = getFactory();
}

Vst3Module::~Vst3Module()
{
    // The factory is released first, then ModuleExit runs, then dlclose, so no call lands in an
    // unloaded object.
    if (factory != nullptr)
        factory->release();
    if (entered)
        if (auto moduleExit = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit")))
            moduleExit();
    if (handle != nullptr)
        dlclose (handle);
}

Vst3PlugIn::Vst3PlugIn (Vst3Module& module)
{
    auto* factory = module.getFactory();
    if (factory == nullptr)
        return;

    // Stops at the first class in the audio effect category whose instance is created as an
    // IComponent.
    for (int32 i = 0; i < factory->countClasses() && component == nullptr; ++i)
    {
        PClassInfo info;
        if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            factory->createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&component));
    }
    // No host context is passed to initialize. If initialize fails, component stays set and the
    // destructor still terminates and releases it.
    if (component == nullptr || component->initialize (nullptr) != kResultOk)
        return;

    TUID controllerId;
    Vst::IEditController* made = nullptr;
    // The controller is made from the class id that the component names. controller is set only
    // once that succeeds, which is what isReady reports.
    if (component->getControllerClassId (controllerId) != kResultOk
        || factory->createInstance (controllerId, Vst::IEditController::iid, reinterpret_cast<void**> (&made)) != kResultOk
        || made == nullptr)
        return;
    controller = made;
    if (controller->initialize (nullptr) != kResultOk)
    {
        // A controller that fails to initialize is released without terminate and cleared, so
        // isReady is false.
        controller->release();
        controller = nullptr;
        return;
    }

    component->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&componentPoint));
    controller->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&controllerPoint));
    // The two sides connect only when both expose IConnectionPoint. Either pointer obtained is
    // still released in the destructor.
    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
    }
    // processor stays null if the component lacks IAudioProcessor.
    component->queryInterface (Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor));
}

Vst3PlugIn::~Vst3PlugIn()
{
    // Disconnects both directions before any pointer is released.
    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        componentPoint->disconnect (controllerPoint);
        controllerPoint->disconnect (componentPoint);
    }
    for (FUnknown* point : { static_cast<FUnknown*> (componentPoint), static_cast<FUnknown*> (controllerPoint),
                             static_cast<FUnknown*> (processor) })
        if (point != nullptr)
            point->release();
    if (controller != nullptr)
    {
        controller->terminate();
        controller->release();
    }
    if (component != nullptr)
    {
        component->terminate();
        component->release();
    }
}

IPlugView* Vst3PlugIn::createView() const
{
    return controller != nullptr ? controller->createView (Vst::ViewType::kEditor) : nullptr;
}

void HostRunLoop::close()
{
    // Drops every descriptor watch. Later register and unregister calls then only raise lateCalls.
    for (auto& entry : handlers)
        juce::LinuxEventLoop::unregisterFdCallback (entry.first);
    handlers.clear();
    closed = true;
}

tresult PLUGIN_API HostRunLoop::registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    if (closed)
    {
        ++lateCalls;
        return kResultFalse;
    }
    if (handler == nullptr)
        return kInvalidArgument;
    // Handlers are grouped by descriptor, and JUCE's callback is registered once per descriptor,
    // when its first handler arrives.
    auto& list = handlers[fd];
    if (list.empty())
        juce::LinuxEventLoop::registerFdCallback (fd, [this] (int ready)
                                                  {
                                                      // A handler may register or unregister while it is served.
                                                      const auto serve = handlers[ready];
                                                      for (auto* h : serve)
                                                          h->onFDIsSet (ready);
                                                  });
    list.push_back (handler);
    return kResultTrue;
}

tresult PLUGIN_API HostRunLoop::unregisterEventHandler (Linux::IEventHandler* handler)
{
    if (closed)
    {
        ++lateCalls;
        return kResultFalse;
    }
    for (auto entry = handlers.begin(); entry != handlers.end();)
    {
        auto& list = entry->second;
        // Removes the handler from every descriptor's list. A descriptor left with no handlers
        // loses its JUCE watch and its map entry. An unknown handler changes nothing and still
        // returns kResultTrue.
        list.erase (std::remove (list.begin(), list.end(), handler), list.end());
        if (list.empty())
        {
            juce::LinuxEventLoop::unregisterFdCallback (entry->first);
            entry = handlers.erase (entry);
        }
        else
            ++entry;
    }
    return kResultTrue;
}

tresult PLUGIN_API HostRunLoop::registerTimer (Linux::ITimerHandler*, Linux::TimerInterval)
{
    // Timers are not served, and both timer calls answer kNotImplemented.
    return kNotImplemented;
}

tresult PLUGIN_API HostRunLoop::unregisterTimer (Linux::ITimerHandler*)
{
    return kNotImplemented;
}

tresult PLUGIN_API HostRunLoop::queryInterface (const TUID iid, void** object)
{
    // Answers IRunLoop and FUnknown with itself. addRef and release return a fixed count and free
    // nothing, so the loop's owner alone decides its lifetime.
    if (FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
    {
        *object = static_cast<Linux::IRunLoop*> (this);
        return kResultOk;
    }
    *object = nullptr;
    return kNoInterface;
}
tresult PLUGIN_API HostFrame::queryInterface (const TUID iid, void** object)
{
    // A view that asks its frame for IRunLoop gets the lent HostRunLoop. The frame itself answers
    // IPlugFrame and FUnknown.
    if (FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid))
        return loop.queryInterface (iid, object);
    if (FUnknownPrivate::iidEqual (iid, IPlugFrame::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
    {
        *object = static_cast<IPlugFrame*> (this);
        return kResultOk;
    }
    *object = nullptr;
    return kNoInterface;
}
} // namespace vorn::host
