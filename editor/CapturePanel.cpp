/*
 * Builds the capture panel's controls and wires them to the processor's capture slot and to
 * SharedSettings, which hold the calibration switch and the interface level. Data reaches the
 * drawing through CaptureSnapshot: take copies the slot's state once, captureStatusText picks the
 * status line from it, and paintExtra draws the name, description, status and hint from a fresh
 * snapshot. The refresh closure takes a snapshot on each call, repaints only when a signature
 * string of what is drawn changes, and pulls the shared settings back into the controls so that
 * changes made elsewhere show.
 */
#include "editor/CapturePanel.h"

#include "capture/CaptureSlot.h"
#include "capture/SharedSettings.h"
#include "core/Parameters.h"
#include "core/ZephraneProcessor.h"
#include "editor/FileKinds.h"
#include "editor/Knob.h"
#include "editor/Palette.h"
#include "editor/PanelHost.h"
#include "editor/Pills.h"
#include "editor/TextBacking.h"

#include <cmath>
#include <memory>

// The neural-capture block's panel: loading, stepping and clearing captures, their levels
// and the input calibration shared by every instance on this computer.

namespace zephrane
{
// Drawn along the bottom of the panel by paintExtra.
const char* const captureHint =
    "Captures of amps, pedals and whole rigs are shared online by players and makers. "
    "Drop a .nam file anywhere on Vorn. The capture is saved with your project. "
    "For an amp-only capture put CAB after this block; full-rig captures already include the cab.";

CaptureSnapshot CaptureSnapshot::take (const CaptureSlot& slot, bool checkFile)
{
    CaptureSnapshot s;
    s.info = slot.getCurrentInfo();
    s.errorText = slot.getErrorText();
    s.missingName = slot.getMissingName();
    s.loading = slot.isLoading();
    // With checkFile false the disk is not asked; paint passes false, while refresh uses the
    // default to enable the step buttons.
    s.fileExists = checkFile && slot.captureFileExists();
    return s;
}

juce::String captureStatusText (const CaptureSnapshot& s, bool calibrate, bool& isAlert)
{
    // A loading slot takes priority over its error: the error is neither returned nor flagged
    // until loading ends.
    isAlert = s.errorText.isNotEmpty() && ! s.loading;
    if (s.loading)
        return "Loading...";
    if (s.errorText.isNotEmpty())
        return s.errorText;
    // With no capture, or with calibration off, the line is empty.
    if (s.info.has_value() && calibrate)
    {
        if (s.info->inputLevelDbu.has_value())
            return "Calibrated: " + juce::String (getCalibrationOffsetDb (*s.info), 1) + " dB into the capture";
        return "This capture has no recorded input level, so calibration doesn't change it";
    }
    return {};
}

namespace
{
juce::String nameOf (const CaptureSnapshot& s)
{
    // With no capture info, the slot's missing name is shown instead.
    return s.info.has_value() ? s.info->displayName : s.missingName;
}

// The interface level. The player's gestures (a click or drag on the bar, the wheel) move it
// in half-decibel steps, but a level stored by hand or by another plug-in on this computer is
// shown as it is stored, because that is the level calibration uses. Its text only shows the
// value: on a bar the text covers the whole control, and an editable text would open on the
// first click of the double-click that resets the level.
class InterfaceLevelBar final : public juce::Slider
{
public:
    static constexpr double step = 0.5;   // dB

    InterfaceLevelBar()
    {
        setSliderStyle (juce::Slider::LinearBar);
        // The true argument makes the text box read-only.
        setTextBoxStyle (juce::Slider::TextBoxLeft, true, 80, 20);
        setRange (-10.0, 30.0);
        setTextValueSuffix (" dBu");
        setNumDecimalPlacesToDisplay (1);
    }

