#include "HostFixture.h"
#include "JuceTestEnvironment.h"
#include "Vst3Host.h"
#include "WindowManagerAtoms.h"
#include "XServer.h"

#include <gtest/gtest.h>

#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Several instances in one host, each with its editor open; one goes (deleted, or only its
// editor closed) and every other editor must go on drawing and answering clicks. All the
// instances' windows live in one copy of JUCE, whose events reach it only through the run
// loops the hosts lend its views. Ardour lends every view one run loop; other hosts (Qtractor)
// lend each view a run loop of its own and destroy it with the view, and a host may take its
// frame back (setFrame with null) and destroy the loop before it calls removed().
//
// The host's run loops here dispatch nothing but the file descriptors registered with them,
// so an editor whose events no loop serves stops: no repaint, clicks queued in the X server.
//
// The last test keeps the window tree above an editor changing, as a window manager changes it,
// while the editor reads its events through the host's loop.

using namespace vorn::host;
using namespace Steinberg;

namespace
{
enum class Loops
{
    shared,    // one for every view, for the host's lifetime (Ardour)
    perView,   // one for each view, destroyed with it
};

enum class Teardown
{
    removedFirst,   // removed(), setFrame (nullptr), release(), then the loop goes
    frameFirst,     // setFrame (nullptr), the loop goes, removed(), release()
};

// The host hears of the player's edits here.
class EditRecorder final : public Vst::IComponentHandler
{
public:
    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue value) override
    {
        edits[id] = value;
        return kResultOk;
    }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent (int32) override { return kResultOk; }

    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        if (FUnknownPrivate::iidEqual (iid, Vst::IComponentHandler::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            *object = static_cast<Vst::IComponentHandler*> (this);
            return kResultOk;
        }
        *object = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1000; }
    uint32 PLUGIN_API release() override { return 1000; }

    std::map<Vst::ParamID, Vst::ParamValue> edits;
};

// A host's plug-in window: a window of the host's at a fixed place on the screen, holding the
// view; its frame lends the view a run loop, which with a loop per view goes with the window.
class EditorWindow final : public HostFrame
{
public:
    EditorWindow (const Vst3PlugIn& plugIn, HostRunLoop& loopToLend, Loops loops, Teardown order, juce::Point<int> at)
        : HostFrame (loopToLend), view (plugIn.createView()), loop (loopToLend), loopGoesWithView (loops == Loops::perView),
          teardown (order)
    {
        if (view == nullptr)
            return;
        ViewRect asked;
        view->getSize (&asked);
        window.setOpaque (true);
        window.setBounds (at.x, at.y, asked.getWidth(), asked.getHeight());
        window.addToDesktop (0);
        window.setVisible (true);
        pumpMessages (50);

        view->setFrame (this);
        attachedOk = view->attached ((void*) window.getPeer()->getNativeHandle(), kPlatformTypeX11EmbedWindowID) == kResultOk;
        pumpMessages (300);
    }

    ~EditorWindow()
    {
        if (view != nullptr)
        {
            if (teardown == Teardown::removedFirst)
            {
                view->removed();
                view->setFrame (nullptr);
                view->release();
                closeLoop();
            }
            else
            {
                view->setFrame (nullptr);
                closeLoop();
                view->removed();
                view->release();
            }
        }
        pumpMessages (50);
        window.removeFromDesktop();
    }

    // The plug-in's own X window inside the host's.
    unsigned long pluginWindow (XServer& x11) const
    {
        const auto children = x11.childrenOf ((unsigned long) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle());
        return children.size() == 1 ? children.front() : 0;
    }

    unsigned long hostWindow() const { return (unsigned long) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle(); }

    bool attachedOk = false;

    tresult PLUGIN_API resizeView (IPlugView* asking, ViewRect* newSize) override
    {
        if (asking != view || newSize == nullptr)
            return kInvalidArgument;
        window.setSize (newSize->getWidth(), newSize->getHeight());
        return view->onSize (newSize);
    }

private:
    void closeLoop()
    {
        if (loopGoesWithView)
            loop.close();
    }

    IPlugView* view = nullptr;
    HostRunLoop& loop;
    bool loopGoesWithView;
    Teardown teardown;
    juce::Component window;
};

// An instance as the host keeps it, with its editor's window while that is open.
struct Instance
{
    explicit Instance (Vst3Module& module) : plugIn (module)
    {
        if (plugIn.isReady())
            plugIn.getController()->setComponentHandler (&recorder);
    }

    EditRecorder recorder;
    Vst3PlugIn plugIn;
    std::unique_ptr<EditorWindow> editor;   // goes before the plug-in
};

