/*
 * Tests the editor's display widgets without a window: the response plot's curve sampling,
 * caching, dB floor and drawing; the EQ band's layout and parameter binding; the gain-reduction
 * meter's ballistics and bar length; and the amp selector's row geometry, mouse handling and
 * colours. Each test builds a component directly, drives it through its public fields, callbacks
 * or mouse handlers, then checks state or reads pixels from renderOver with near. The amp selector
 * fixture binds a selector to a real processor, so parameter writes and gesture notifications can
 * be observed.
 */
#include "EditorTestUtil.h"
#include "EqCurve.h"
#include "ParameterTreeHost.h"

#include "core/Parameters.h"
#include "core/ZephraneProcessor.h"
#include "editor/AmpSelector.h"
#include "editor/EqBand.h"
#include "editor/GrMeter.h"
#include "editor/Palette.h"
#include "editor/ResponseDisplay.h"
#include "editor/ZephraneLook.h"
#include "rig/Filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace zephrane;
using vorn::test::eqCurve;
using vorn::test::near;
using vorn::test::renderOver;

namespace
{
// Converts linear gain to decibels: db (2.0) is about 6.02. Only positive gains are passed here.
double db (double gain) { return 20.0 * std::log10 (gain); }

// Raises the fourth and fifth of the graphic EQ's bands by 12 dB and leaves the rest at 0, giving
// two overlapping boosts for the curve tests.
std::shared_ptr<GraphicEq> twoBandEq()
{
    auto eq = std::make_shared<GraphicEq>();
    const float gains[GraphicEq::numBands] = { 0, 0, 0, 12, 12, 0, 0, 0 };   // 320 and 640 Hz
    eq->setBands (gains, 0.0f);
    return eq;
}

// Builds a single-click event on c at position, with the press recorded at downAt. A mouseUp
// handler can then tell where the press began and where it ended.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> position, juce::Point<float> downAt)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, {}, 1.0f, 0.0f, 0.0f,
                             0.0f, 0.0f, &c, &c, now, downAt, now, 1, false);
}
} // namespace

// Expects 160 samples spaced geometrically from 25 to 12000 Hz. The step ratio is
// (12000/25)^(1/159) = 480^(1/159), about 1.0396. A magnitude of 2 is stored as about 6.02 dB. The
// curve is sampled again only when curveKey returns a new string: "a" twice costs nothing, and "b"
// adds another 160 calls.
TEST (ResponseDisplay, KeepsOneHundredSixtyPointsAndRecomputesOnlyOnANewKey)
{
    ResponseDisplay display (blockColour (12), 14.0f, -14.0f, 25.0, 12000.0);
    std::vector<double> asked;
    juce::String key = "a";
    display.magnitude = [&] (double f) { asked.push_back (f); return 2.0; };
    display.curveKey = [&] { return key; };

    display.updateCurve();
    ASSERT_EQ (asked.size(), 160u);
    EXPECT_EQ (asked.front(), 25.0);
    EXPECT_EQ (asked.back(), 12000.0);
    EXPECT_NEAR (asked[80] / asked[79], std::pow (12000.0 / 25.0, 1.0 / 159.0), 1e-12);
    ASSERT_EQ (display.curveDb.size(), 160u);
    EXPECT_NEAR (display.curveDb[17], db (2.0), 1e-5);

    display.updateCurve();
    display.updateCurve();
    EXPECT_EQ (asked.size(), 160u) << "same key: nothing recomputed";

    key = "b";
    display.updateCurve();
    EXPECT_EQ (asked.size(), 320u);
}

// With no magnitude callback the curve is a flat 0 dB. With no curveKey callback the first curve
// is never recomputed, even after a magnitude callback appears.
TEST (ResponseDisplay, WithoutCallbacksIsFlatAndComputedOnce)
{
    ResponseDisplay display (blockColour (11), 12.0f, -30.0f, 30.0, 16000.0);
    display.updateCurve();
    ASSERT_EQ (display.curveDb.size(), 160u);
    for (float level : display.curveDb)
        EXPECT_EQ (level, 0.0f);

    int calls = 0;
    display.magnitude = [&] (double) { ++calls; return 0.5; };
    display.updateCurve();
    EXPECT_EQ (calls, 0) << "no key callback: the first curve stays";
}

