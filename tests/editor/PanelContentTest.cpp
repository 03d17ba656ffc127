/*
 * Tests of what the editor's panels show and how they react, run against a PanelFixture that owns
 * a processor and a panel host. Several tests stream a bass tone through the processor, one block
 * per host tick, so meters and the rig picture move as they would while playing. Others load
 * capture files and impulse responses from a TempFolder and then check status text, enabled
 * buttons and the response curve. SharedSettings is process-wide state, so each test that changes
 * the calibration switch or the interface level sets it back to false and 12 dBu before it ends.
 */
#include "PanelTestUtil.h"

#include "capture/SharedSettings.h"
#include "core/ChainLayout.h"
#include "core/Parameters.h"
#include "editor/CabinetPanel.h"
#include "editor/CapturePanel.h"
#include "editor/EqBand.h"
#include "editor/GrMeter.h"
#include "editor/Palette.h"
#include "editor/Pills.h"
#include "editor/ResponseDisplay.h"
#include "rig/Filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>

using namespace zephrane;
using vorn::capturetest::TempFolder;
using vorn::capturetest::waitForLoad;
using vorn::test::near;
using vorn::test::PanelFixture;
using vorn::test::renderOver;

namespace
{
juce::File writeWav (const juce::File& file, double rate, const std::vector<float>& samples)
{
    // A JUCE FileOutputStream on an existing file writes after its old content, so the file is
    // deleted first to get a fresh WAV.
    file.deleteFile();
    juce::WavAudioFormat wav;
    // One channel at 24 bits; the writer owns the stream it is given, and the unique_ptr flushes
    // and closes it when the function returns.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 1, 24, {}, 0));
    const float* channels[] = { samples.data() };
    writer->writeFromFloatArrays (channels, 1, (int) samples.size());
    return file;
}

// A short decaying response with a second arrival `delay` samples later.
std::vector<float> twoArrivals (int delay, float second)
{
    // The delay must be below 256. For example, twoArrivals (2, 0.9f) gives the response 1 + 0.9
    // z^-2, whose dip falls at a quarter of the rate the file is read at.
    std::vector<float> h (256, 0.0f);
    h[0] = 1.0f;
    h[(size_t) delay] = second;
    return h;
}

// The shot as while playing: a second of a bass line through the rig picture, which has
// settled on the panel's colours by then.
void saveScreenshot (PanelFixture& f, const juce::String& name)
{
    // The screenshot is rendered only after the bass line has played, not straight after the panel
    // is shown.
    f.playBass();
    vorn::test::saveScreenshot (vorn::test::renderOver (*f.host, Palette::background), name);
}

// A reference dynamic_cast throws std::bad_cast if the part is not a ResponseDisplay, which fails
// the test rather than reading a wrong type.
ResponseDisplay& displayOf (PanelFixture& f, int panel, int part) { return dynamic_cast<ResponseDisplay&> (f.part (panel, part)); }
} // namespace

