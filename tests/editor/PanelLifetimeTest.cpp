// The panel host destroyed with a file chooser open, after its combo boxes were edited.
// Run in the AddressSanitizer tree: the chooser's completion, the box attachments held by
// the panels' callbacks and the ON attachments must all go before what they point at.

#include "PanelTestUtil.h"

#include "core/ChainLayout.h"
#include "core/Parameters.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace zephrane;

namespace
{
// The chooser's dialog is a real window. A bare X server without a window manager lacks
// atoms that JUCE sets on it, and outside a standalone application JUCE leaves Xlib's
// default error handler in place, which ends the process: ignore X errors instead.
void ignoreXErrors()
{
    using Handler = int (*) (void*, void*);
    using SetHandler = Handler (*) (Handler);
    if (auto* library = dlopen ("libX11.so.6", RTLD_LAZY))
        if (auto set = reinterpret_cast<SetHandler> (dlsym (library, "XSetErrorHandler")))
            set ([] (void*, void*) { return 0; });
}

float raw (ZephraneProcessor& p, const juce::String& id) { return p.apvts.getRawParameterValue (id)->load(); }
} // namespace

TEST (PanelLifetime, HostGoesWithAChooserOpenAfterItsBoxesWereEdited)
{
    ignoreXErrors();
    vorn::test::PanelFixture f;
    auto& cabinetBox = dynamic_cast<juce::ComboBox&> (f.part (BlockTypes::cab, 0));
    auto& divisionBox = dynamic_cast<juce::ComboBox&> (f.part (BlockTypes::delay, 4));

    f.host->showBlock (BlockTypes::cab);
    cabinetBox.setSelectedId (3, juce::sendNotificationSync);
    f.host->showBlock (BlockTypes::delay);
    divisionBox.setSelectedId (6, juce::sendNotificationSync);
    vorn::test::pumpMessages();
    EXPECT_EQ (raw (f.processor, ParamIDs::cabModel), 2.0f);
    EXPECT_EQ (raw (f.processor, ParamIDs::delayDivision), 5.0f);

    // Each LOAD button replaces the chooser the other opened.
    f.host->showBlock (BlockTypes::nam);
    dynamic_cast<juce::Button&> (f.part (BlockTypes::nam, 0)).triggerClick();
    vorn::test::pumpMessages();
    EXPECT_NE (f.host->chooser, nullptr);
    f.host->showBlock (BlockTypes::cab);
    dynamic_cast<juce::Button&> (f.part (BlockTypes::cab, 1)).triggerClick();
    vorn::test::pumpMessages();
    ASSERT_NE (f.host->chooser, nullptr);
    EXPECT_NE (juce::Component::getCurrentlyModalComponent(), nullptr) << "the dialog is open";

    f.host->setLookAndFeel (nullptr);
    f.host.reset();
    vorn::test::pumpMessages (60);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr) << "the dialog went with the host";
    EXPECT_EQ (raw (f.processor, ParamIDs::cabModel), 2.0f) << "closing the window changes nothing";
}
