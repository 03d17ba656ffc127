/*
 * Loads the bundle's module with dlopen and drives it through the raw VST3 interfaces as a host
 * would. The constructor takes the steps in order: module entry, factory, the first audio effect
 * component, its controller, the two-way connection between them, and the component's audio
 * processor interface. It stops at the first step that fails and leaves the remaining pointers
 * null, so tests must check them before use. The destructor undoes each completed step in reverse
 * order, guarding every pointer.
 */
#pragma once

#include "HostFixture.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <dlfcn.h>

#include <cstring>

namespace vorn::host
{
// The built bundle's component and controller, made and connected as a host makes them, for
// tests that play a host's part through the raw VST3 interfaces.
class PlugIn
{
public:
    PlugIn()
    {
        // RTLD_LOCAL keeps the module's symbols out of the global namespace, and RTLD_NOW resolves
        // every reference at load time.
        handle = dlopen (bundle().getChildFile ("Contents/x86_64-linux/Vorn.so").getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        auto moduleEntry = reinterpret_cast<bool (*) (void*)> (dlsym (handle, "ModuleEntry"));
        auto getFactory = reinterpret_cast<Steinberg::IPluginFactory* (*) ()> (dlsym (handle, "GetPluginFactory"));
        // ModuleEntry receives the library handle and must succeed before the factory is
        // requested.
        if (moduleEntry == nullptr || getFactory == nullptr || ! moduleEntry (handle))
            return;
        // entered makes the destructor call ModuleExit only after a successful ModuleEntry.
        entered = true;
        factory = getFactory();
        if (factory == nullptr)
            return;

        // The loop stops at the first class in the audio effect category for which an IComponent
        // instance is created.
        for (Steinberg::int32 i = 0; i < factory->countClasses() && component == nullptr; ++i)
        {
            Steinberg::PClassInfo info;
            if (factory->getClassInfo (i, &info) == Steinberg::kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                factory->createInstance (info.cid, Steinberg::Vst::IComponent::iid, reinterpret_cast<void**> (&component));
        }
        // initialize is given no host context.
        if (component == nullptr || component->initialize (nullptr) != Steinberg::kResultOk)
            return;

        Steinberg::TUID controllerId;
        if (component->getControllerClassId (controllerId) != Steinberg::kResultOk
            || factory->createInstance (controllerId, Steinberg::Vst::IEditController::iid, reinterpret_cast<void**> (&controller)) != Steinberg::kResultOk
            || controller == nullptr || controller->initialize (nullptr) != Steinberg::kResultOk)
            return;

        // Each side is connected to the other, so messages can pass both ways between component
        // and controller.
        component->queryInterface (Steinberg::Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&componentPoint));
        controller->queryInterface (Steinberg::Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&controllerPoint));
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->connect (controllerPoint);
            controllerPoint->connect (componentPoint);
        }
        // processor stays null when the component does not provide IAudioProcessor.
        component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor));
    }

    ~PlugIn()
    {
        // Disconnection comes before any release, so neither side holds a peer that is about to
        // go.
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }
        // These three pointers came from queryInterface, and each holds its own reference,
        // released separately from the controller and the component.
        for (Steinberg::FUnknown* point : { static_cast<Steinberg::FUnknown*> (componentPoint), static_cast<Steinberg::FUnknown*> (controllerPoint),
                                            static_cast<Steinberg::FUnknown*> (processor) })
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
        if (factory != nullptr)
            factory->release();
        // ModuleExit is looked up only at this point, and dlclose follows it as the last step.
        if (entered)
            if (auto moduleExit = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit")))
                moduleExit();
        if (handle != nullptr)
            dlclose (handle);
    }

    Steinberg::Vst::IComponent* getComponent() const { return component; }
    // Null when the plug-in could not be made.
    Steinberg::Vst::IAudioProcessor* getProcessor() const { return processor; }

    Steinberg::IPlugView* createView() const
    {
        // Returns null when the controller was never made.
        return controller != nullptr ? controller->createView (Steinberg::Vst::ViewType::kEditor) : nullptr;
    }

private:
    void* handle = nullptr;
    bool entered = false;
    Steinberg::IPluginFactory* factory = nullptr;
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    Steinberg::Vst::IConnectionPoint* componentPoint = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerPoint = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
};
} // namespace vorn::host