// The compressor squeezes a loud bass hard; then it and the gate are switched off while the
// bass plays on. Their displays go to rest instead of keeping their last reading.
TEST (DynamicsPanels, SwitchedOffGateAndCompressorShowTheirRestingReadings)
{
    PanelFixture f;
    f.set (ParamIDs::gateOn, 1.0f);
    f.set (ParamIDs::compOn, 1.0f);
    f.set (ParamIDs::compSustain, 10.0f);
    // Each processBlock call is followed by one tick, so the view takes exactly one block of
    // readings per tick.
    constexpr int tickSamples = 1600;   // one view tick at 48 kHz
    f.processor.prepareToPlay (48000.0, tickSamples);
    juce::AudioBuffer<float> buffer (2, tickSamples);
    juce::MidiBuffer midi;
    double phase = 0.0;
    const auto play = [&] (int ticks)
    {
        for (int t = 0; t < ticks; ++t)
        {
            for (int i = 0; i < tickSamples; ++i)
            {
                // A 110 Hz sine at 0.8 on both channels. The phase lives outside the lambda, so
                // the tone runs on without a jump between calls and between the two play phases.
                const auto x = (float) (0.8 * std::sin (phase));
                phase += juce::MathConstants<double>::twoPi * 110.0 / 48000.0;
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }
            f.processor.processBlock (buffer, midi);
            f.host->tick();
        }
    };

    auto& meter = dynamic_cast<GrMeter&> (f.part (BlockTypes::comp, 6));
    const auto meterBar = [&]
    {
        const auto image = renderOver (meter, Palette::panel);
        // Counts pixels within 8 of the meter's own colour, inside a thin strip of the meter's
        // render where its bar is drawn.
        return vorn::test::countPixels (image, [&] (juce::Colour c) { return near (c, meter.colour, 8); }, { 4, 16, 252, 10 });
    };
    // The gate's OPEN is drawn in its light blue, CLOSED in grey, also while the panel is dimmed.
    const auto gateLit = [&]
    {
        f.host->showBlock (BlockTypes::gate);
        auto& gate = f.panel (BlockTypes::gate);
        // The whole host is rendered rather than the gate panel alone, so the dimming the host
        // applies to a switched-off panel shows in the pixels.
        const auto image = renderOver (*f.host, Palette::background);
        const auto strip = gate.getBounds().removeFromBottom (40);
        // Only the bottom 40 pixels of the gate panel are searched, and a pixel counts as lit blue
        // when its blue exceeds its red by more than 50.
        return vorn::test::countPixels (image, [] (juce::Colour c) { return c.getBlue() - c.getRed() > 50; }, strip);
    };

    f.host->showBlock (BlockTypes::comp);
    // 15 ticks of 1600 samples is half a second of loud bass, enough for the compressor to read
    // more than 20 dB of reduction.
    play (15);
    EXPECT_GT (meter.level, 20.0f);
    EXPECT_GT (meterBar(), 500);
    EXPECT_GT (gateLit(), 20);

    f.set (ParamIDs::gateOn, 0.0f);
    f.set (ParamIDs::compOn, 0.0f);
    // gateLit switched the host to the gate panel, so the compressor panel is shown again before
    // its meter is read. Then 60 ticks (two seconds) give both readings time to fall to rest.
    f.host->showBlock (BlockTypes::comp);
    play (60);
    EXPECT_LT (meter.level, 0.05f) << "reads 0.0 dB";
    EXPECT_EQ (meterBar(), 0);
    saveScreenshot (f, "panel_comp_switched_off");
    EXPECT_EQ (gateLit(), 0) << "CLOSED";
}

TEST (CapturePanel, StatusLineTakesLoadingThenErrorThenCalibration)
{
    // These settings are shared by the whole process and are set back at the end of this test.
    SharedSettings::setCalibrateInput (true);
    SharedSettings::setInterfaceDbu (12.0);

    CaptureInfo recorded;
    recorded.displayName = "Bass Rig";
    recorded.inputLevelDbu = 4.0;
    CaptureInfo unrecorded = recorded;
    unrecorded.inputLevelDbu.reset();

    // `calibrate` is passed as the function's switch; `text` and `alert` are the expected status
    // line and alert flag.
    struct Case { const char* what; CaptureSnapshot snapshot; bool calibrate; juce::String text; bool alert; };
    const Case cases[] = {
        { "loading beats an error", { recorded, "Broken file", {}, true, true }, true, "Loading...", false },
        { "error under a playing capture", { recorded, "Broken file", {}, false, true }, true, "Broken file", true },
        { "missing file", { std::nullopt, CaptureSlot::missingCaptureText, "Old Rig", false, false }, true, CaptureSlot::missingCaptureText, true },
        { "calibrated", { recorded, {}, {}, false, true }, true, "Calibrated: 8.0 dB into the capture", false },
        { "no recorded level", { unrecorded, {}, {}, false, true }, true, "This capture has no recorded input level, so calibration doesn't change it", false },
        { "calibration off", { recorded, {}, {}, false, true }, false, "", false },
        { "nothing loaded", { std::nullopt, {}, {}, false, false }, true, "", false },
    };
    for (const auto& c : cases)
    {
        // The flag starts at the opposite of the expected value, so the check below only passes if
        // captureStatusText writes it.
        bool alert = ! c.alert;
        EXPECT_EQ (captureStatusText (c.snapshot, c.calibrate, alert), c.text) << c.what;
        EXPECT_EQ (alert, c.alert) << c.what;
    }

    SharedSettings::setInterfaceDbu (2.0);
    bool alert = false;
    // The calibration reading is the interface level minus the capture's recorded level: 12 − 4
    // gives 8.0 dB above, and 2 − 4 gives −2.0 dB here.
    EXPECT_EQ (captureStatusText ({ recorded, {}, {}, false, true }, true, alert), "Calibrated: -2.0 dB into the capture");
    SharedSettings::setInterfaceDbu (12.0);
    SharedSettings::setCalibrateInput (false);
}

