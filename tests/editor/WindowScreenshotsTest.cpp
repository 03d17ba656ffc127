#include "EditorTestUtil.h"
#include "OnScreen.h"
#include "ParameterTreeHost.h"

#include "core/ChainLayout.h"
#include "core/Parameters.h"
#include "core/ZephraneProcessor.h"
#include "editor/EditorSettings.h"
#include "editor/Knob.h"
#include "editor/Palette.h"
#include "editor/ZephraneEditor.h"

#include <gtest/gtest.h>

// The whole window as a player sees it, saved to the screenshots folder: the default rig,
// bypassed, tuning a low E (also with bypass on), during a capture drag, at the smallest and
// largest zoom, and with a knob's value box open for typing.

using namespace zephrane;
using vorn::test::near;
using vorn::test::renderOver;

namespace
{
struct WindowShots : ::testing::Test
{
    WindowShots() { EditorSettings::file().deleteFile(); }
    ~WindowShots() override { EditorSettings::file().deleteFile(); }

    juce::Image shoot (const juce::String& name)
    {
        auto image = renderOver (*editor, Palette::background);
        vorn::test::saveScreenshot (image, name);
        return image;
    }

    ZephraneProcessor processor;
    std::unique_ptr<ZephraneEditor> editor = [this]
    {
        auto e = std::make_unique<ZephraneEditor> (processor);
        e->view.stopTimer();   // the shots step it themselves
        e->setSize (1180, 780);
        return e;
    }();
};
} // namespace

TEST_F (WindowShots, DefaultBypassedTuningAndDragging)
{
    processor.inputPeak.store (0.5f);
    processor.outputPeak.store (1.1f);
    editor->view.timerCallback();
    const auto normal = shoot ("window_default");
    EXPECT_EQ (normal.getWidth(), 1180);
    EXPECT_EQ (normal.getHeight(), 780);
    EXPECT_TRUE (near (normal.getPixelAt (1128, 600), Palette::teal)) << "the IN meter at -6 dB";
    EXPECT_TRUE (near (normal.getPixelAt (1149, 600), Palette::alert)) << "the OUT meter past 0 dB";

    editor->view.tunerOverlay.pitchSource = [] { return 41.2f; };
    editor->view.setTunerOpen (true);
    for (int i = 0; i < 12; ++i)
        editor->view.timerCallback();
    const auto tuning = shoot ("window_tuner_e1");
    EXPECT_EQ (editor->view.tunerOverlay.note, "E1");
    EXPECT_TRUE (near (tuning.getPixelAt (30, 300), Palette::panel)) << "the tuner covers the panels";
    vorn::test::setParameter (processor, ParamIDs::bypass, 1.0f);
    editor->view.timerCallback();
    shoot ("window_tuner_bypassed");
    vorn::test::setParameter (processor, ParamIDs::bypass, 0.0f);
    editor->view.timerCallback();
    editor->view.setTunerOpen (false);

    vorn::test::setParameter (processor, ParamIDs::bypass, 1.0f);
    editor->view.timerCallback();
    shoot ("window_bypassed");
    vorn::test::setParameter (processor, ParamIDs::bypass, 0.0f);
    editor->view.timerCallback();

    // A preset's description over the top of the chain strip, its hint hidden beneath.
    editor->view.applyFactoryPreset (1);
    const auto described = shoot ("window_preset_status");
    EXPECT_TRUE (near (described.getPixelAt (158, 64), Palette::panel));
    editor->view.statusText.clear();
    editor->view.applyFactoryPreset (0);
    editor->view.statusText.clear();

    editor->view.fileDragEnter ({ "/tmp/Studio DI.nam" }, 500, 400);
    const auto dragging = shoot ("window_capture_drag");
    EXPECT_TRUE (near (dragging.getPixelAt (4, 390), blockColour (BlockTypes::nam), 30)) << "the outline";
    // The words lie across the amp's knob captions: on their card, nothing of those shows
    // between the letters.
    // Every pixel there is the card's colour, the hint's or a blend of the two (the letters'
    // soft edges).
    const auto card = dragging.getPixelAt (442, 372);
    EXPECT_TRUE (near (card, Palette::background, 14));
    const auto ink = blockColour (BlockTypes::nam);
    const auto strayPixels = vorn::test::countPixels (dragging, [card, ink] (juce::Colour c)
    {
        const float t = (float) (c.getGreen() - card.getGreen()) / (float) (ink.getGreen() - card.getGreen());
        const auto blend = card.interpolatedWith (ink, juce::jlimit (0.0f, 1.0f, t));
        return ! near (c, blend, 10);
    }, { 450, 370, 280, 40 });
    EXPECT_EQ (strayPixels, 0);
    editor->view.fileDragExit ({});
}

TEST_F (WindowShots, SmallestAndLargestZoom)
{
    for (const auto& [scale, name] : { std::pair<double, const char*> { 0.6, "window_scale_0.6" }, { 1.6, "window_scale_1.6" } })
    {
        editor->setSize ((int) (scale * 1180), (int) (scale * 780));
        const auto image = shoot (name);
        EXPECT_EQ (image.getWidth(), (int) (scale * 1180));
        // The MASTER column keeps its place in the scaled design.
        EXPECT_TRUE (near (image.getPixelAt ((int) (1100 * scale), (int) (270 * scale)), Palette::panel)) << name;
        EXPECT_TRUE (near (image.getPixelAt ((int) (1170 * scale), (int) (270 * scale)), Palette::background)) << name;
    }
}

TEST_F (WindowShots, AValueBoxOpenForTyping)
{
    vorn::test::OnScreen screen (*editor);
    ASSERT_TRUE (screen.hasKeyboard());
    editor->view.panelHost.showBlock (BlockTypes::grind);
    auto* drive = dynamic_cast<Knob*> (editor->view.panelHost.contents[(size_t) BlockTypes::grind]->parts[2]);
    ASSERT_NE (drive, nullptr);
    ASSERT_EQ (drive->label.getText(), "DRIVE");
    auto* box = drive->valueBox();
    ASSERT_NE (box, nullptr);

    screen.click (*box);
    ASSERT_TRUE (box->isBeingEdited());
    screen.type ("7.5");
    const auto image = shoot ("window_value_box_open");

    const auto area = editor->view.getLocalArea (box, box->getLocalBounds());
    const auto knob = editor->view.getLocalArea (drive, drive->getLocalBounds());
    EXPECT_TRUE (knob.contains (area)) << area.toString() << " in " << knob.toString();
    EXPECT_TRUE (near (image.getPixelAt (area.getX() + 4, area.getCentreY()), Palette::control)) << "inside the box";
    EXPECT_TRUE (near (image.getPixelAt (area.getX(), area.getCentreY()), blockColour (BlockTypes::grind), 12)) << "its outline";
    vorn::test::saveScreenshot (image.getClippedImage (knob.expanded (20)), "value_box_open");
    screen.key (juce::KeyPress (juce::KeyPress::escapeKey));
}