// Zero, negative, NaN and minus-infinity magnitudes all clamp to -60 dB. So does 1e-5, a valid
// -100 dB, which shows the floor also applies to finite values.
TEST (ResponseDisplay, SilenceAndNonsenseLandOnTheMinus60Floor)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double m : { 0.0, -1.0, nan, 1e-5, -std::numeric_limits<double>::infinity() })
    {
        ResponseDisplay display (blockColour (12), 14.0f, -14.0f, 25.0, 12000.0);
        display.magnitude = [m] (double) { return m; };
        display.updateCurve();
        EXPECT_EQ (display.curveDb[40], -60.0f) << m;
    }
}

// Each +12 dB band's skirt adds about 2.83 dB at the other's centre, giving 14.83 dB at both 320
// and 640 Hz. At their geometric mean, sqrt(320 * 640) = 452.5 Hz, the sum dips to 12.87 dB.
TEST (ResponseDisplay, TwoBoostedEqBandsAddUpBetweenTheirCentres)
{
    const auto curve = eqCurve (twoBandEq());
    EXPECT_NEAR (db (curve (320.0)), 14.83, 0.01);
    EXPECT_NEAR (db (curve (640.0)), 14.83, 0.01);
    EXPECT_NEAR (db (curve (452.5)), 12.87, 0.01);

    ResponseDisplay display (blockColour (12), 14.0f, -14.0f, 25.0, 12000.0);
    display.magnitude = curve;
    display.updateCurve();
    // Only the 160 sampled points are searched, so the maximum can fall a little below the true
    // peak.
    const auto highest = *std::max_element (display.curveDb.begin(), display.curveDb.end());
    EXPECT_GT (highest, 14.6f);   // each band lifts the other: the peaks lie a little apart
    EXPECT_LT (highest, 15.0f);

    // Above the +14 dB top the curve stays 6 px below the top edge. The EQ panel's size.
    display.setBounds (0, 0, 954, 110);
    const auto image = renderOver (display, Palette::panel);
    auto curvePixels = [&] (int row)
    {
        // A pixel counts as curve when its green exceeds 150 and its blue is under 120. The count
        // covers one full-width row.
        return vorn::test::countPixels (image, [] (juce::Colour c) { return c.getGreen() > 150 && c.getBlue() < 120; },
                                        { 0, row, 954, 1 });
    };
    // The curve reaches row 6 but never row 3, even though its peaks exceed the +14 dB top of the
    // range.
    EXPECT_GT (curvePixels (6), 0);
    EXPECT_EQ (curvePixels (3), 0);

    vorn::test::saveScreenshot (image, "response_display_two_bands");
}

TEST (ResponseDisplay, OpaqueBackdropGridZeroLineAndLegibleLabels)
{
    // The cabinet's range: all eight grid lines lie strictly inside. The bright colour beneath
    // stands for the rig picture's band, which must not show through the plot.
    ResponseDisplay display (blockColour (11), 12.0f, -30.0f, 30.0, 16000.0);
    display.setBounds (0, 0, 400, 120);
    const auto image = renderOver (display, blockColour (11));
    const auto backdrop = ResponseDisplay::backdrop();
    EXPECT_TRUE (near (backdrop, Palette::panel.overlaidWith (Palette::background.withAlpha (0.6f)), 0))
        << "the look it had over the panel";
    // Maps a frequency logarithmically onto the 400 px width from 30 to 16000 Hz. For 1000 Hz: 400
    // * ln(33.33) / ln(533.33) ≈ 223.
    const auto xOf = [] (double f) { return juce::roundToInt (400.0 * std::log (f / 30.0) / std::log (16000.0 / 30.0)); };
    for (double f : { 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0 })
    {
        // A grid line sits at its x, and 3 px to the right the plain backdrop shows through, so
        // each line is under 3 px wide.
        EXPECT_TRUE (near (image.getPixelAt (xOf (f), 10), backdrop.overlaidWith (Palette::outline))) << f;
        EXPECT_TRUE (near (image.getPixelAt (xOf (f) + 3, 10), backdrop)) << f;
    }
    // The plot spans 6 px to 114 px, 108 px of height, for +12 to -30 dB. 0 dB is 12/42 of the way
    // down: 6 + 108 * 12/42 ≈ 36.9, which rounds to row 37.
    const int zeroY = juce::roundToInt (6.0f + (120.0f - 12.0f) * 12.0f / 42.0f);
    EXPECT_TRUE (near (image.getPixelAt (200, zeroY), backdrop.overlaidWith (Palette::outline.brighter (0.15f))));

    // The frequency labels are small text: at least 4.5:1 against the plot.
    for (double f : { 100.0, 1000.0, 10000.0 })
        EXPECT_GE (vorn::test::peakContrast (image, { xOf (f) + 3, 120 - 14, 30, 12 }, backdrop), 4.5) << f;
}