    // Rounds to the nearest step: 12.26 / 0.5 = 24.52, which rounds to 25 and gives 12.5.
    double snapValue (double attemptedValue, DragMode) override { return std::round (attemptedValue / step) * step; }
};
} // namespace

void PanelHost::openCaptureFile (const juce::File& file)
{
    // A path that is not an existing file does nothing.
    if (! file.existsAsFile())
        return;
    processor.capture.requestLoad (file);
    // Loading also sets namOn to on, so the capture block is heard.
    if (auto* on = processor.apvts.getParameter (ParamIDs::namOn))
        on->setValueNotifyingHost (1.0f);
}

void PanelHost::buildCapture (Kit& kit)
{
    auto& content = kit.content;
    auto& slot = processor.capture;
    const auto accent = kit.accent;

    auto* load = content.addOwned (std::make_unique<juce::TextButton> ("LOAD CAPTURE"));
    load->setTooltip ("Load a neural amp capture (.nam). You can also drop one anywhere on Vorn.");
    auto* clear = content.addOwned (std::make_unique<juce::TextButton> ("CLEAR"));
    auto* previous = content.addOwned (std::make_unique<juce::TextButton> ("<"));
    previous->setTooltip ("Previous capture in the same folder");
    auto* next = content.addOwned (std::make_unique<juce::TextButton> (">"));
    next->setTooltip ("Next capture in the same folder");
    auto* input = kit.addKnob (ParamIDs::namInput, "Input", "Level into the capture: higher drives it harder");
    auto* output = kit.addKnob (ParamIDs::namOutput, "Output");
    auto* blend = kit.addKnob (ParamIDs::namBlend, "Blend", "Your dry signal mixed back in");
    auto* normalise = kit.addPills (ParamIDs::namNormalise, "NORMALISE");
    normalise->setTooltip ("Bring every capture to the same loudness (measured when it loads), so you can audition them side by side");

    auto* calibrate = content.addOwned (std::make_unique<juce::TextButton> ("CALIBRATE"));
    calibrate->setTooltip ("Play into captures at the level the real amp heard. Uses the capture's recorded input level and "
                           "your interface level below. This setting is for this computer and every Ferrovane plugin on it.");
    calibrate->setColour (juce::TextButton::buttonOnColourId, accent);
    calibrate->setColour (juce::TextButton::textColourOnId, Palette::background);
    calibrate->setClickingTogglesState (true);
    // The toggle starts from the shared setting without calling onClick, so building the panel
    // writes nothing back.
    calibrate->setToggleState (SharedSettings::getCalibrateInput(), juce::dontSendNotification);

    juce::Slider* level = content.addOwned (std::make_unique<InterfaceLevelBar>());
    level->setTooltip ("Your interface's input level at 0 dBFS (its instrument input's maximum level, in its manual). "
                       "Drag to set; double-click for +12 dBu.");
    // Set without notification, so onValueChange does not write the stored level straight back.
    level->setValue (SharedSettings::getInterfaceDbu(), juce::dontSendNotification);
    level->setDoubleClickReturnValue (true, 12.0);
    level->setColour (juce::Slider::trackColourId, accent.withAlpha (0.35f));

    auto* caption = content.addOwned (std::make_unique<juce::Label> (juce::String(), "INTERFACE LEVEL"));
    caption->setFont (makeFont (10.5f, juce::Font::bold));
    caption->setColour (juce::Label::textColourId, Palette::textMuted);
    caption->setJustificationType (juce::Justification::centred);

    load->onClick = [this]
    {
        launchChooser ("Load a NAM capture", SharedSettings::getBrowseFolder(),
                       files::chooserPatterns (files::captureExtensions()),
                       [this] (const juce::File& file) { openCaptureFile (file); });
    };
    // These buttons act on the slot directly; the panel shows the result at its next refresh
    // through a new snapshot.
    clear->onClick = [&slot] { slot.clear(); };
    previous->onClick = [&slot] { slot.stepCapture (-1); };
    next->onClick = [&slot] { slot.stepCapture (1); };
    // Each control writes its new value straight to the shared settings, from which refresh later
    // reads it back.
    calibrate->onClick = [calibrate] { SharedSettings::setCalibrateInput (calibrate->getToggleState()); };
    level->onValueChange = [level] { SharedSettings::setInterfaceDbu (level->getValue()); };

    auto* c = &content;
    content.layout = [=] (juce::Rectangle<int> b)
    {
        const int x = b.getX(), y = b.getY(), w = b.getWidth(), h = b.getHeight();
        const int tH = juce::jmin (h, 78);
        // The 330-pixel button row is right-aligned, and on a narrower panel it is centred and
        // overhangs: w = 500 gives x0 = x + 170, and w = 300 gives x0 = x - 15.
        const int x0 = x + w - juce::jmin (w, 330) + (juce::jmin (w, 330) - 330) / 2;
        // With tH = 78 the row's top is y + 25 - 8 = y + 17.
        const int y0 = y + (tH - 28) / 2 - 8;
        previous->setBounds (x0, y0, 34, 28);
        next->setBounds (x0 + 38, y0, 34, 28);
        load->setBounds (x0 + 82, y0, 150, 28);
        // Widths and gaps add up to the row: 34 + 4 + 34 + 10 + 150 + 10 + 88 = 330.
        clear->setBounds (x0 + 242, y0, 88, 28);

        const int gap = juce::jmin (h - tH, 6);
        const int y1 = y + tH + gap;
        // The knobs take the left part of up to 170 pixels of the remaining height, and the right
        // column of up to 220 pixels stacks the other controls.
        const int bH = juce::jmin (h - tH - gap, 170);
        const int colW = juce::jmin (w, 220);
        const int colX = x + w - colW;
        layoutRow ({ x, y1, w - colW, bH }, { input, output, blend }, 180);
        c->extraArea = { x, y1 + 14, w - colW, juce::jmax (0, bH - 30) };

        const int cw = juce::jmax (0, colW - 20), cx = colX + 10;
        // Each piece of the column takes what is left of bH, up to its own size, so on a short
        // panel the lower pieces shrink to zero height first.
        int r = bH;
        const int p = juce::jmin (r, 28);
        r -= p;
        normalise->setBounds (cx + (cw - 130) / 2, y1 + 6 + (p - 28) / 2, 130, 28);
        const int g1 = juce::jmin (r, 22);
        r -= g1;
        const int cH = juce::jmin (r, 28);
        r -= cH;
        calibrate->setBounds (cx + (cw - 130) / 2, y1 + p + g1 + (cH - 28) / 2, 130, 28);
        const int g2 = juce::jmin (r, 8);
        r -= g2;
        const int l = juce::jmin (r, 16);
        r -= l;
        caption->setBounds (cx, y1 + p + g1 + cH + g2, cw, l);
        const int s = juce::jmin (r, 26);
        level->setBounds (cx + (cw - 150) / 2, y1 + p + g1 + cH + g2 + l + (s - 24) / 2, 150, 24);
    };

    content.paintExtra = [c, accent, &slot, caption, level] (juce::Graphics& g)
    {
        // The rig picture's band runs right behind the interface level and can reach the
        // status line.
        fillLabelBacking (g, *caption);
        fillValueBacking (g, *level);

        // No disk check here, because this runs on every paint.
        const auto snapshot = CaptureSnapshot::take (slot, false);
        const int W = c->getWidth(), H = c->getHeight();
        const int tH = juce::jmin (H, 78);
        // The name, description and status stop 340 pixels short of the right edge, which leaves
        // room for the button row.
        const int tw = juce::jmax (0, W - 340);

        const int n = juce::jmin (tH, 34);
        auto name = nameOf (snapshot);
        if (name.isEmpty())
            name = "No capture loaded";
        g.setFont (makeFont (20.0f, juce::Font::bold));
        g.setColour (snapshot.info.has_value() ? accent : Palette::textMuted);
        g.drawText (name, 0, 0, tw, n, juce::Justification::centredLeft, true);

        const int d = juce::jmin (tH - n, 20);
        g.setFont (makeFont (12.0f, juce::Font::plain));
        g.setColour (Palette::textMuted);
        g.drawText (snapshot.info.has_value() ? snapshot.info->describe() : juce::String ("Load a .nam file: an amp, a pedal or a full rig."),
                    0, n, tw, d, juce::Justification::centredLeft, true);

        bool isAlert = false;
        const auto status = captureStatusText (snapshot, SharedSettings::getCalibrateInput(), isAlert);
        const juce::Rectangle<int> statusBox (0, n + d, tw, juce::jmin (tH - n - d, 18));
        // The backing is drawn before the text so the status stays readable where the rig
        // picture's band reaches it.
        fillTextBacking (g, statusBox, g.getCurrentFont(), status, juce::Justification::centredLeft);
        g.setColour (isAlert ? Palette::alert : Palette::textMuted);
        g.drawText (status, statusBox, juce::Justification::centredLeft, true);

        const int hint = juce::jmin (H, 44);
        // The hint takes the bottom 44 pixels, or the whole height if the panel is shorter.
        drawHint (g, { 0, H - hint, W, hint }, captureHint);
    };

    // signature starts as "-", which the built string can never equal because it always ends with
    // two digits and a number, so the first call repaints.
    content.refresh = [c, &slot, previous, next, calibrate, level, signature = juce::String ("-")]() mutable
    {
        const auto snapshot = CaptureSnapshot::take (slot);
        const bool calibrating = SharedSettings::getCalibrateInput();
        const double interfaceDbu = SharedSettings::getInterfaceDbu();

        const auto now = nameOf (snapshot) + (snapshot.info.has_value() ? snapshot.info->describe() : juce::String())
                         + snapshot.errorText + juce::String ((int) snapshot.loading) + juce::String ((int) calibrating)
                         + juce::String (interfaceDbu);
        // paintExtra draws straight from the slot, so a change in name, description, error,
        // loading, calibration or level needs this repaint.
        if (now != signature)
        {
            signature = now;
            c->repaint();
        }

        // Stepping through the folder needs the current capture's file on disk.
        previous->setEnabled (snapshot.fileExists);
        next->setEnabled (snapshot.fileExists);
        // The shared settings can change outside this panel, so the toggle and the level are
        // pulled back on each call.
        calibrate->setToggleState (calibrating, juce::dontSendNotification);
        // The pointer is held on the bar's text, a child of the slider, through most drags.
        if (! level->isMouseButtonDown (true))
            level->setValue (interfaceDbu, juce::dontSendNotification);
        // Reads the toggle just set, so the bar can be used only while calibration is on.
        level->setEnabled (calibrate->getToggleState());
    };
}
} // namespace zephrane