Vst::ParamID bypassParameter (Vst::IEditController& controller)
{
    for (int32 i = 0; i < controller.getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        if (controller.getParameterInfo (i, info) == kResultOk && (info.flags & Vst::ParameterInfo::kIsBypass) != 0)
            return info.id;
    }
    return Vst::kNoParamId;
}

template <typename Condition>
bool within (int milliseconds, Condition&& condition)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        pumpMessages (20);
    }
    return true;
}

// The editor draws and answers: the host switches bypass on and the power button at the right
// of the header lights up; the player clicks it and the host hears bypass go off again.
::testing::AssertionResult drawsAndAnswers (Instance& instance, XServer& x11)
{
    auto& controller = *instance.plugIn.getController();
    const auto bypass = bypassParameter (controller);
    const auto window = instance.editor->pluginWindow (x11);
    if (bypass == Vst::kNoParamId || window == 0)
        return ::testing::AssertionFailure() << "no bypass parameter or no plug-in window";

    // The power button, (1134, 14, 30, 30) of the 1180 x 780 design, and a margin around it.
    const double k = x11.sizeOf (window).width / 1180.0;
    const int left = (int) (1126 * k), top = (int) (6 * k), side = (int) (46 * k);
    const auto before = x11.pixels (window, left, top, side, side);
    controller.setParamNormalized (bypass, 1.0);
    const bool repainted = within (3000, [&]
                                   {
                                       const auto now = x11.pixels (window, left, top, side, side);
                                       int changed = 0;
                                       for (size_t i = 0; i < now.size() && i < before.size(); ++i)
                                           changed += now[i] != before[i] ? 1 : 0;
                                       return changed > side;
                                   });

    instance.recorder.edits.clear();
    const auto origin = x11.originOnScreen (window);
    x11.click ({ origin.x + (int) (1149 * k), origin.y + (int) (29 * k) });
    const bool answered = within (3000, [&]
                                  {
                                      const auto edit = instance.recorder.edits.find (bypass);
                                      return edit != instance.recorder.edits.end() && edit->second < 0.5;
                                  });

    if (repainted && answered)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << (repainted ? "" : "no repaint after a parameter change; ")
                                         << (answered ? "" : "a click on the bypass button went unanswered");
}

struct Step
{
    enum Kind
    {
        deleteInstance,
        closeEditor,
        openEditor
    } kind;
    int instance;
};

std::string wordsFor (const Step& step)
{
    const char* const verbs[] = { "delete instance ", "close the editor of ", "open the editor of " };
    return verbs[step.kind] + std::to_string (step.instance);
}
} // namespace