// The caption takes the top 18 px and the slider fills the rest: 200 - 18 = 182. At a height of 12
// the slider collapses to zero height. An unknown parameter ID leaves attachment null instead of
// failing.
TEST (EqBand, SliderSitsBelowItsCaptionAndReturnsToZero)
{
    vorn::test::ParameterTreeHost host;
    EqBand band (host.apvts, ParamIDs::eq320, "320", blockColour (12));
    band.setBounds (0, 0, 40, 200);
    EXPECT_EQ (band.slider.getBounds(), juce::Rectangle<int> (0, 18, 40, 182));
    EXPECT_EQ (band.slider.getSliderStyle(), juce::Slider::LinearVertical);
    EXPECT_TRUE (band.slider.isDoubleClickReturnEnabled());
    EXPECT_EQ (band.slider.getDoubleClickReturnValue(), 0.0);
    ASSERT_NE (band.attachment, nullptr);

    // Writing the parameter through the host reaches the slider through the attachment, and the
    // test reads the value without pumping messages.
    host.set (ParamIDs::eq320, -6.0f);
    EXPECT_NEAR (band.slider.getValue(), -6.0, 1e-6);

    band.setBounds (0, 0, 40, 12);
    EXPECT_EQ (band.slider.getHeight(), 0);

    EqBand unbound (host.apvts, "eq999", "?", blockColour (12));
    EXPECT_EQ (unbound.attachment, nullptr);
}

// A higher level is taken at once. Each setLevel (0.0f) multiplies the held level by 0.85: 12
// becomes 10.2, then 8.67. A target of 9 is above 8.67, so it jumps straight there.
TEST (GrMeter, RisesAtOnceAndFallsByPointEightFiveATick)
{
    GrMeter meter (blockColour (1));
    meter.setLevel (12.0f);
    EXPECT_FLOAT_EQ (meter.level, 12.0f);
    meter.setLevel (0.0f);
    EXPECT_NEAR (meter.level, 10.2f, 1e-4f);
    meter.setLevel (0.0f);
    EXPECT_NEAR (meter.level, 8.67f, 1e-4f);
    meter.setLevel (9.0f);
    EXPECT_FLOAT_EQ (meter.level, 9.0f);

    GrMeter rising (blockColour (1));
    rising.level = 4.0f;
    rising.setLevel (5.0f);
    EXPECT_FLOAT_EQ (rising.level, 5.0f);

    // The bar covers level / 24 of the track: 12 dB is half, 30 dB is all of it.
    for (const auto [level, filled] : { std::pair { 12.0f, 0.5f }, std::pair { 30.0f, 1.0f } })
    {
        GrMeter m (blockColour (1));
        m.setLevel (level);
        m.setBounds (0, 0, 260, 52);
        const auto image = renderOver (m, Palette::panel);
        // The bar track starts at x = 4 and is 252 px wide, 260 minus 4 px each side, and its row
        // is y = 21. At 12 dB it fills 126 px and ends at x = 130. Pixels 4 px inside and 4 px
        // past that end are compared.
        const int barY = 16 + 5, end = 4 + (int) (252 * filled);
        EXPECT_TRUE (near (image.getPixelAt (end - 4, barY), blockColour (1))) << level;
        if (filled < 1.0f)
            EXPECT_TRUE (near (image.getPixelAt (end + 4, barY), Palette::outline)) << level;
        if (level == 12.0f)
            vorn::test::saveScreenshot (image, "gain_reduction_meter");
    }
}

// Binds a selector to a real processor's ampModel parameter. current reads the raw atomic value
// the processor sees.
struct AmpSelectorTest : ::testing::Test
{
    ZephraneProcessor processor;
    AmpSelector selector { processor };
    juce::AudioProcessorParameter& model = *processor.apvts.getParameter (ParamIDs::ampModel);

    float current() const { return processor.apvts.getRawParameterValue (ParamIDs::ampModel)->load(); }

    // 154 px holds five 26 px rows and four 6 px gaps: 5 * 26 + 4 * 6 = 154.
    void SetUp() override { selector.setBounds (0, 0, 200, 154); }   // rows 26 px high, 6 px gaps
};