TEST (CapturePanel, StepButtonsFollowTheCaptureFileAndScreenshots)
{
    TempFolder folder;
    PanelFixture f;
    auto& slot = f.processor.capture;
    auto& previous = f.part (BlockTypes::nam, 2);
    auto& next = f.part (BlockTypes::nam, 3);
    // Part 9 is the interface-level slider, which is cast to juce::Slider in the next test.
    auto& level = f.part (BlockTypes::nam, 9);

    f.set (ParamIDs::namOn, 0.0f);
    f.host->showBlock (BlockTypes::nam);
    EXPECT_FALSE (previous.isEnabled());
    EXPECT_FALSE (next.isEnabled());
    EXPECT_FALSE (level.isEnabled()) << "the interface level only matters while calibrating";
    saveScreenshot (f, "panel_capture_empty");

    const auto metadata = nlohmann::json { { "name", "Tweed Bassman" }, { "gear_type", "amp" }, { "gear_make", "Drask" },
                                           { "modeled_by", "Vorn tests" }, { "input_level_dbu", 4.0 } };
    const auto file = vorn::capturetest::writeCapture (folder.file ("Tweed Bass Rig.nam"), vorn::capturetest::gainCaptureJson (0.8f, 48000.0, metadata));
    f.host->openCaptureFile (file);
    EXPECT_GT (f.processor.apvts.getRawParameterValue (ParamIDs::namOn)->load(), 0.5f) << "choosing a capture switches the block on";
    waitForLoad (slot);
    // Calibration is switched on before the tick, so the level slider is enabled in the same
    // refresh that enables the step buttons.
    SharedSettings::setCalibrateInput (true);
    f.host->tick();
    EXPECT_TRUE (previous.isEnabled());
    EXPECT_TRUE (next.isEnabled());
    EXPECT_TRUE (level.isEnabled());
    saveScreenshot (f, "panel_capture_loaded");

    // A JSON with only a version field cannot load, so the slot ends with error text rather than a
    // capture.
    vorn::capturetest::writeCapture (folder.file ("Broken.nam"), nlohmann::json { { "version", "0.5.4" } });
    f.host->openCaptureFile (folder.file ("Broken.nam"));
    waitForLoad (slot);
    ASSERT_TRUE (slot.getErrorText().isNotEmpty());
    f.host->tick();
    saveScreenshot (f, "panel_capture_error");

    f.host->openCaptureFile (folder.file ("Missing.nam"));
    // Neither a file that does not exist nor a folder starts a load, so the slot is left idle.
    f.host->openCaptureFile (folder.folder);
    EXPECT_FALSE (slot.isLoading()) << "a missing file or a folder loads nothing";

    // The step buttons follow whether the loaded capture's file still exists on disk, and they go
    // disabled at the next tick once it is deleted.
    file.deleteFile();
    f.host->tick();
    EXPECT_FALSE (previous.isEnabled());
    EXPECT_FALSE (next.isEnabled());
    // The level slider follows only the calibration switch, here turned off again.
    SharedSettings::setCalibrateInput (false);
    f.host->tick();
    EXPECT_FALSE (level.isEnabled());
}