TEST (HostRunLoops, EveryEditorKeepsWorkingWhenAnotherInstanceOrEditorGoes)
{
    XServer x11;
    if (! x11.isAvailable() || juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs an X display with XTest (run under xvfb-run)";

    // Three windows at the smallest zoom (708 x 468), placed on a 1280 x 1024 screen so that
    // none covers another's power button, whichever lies on top.
    const juce::Point<int> places[] = { { 0, 0 }, { 572, 40 }, { 0, 520 } };
    ASSERT_GE (x11.screenSize().width, 1280);
    ASSERT_GE (x11.screenSize().height, 1024);
    const auto settingsFile = editorSettingsFile();
    ASSERT_NE (settingsFile, juce::File()) << "run through ctest, which sets VORN_SETTINGS_FOLDER";
    ASSERT_TRUE (settingsFile.getParentDirectory().createDirectory());
    ASSERT_TRUE (settingsFile.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                               "<PROPERTIES>\n  <VALUE name=\"scale\" val=\"0.6\"/>\n</PROPERTIES>\n"));

    using K = Step::Kind;
    const struct
    {
        const char* host;
        Loops loops;
        Teardown teardown;
        int instances;
        std::vector<Step> steps;
    } scenarios[] = {
        { "one run loop for all views", Loops::shared, Teardown::removedFirst, 2, { { K::deleteInstance, 0 } } },
        { "one run loop for all views", Loops::shared, Teardown::removedFirst, 2, { { K::deleteInstance, 1 } } },
        { "one run loop for all views", Loops::shared, Teardown::removedFirst, 3, { { K::deleteInstance, 1 }, { K::deleteInstance, 0 } } },
        { "one run loop for all views", Loops::shared, Teardown::removedFirst, 3,
          { { K::closeEditor, 2 }, { K::deleteInstance, 0 }, { K::openEditor, 2 }, { K::deleteInstance, 2 } } },
        { "a run loop per view", Loops::perView, Teardown::removedFirst, 2, { { K::deleteInstance, 0 } } },
        { "a run loop per view", Loops::perView, Teardown::removedFirst, 2, { { K::deleteInstance, 1 } } },
        { "a run loop per view, frame taken back first", Loops::perView, Teardown::frameFirst, 2, { { K::deleteInstance, 0 } } },
        { "a run loop per view, frame taken back first", Loops::perView, Teardown::frameFirst, 2, { { K::deleteInstance, 1 } } },
        { "a run loop per view, frame taken back first", Loops::perView, Teardown::frameFirst, 3, { { K::deleteInstance, 2 }, { K::deleteInstance, 0 } } },
        { "a run loop per view, frame taken back first", Loops::perView, Teardown::frameFirst, 3,
          { { K::closeEditor, 1 }, { K::deleteInstance, 0 }, { K::openEditor, 1 }, { K::deleteInstance, 2 } } },
    };

    Vst3Module module;
    for (const auto& scenario : scenarios)
    {
        std::deque<HostRunLoop> loops (scenario.loops == Loops::shared ? 1 : 0);
        auto lend = [&]() -> HostRunLoop& { return scenario.loops == Loops::shared ? loops.front() : loops.emplace_back(); };

        std::vector<std::unique_ptr<Instance>> instances;
        auto open = [&] (int i)
        {
            instances[(size_t) i]->editor = std::make_unique<EditorWindow> (instances[(size_t) i]->plugIn, lend(), scenario.loops, scenario.teardown,
                                                                           places[i]);
            return instances[(size_t) i]->editor->attachedOk;
        };

        std::string done = std::string (scenario.host) + ", " + std::to_string (scenario.instances) + " instances";
        for (int i = 0; i < scenario.instances; ++i)
        {
            instances.push_back (std::make_unique<Instance> (module));
            ASSERT_TRUE (instances.back()->plugIn.isReady());
            ASSERT_TRUE (open (i)) << done;
        }

        auto expectEditorsWork = [&]
        {
            for (size_t i = 0; i < instances.size(); ++i)
                if (instances[i] != nullptr && instances[i]->editor != nullptr)
                    EXPECT_TRUE (drawsAndAnswers (*instances[i], x11)) << "editor " << i << ", " << done;
        };
        expectEditorsWork();

        for (const auto& step : scenario.steps)
        {
            auto& instance = instances[(size_t) step.instance];
            if (step.kind == K::deleteInstance)
                instance.reset();
            else if (step.kind == K::closeEditor)
                instance->editor.reset();
            else
                EXPECT_TRUE (open (step.instance)) << done;
            pumpMessages (100);
            done += ", " + wordsFor (step);
            expectEditorsWork();
        }

        instances.clear();
        for (const auto& loop : loops)
            EXPECT_EQ (loop.callsAfterClose(), 0) << "the plug-in used a run loop after its host destroyed it; " << done;
    }
    settingsFile.deleteFile();
}

// A reparenting window manager destroys the frame it kept a window in when it lets the window go
// (when the host hides it, as Ardour hides a closed plug-in window), and the plug-in's copy of
// JUCE reads its focus events on a connection of its own, late: by then the windows above the
// one with the keyboard may be gone. Asking about them must not reach the host's error handler.
TEST (HostWindowTree, WindowsAboveTheEditorThatGoWhileTheKeyboardComesAndGoesCauseNoErrorTheHostWouldHear)
{
    XServer x11;
    if (! x11.isAvailable() || juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs an X display with XTest (run under xvfb-run)";

    Vst3Module module;
    Instance instance (module);
    ASSERT_TRUE (instance.plugIn.isReady());
    HostRunLoop loop;
    instance.editor = std::make_unique<EditorWindow> (instance.plugIn, loop, Loops::shared, Teardown::removedFirst, juce::Point<int> (0, 0));
    ASSERT_TRUE (instance.editor->attachedOk);
    const auto plugInWindow = instance.editor->pluginWindow (x11);
    ASSERT_NE (plugInWindow, 0u);
    const auto hostWindow = instance.editor->hostWindow();

    int destroyed = 0, errors = 0, request = 0;
    {
        XErrorCount count ({ x11.connection() });
        FrameChurn windowManager (hostWindow);
        ASSERT_TRUE (windowManager.isRunning());
        count.leaveOut (windowManager.connection());
        // The keyboard goes to the editor and back to the host's window, whose frame the window
        // manager keeps replacing.
        for (int round = 0; round < 400; ++round)
        {
            x11.focus (plugInWindow);
            pumpMessages (5);
            x11.focus (hostWindow);
            pumpMessages (5);
        }
        destroyed = windowManager.framesDestroyed();
        errors = count.errors();
        request = count.firstRequest();
    }
    EXPECT_GT (destroyed, 400) << "the window manager's frames came and went";
    EXPECT_EQ (errors, 0) << "errors the X server reported to the plug-in, the first of request " << request;
    instance.editor.reset();
}