// Row i spans y from 32i up to 32i + 26, with 32 px per row and gap. Gaps, x outside 0 to 199, and
// y = 154 all give -1. At a height of 24, less than one row, every point gives -1.
TEST_F (AmpSelectorTest, RowsFillTheHeightWithSixPixelGaps)
{
    EXPECT_EQ (selector.rowBounds (0), juce::Rectangle<float> (0, 0, 200, 26));
    EXPECT_EQ (selector.rowBounds (4), juce::Rectangle<float> (0, 128, 200, 26));
    const struct { float x, y; int row; } cases[] = {
        { 10, 0, 0 }, { 10, 25.9f, 0 }, { 10, 26, -1 }, { 10, 31.9f, -1 }, { 10, 32, 1 },
        { 199, 140, 4 }, { 200, 140, -1 }, { -1, 140, -1 }, { 10, 154, -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (selector.rowAt ({ c.x, c.y }), c.row) << c.x << "," << c.y;

    selector.setBounds (0, 0, 200, 24);
    for (float y : { 0.0f, 5.0f, 12.0f, 23.0f })
        EXPECT_EQ (selector.rowAt ({ 10.0f, y }), -1);
}

// The release point chooses the row, not the press point. Pressed at y = 10 (row 0) and released
// at 106 (row 3), the model becomes 3 within exactly one gesture begin/end pair. A release in the
// gap at y = 28 changes nothing and starts no gesture.
TEST_F (AmpSelectorTest, ReleaseChoosesTheRowUnderTheMouse)
{
    struct Gestures final : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int, bool starting) override { (starting ? begins : ends)++; }
        int begins = 0, ends = 0;
    } gestures;
    model.addListener (&gestures);

    // Pressed on KORVAL, released on HESKAR.
    selector.mouseUp (mouseAt (selector, { 50, 3 * 32 + 10 }, { 50, 10 }));
    EXPECT_EQ (current(), 3.0f);
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);

    // Released in a gap: nothing.
    selector.mouseUp (mouseAt (selector, { 50, 28 }, { 50, 10 }));
    EXPECT_EQ (current(), 3.0f);
    EXPECT_EQ (gestures.begins, 1);
    model.removeListener (&gestures);

    // mouseMove sets hoverRow from rowAt, so a gap clears it. Leaving the component also clears
    // it.
    selector.mouseMove (mouseAt (selector, { 50, 40 }, { 50, 40 }));
    EXPECT_EQ (selector.hoverRow, 1);
    selector.mouseMove (mouseAt (selector, { 50, 29 }, { 50, 29 }));
    EXPECT_EQ (selector.hoverRow, -1);
    selector.mouseMove (mouseAt (selector, { 50, 40 }, { 50, 40 }));
    selector.mouseExit (mouseAt (selector, { 50, 400 }, { 50, 40 }));
    EXPECT_EQ (selector.hoverRow, -1);
}

// y = row * 32 + 13 is the vertical middle of a row. The selected row shows its amp colour as a
// bar at x = 8 and a 16% tint across the row, even while it is also the hovered row.
TEST_F (AmpSelectorTest, SelectedRowWearsItsAmpColourAndNeverTheHover)
{
    vorn::test::setParameter (processor, ParamIDs::ampModel, 2.0f);
    selector.hoverRow = 2;
    auto image = renderOver (selector, Palette::panel);
    EXPECT_EQ (selector.shownModel, 2);
    const auto y2 = 2 * 32 + 13;
    EXPECT_TRUE (near (image.getPixelAt (8, y2), ampColour (2))) << "the bar";
    EXPECT_TRUE (near (image.getPixelAt (150, y2), Palette::panel.overlaidWith (ampColour (2).withAlpha (0.16f))));

    // With row 4 hovered and unselected it is filled with outline, while other rows keep control.
    // Row 0's dot is its amp colour at 55% alpha, checked with a wider tolerance of 6.
    selector.hoverRow = 4;
    image = renderOver (selector, Palette::panel);
    EXPECT_TRUE (near (image.getPixelAt (150, 4 * 32 + 13), Palette::outline));
    EXPECT_TRUE (near (image.getPixelAt (150, 0 * 32 + 13), Palette::control));
    EXPECT_TRUE (near (image.getPixelAt (15, 0 * 32 + 13), Palette::control.overlaidWith (ampColour (0).withAlpha (0.55f)), 6))
        << "the dot of an unselected row";

    ZephraneLook look;
    selector.setLookAndFeel (&look);
    vorn::test::setParameter (processor, ParamIDs::ampModel, 1.0f);
    selector.hoverRow = 3;
    selector.setBounds (0, 0, 180, 290);
    vorn::test::saveScreenshot (renderOver (selector, Palette::panel), "amp_selector");
    // The look and feel is detached before the local look is destroyed, so the selector holds no
    // pointer to a dead object.
    selector.setLookAndFeel (nullptr);
}