TEST (CapturePanel, InterfaceLevelShowsTheStoredLevelThatCalibrationUses)
{
    PanelFixture f;
    auto& level = dynamic_cast<juce::Slider&> (f.part (BlockTypes::nam, 9));
    juce::Label* text = nullptr;
    // The slider's text is read from its Label child; the last Label found among the children is
    // used.
    for (auto* child : level.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            text = label;
    ASSERT_NE (text, nullptr);
    EXPECT_FALSE (text->isEditable()) << "a click on the bar must not open a text editor";
    f.host->showBlock (BlockTypes::nam);

    // Written by hand or by another plug-in, off the half-decibel steps of the bar.
    struct Case { double stored; const char* shown; };
    // Each stored value must come back unchanged as the slider's value and be printed to one
    // decimal, even when it is not on the bar's half-decibel steps.
    for (const auto& c : { Case { 12.3, "12.3 dBu" }, Case { -10.0, "-10.0 dBu" }, Case { 29.9, "29.9 dBu" }, Case { 14.5, "14.5 dBu" } })
    {
        SharedSettings::setInterfaceDbu (c.stored);
        f.host->tick();
        EXPECT_EQ (level.getValue(), SharedSettings::getInterfaceDbu()) << c.shown;
        EXPECT_EQ (text->getText(), c.shown);
    }
    // Restores the shared level the other tests expect.
    SharedSettings::setInterfaceDbu (12.0);
}

TEST (CabinetPanel, StatusLineTable)
{
    struct Case { int model, samples; const char* text; };
    // The text depends on the model number and on whether any IR samples are loaded; with no
    // samples, models 5 and 2 give different fallback lines.
    for (const auto& c : { Case { 5, 0, "No IR loaded, using the 8x10" }, Case { 2, 0, "Built-in cabinet" },
                           Case { 5, 4800, "IR: Room Mic" }, Case { 0, 4800, "Loaded: Room Mic" } })
        EXPECT_EQ (cabinetStatusText (c.model, c.samples, "Room Mic"), c.text) << c.model << " " << c.samples;
}

TEST (CabinetPanel, CurveFollowsEveryLoadAndIsEvaluatedAtTheResponsesRate)
{
    TempFolder folder;
    PanelFixture f;
    auto& display = displayOf (f, BlockTypes::cab, 3);
    auto& status = dynamic_cast<juce::Label&> (f.part (BlockTypes::cab, 2));
    f.set (ParamIDs::cabDi, 0.0f);
    f.set (ParamIDs::cabMic, 30.0f);
    f.host->showBlock (BlockTypes::cab);
    EXPECT_EQ (status.getText(), "Built-in cabinet");

    // lastKey changes only when the curve is recomputed. A mic change of 0.04 keeps the key, while
    // 0.1 changes it.
    const auto key = display.lastKey;
    f.set (ParamIDs::cabMic, 30.04f);
    f.host->tick();
    EXPECT_EQ (display.lastKey, key) << "a change below the key's rounding keeps the curve";
    f.set (ParamIDs::cabMic, 30.1f);
    f.host->tick();
    EXPECT_NE (display.lastKey, key);

    // Two arrivals 2 samples apart cancel at a quarter of the rate: at 96 kHz that is 24 kHz,
    // outside the curve; read at 48 kHz it would be 12 kHz, inside it.
    folder.file ("a").createDirectory();
    folder.file ("b").createDirectory();
    // The IR is written at 96 kHz, so the curve is right only if it is evaluated at the file's own
    // rate.
    ASSERT_TRUE (f.processor.loadCustomIr (writeWav (folder.file ("a").getChildFile ("Room Mic.wav"), 96000.0, twoArrivals (2, 0.9f))));
    f.host->tick();
    EXPECT_EQ (status.getText(), "IR: Room Mic");
    saveScreenshot (f, "panel_cabinet_user_ir");

    auto copy = f.processor.copyCurrentIr();
    // copyCurrentIr keeps the file's rate; the fixed filter stages below are built at 48 kHz.
    ASSERT_EQ (copy.sampleRate, 96000.0);
    // The expected magnitude is the IR's spectrum at `frequency`, summed at `rate`, multiplied by
    // the magnitudes of the cabinet's fixed shelves and peak, the tweeter shelf, and two-section
    // low and high cuts, all at 48 kHz.
    const auto expected = [&] (double frequency, double rate)
    {
        // The IR is copied again on each call, so the check after the second load compares against
        // the new file.
        copy = f.processor.copyCurrentIr();
        std::complex<double> sum;
        for (size_t k = 0; k < copy.samples.size(); ++k)
            sum += (double) copy.samples[k] * std::polar (1.0, -juce::MathConstants<double>::twoPi * frequency * (double) k / rate);
        Biquad s1, peak, s2, hp1, hp2, lp1, lp2;
        makeHighShelf (s1, 48000.0, 2500.0, 0.7, 1.5 - 9.0 * 0.301);
        makePeakingBiquad (peak, 48000.0, 900.0, 0.8, 2.0 * 0.301);
        makeHighShelf (s2, 48000.0, 4500.0, 0.7, f.processor.apvts.getRawParameterValue (ParamIDs::cabTweeter)->load());
        const double low = f.processor.apvts.getRawParameterValue (ParamIDs::cabLowCut)->load();
        const double high = f.processor.apvts.getRawParameterValue (ParamIDs::cabHighCut)->load();
        // Each cut is two sections at the same corner frequency with different Q, and both
        // multiply into the result.
        makeHighPass (hp1, 48000.0, low, 0.5412);
        makeHighPass (hp2, 48000.0, low, 1.3066);
        makeLowPass (lp1, 48000.0, high, 0.5412);
        makeLowPass (lp2, 48000.0, high, 1.3066);
        double m = std::abs (sum);
        for (const auto* b : { &s1, &peak, &s2, &hp1, &hp2, &lp1, &lp2 })
            m *= b->magnitudeAt (frequency, 48000.0);
        return m;
    };
    for (const double frequency : { 100.0, 1000.0, 12000.0 })
    {
        const double shown = display.magnitude (frequency);
        EXPECT_NEAR (shown / expected (frequency, 96000.0), 1.0, 1e-4) << frequency;
    }
    // This proves the check above can fail: at 12 kHz the two rates give magnitudes more than 20 %
    // apart.
    EXPECT_GT (std::abs (expected (12000.0, 96000.0) / expected (12000.0, 48000.0) - 1.0), 0.2) << "the two rates tell apart";

    // A second file of the same name is drawn too.
    const auto firstCurve = display.curveDb;
    ASSERT_TRUE (f.processor.loadCustomIr (writeWav (folder.file ("b").getChildFile ("Room Mic.wav"), 96000.0, twoArrivals (5, -0.9f))));
    f.host->tick();
    EXPECT_EQ (status.getText(), "IR: Room Mic");
    // Both files are named Room Mic, so a curve that only changed when the name changed would fail
    // here.
    EXPECT_NE (display.curveDb, firstCurve);
    EXPECT_NEAR (display.magnitude (1000.0) / expected (1000.0, 96000.0), 1.0, 1e-4);
}

TEST (CabinetPanel, AFileThatIsNoAudioGivesOneAlertAndChangesNothing)
{
    TempFolder folder;
    PanelFixture f;
    f.set (ParamIDs::cabModel, 2.0f);
    f.set (ParamIDs::cabOn, 0.0f);
    const auto text = folder.file ("notes.wav");
    text.replaceWithText ("not a wave file");

    // Three bad opens: a text file with a .wav name, a missing file and a folder. Only the first
    // raises an alert.
    f.host->openImpulseResponseFile (text);
    f.host->openImpulseResponseFile (folder.file ("missing.wav"));
    f.host->openImpulseResponseFile (folder.folder);
    EXPECT_EQ (f.alerts.size(), 1);
    EXPECT_EQ (f.alerts[0], "Couldn't read that file as an impulse response.");
    // The failed load must leave the cabinet model and its power parameter as they were set.
    EXPECT_EQ (f.processor.apvts.getRawParameterValue (ParamIDs::cabModel)->load(), 2.0f);
    EXPECT_EQ (f.processor.apvts.getRawParameterValue (ParamIDs::cabOn)->load(), 0.0f);
    EXPECT_FALSE (f.processor.hasCustomIr());
}

TEST (EqPanel, FlatBandsDrawTheLevelAsAFlatLine)
{
    PanelFixture f;
    auto& display = displayOf (f, BlockTypes::eq, 0);
    for (const float level : { 0.0f, -12.0f })
    {
        // All eight bands are set flat on each pass, so only the output level shapes the curve.
        for (const auto& id : { ParamIDs::eq40, ParamIDs::eq80, ParamIDs::eq160, ParamIDs::eq320, ParamIDs::eq640,
                                ParamIDs::eq1k2, ParamIDs::eq2k5, ParamIDs::eq5k })
            f.set (id, 0.0f);
        f.set (ParamIDs::eqLevel, level);
        // Showing the block again after each change recomputes the curve before it is read.
        f.host->showBlock (BlockTypes::eq);
        ASSERT_EQ (display.curveDb.size(), (size_t) ResponseDisplay::numPoints);
        for (const float db : display.curveDb)
            EXPECT_NEAR (db, level, 1e-3);
    }

    f.set (ParamIDs::eq320, 12.0f);
    f.set (ParamIDs::eq640, 12.0f);
    f.set (ParamIDs::eqLevel, 0.0f);
    f.host->tick();
    // Two neighbouring bands at +12 dB overlap, so the response at 320 Hz is about 14.8 dB rather
    // than 12.
    EXPECT_NEAR (20.0 * std::log10 (display.magnitude (320.0)), 14.8, 0.15);
}

// Where the rig picture's band passes behind a panel it shows around the captions and values
// of the controls but changes no pixel of their text.
TEST (PanelHost, TheBandNeverRunsThroughCaptionsOrValues)
{
    PanelFixture f;
    for (const int panel : { BlockTypes::grind, BlockTypes::eq, BlockTypes::cab, BlockTypes::nam })
    {
        SCOPED_TRACE (blockCatalogue[(size_t) panel].key);
        // The panel is powered so it is drawn at full alpha, and 120 of the bass helper's units
        // let the rig picture move behind it.
        f.set (PanelHost::powerParameterId (panel), 1.0f);
        f.host->showBlock (panel);
        f.playBass (120);
        const auto withBand = renderOver (*f.host, Palette::background);
        // The same frame is rendered with and without the rig picture; any pixel that differs is
        // one the band touches.
        f.host->rigVisual.setVisible (false);
        const auto bare = renderOver (*f.host, Palette::background);
        f.host->rigVisual.setVisible (true);

        // Every line of text the panel's controls draw: labels (captions, value boxes, the
        // cabinet's status), pill-row captions and EQ band captions, in the host's coordinates.
        juce::Array<juce::Rectangle<int>> boxes;
        std::function<void (juce::Component&)> collect = [&] (juce::Component& c)
        {
            const auto inHost = [&] (juce::Rectangle<int> r) { return f.host->getLocalArea (&c, r); };
            if (auto* label = dynamic_cast<juce::Label*> (&c); label != nullptr && label->getText().isNotEmpty())
                boxes.add (inHost (c.getLocalBounds()));
            if (auto* row = dynamic_cast<Pills*> (&c); row != nullptr && row->label.isNotEmpty())
                boxes.add (inHost (c.getLocalBounds().withHeight (14)));
            if (dynamic_cast<EqBand*> (&c) != nullptr)
                boxes.add (inHost (c.getLocalBounds().withHeight (16)));
            // The interface level's bar is a control with its own translucent ground, through
            // which the band shows by design.
            if (auto* slider = dynamic_cast<juce::Slider*> (&c); slider != nullptr && slider->getSliderStyle() == juce::Slider::LinearBar)
                return;
            for (auto* child : c.getChildren())
                if (child->isVisible())
                    collect (*child);
        };
        collect (f.panel (panel));
        ASSERT_GT (boxes.size(), 5);

        int crossed = 0;
        for (const auto& box : boxes)
        {
            juce::Rectangle<int> glyphs;
            bool bandBehind = false;
            for (int y = box.getY(); y < box.getBottom(); ++y)
                for (int x = box.getX(); x < box.getRight(); ++x)
                {
                    // Glyph pixels are those in the bare render that are more than 24 away from
                    // the panel colour. Their bounding box is grown one pixel at a time.
                    if (! near (bare.getPixelAt (x, y), Palette::panel, 24))
                        glyphs = glyphs.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : glyphs.getUnion ({ x, y, 1, 1 });
                    // Records whether the band reached anywhere in the text box, even away from
                    // the glyphs.
                    bandBehind = bandBehind || bare.getPixelAt (x, y) != withBand.getPixelAt (x, y);
                }
            crossed += bandBehind ? 1 : 0;
            // Grown by one pixel to take in the anti-aliased edge of the glyphs.
            glyphs = glyphs.expanded (1);
            for (int y = glyphs.getY(); y < glyphs.getBottom(); ++y)
                for (int x = glyphs.getX(); x < glyphs.getRight(); ++x)
                    ASSERT_EQ (withBand.getPixelAt (x, y), bare.getPixelAt (x, y)) << "text at " << box.toString() << ", pixel " << x << " " << y;
        }
        // Without at least one box crossed by the band, the pixel checks above would prove
        // nothing.
        EXPECT_GT (crossed, 0) << "the band passes behind some of the text";
    }
}

TEST (PanelHost, ScreenshotsOfEveryPanel)
{
    PanelFixture f;
    for (int panel = 0; panel < PanelHost::numPanels; ++panel)
    {
        f.set (PanelHost::powerParameterId (panel), 1.0f);
        // The split panel has no block of its own and is reached through
        // PanelHost::splitSelection.
        f.host->showBlock (panel == PanelHost::splitPanel ? PanelHost::splitSelection : panel);
        const juce::String title = panel == PanelHost::splitPanel ? "split" : juce::String (blockCatalogue[(size_t) panel].key);
        // The index is padded to two digits, so panel 3 saves as panel_03_ followed by its
        // catalogue key.
        saveScreenshot (f, "panel_" + juce::String (panel).paddedLeft ('0', 2) + "_" + title);
    }
}
