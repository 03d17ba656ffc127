#pragma once

#include "editor/ArrowButton.h"
#include "editor/ChainView.h"
#include "editor/Knob.h"
#include "editor/PanelHost.h"
#include "editor/PowerButton.h"
#include "editor/TunerOverlay.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class ZephraneProcessor;

namespace zephrane
{
// Everything the window shows, laid out at the design size of 1180 x 780 (the window
// scales it): the header (title, factory presets with their arrows, quality, TUNER,
// bypass), the chain strip, the block panels with the tuner over them, and the MASTER
// column with the level meters and the Input and Output knobs. It takes .nam files
// dropped anywhere on it, covers the rig with a notice while bypass is on, and its
// 33 ms timer keeps meters, panels and selectors in step with the processor.
class ZephraneView : public juce::Component,
                     public juce::FileDragAndDropTarget,
                     public juce::Timer
{
public:
    explicit ZephraneView (ZephraneProcessor&);
    ~ZephraneView() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    // The preset keys, while the preset selector has the keyboard focus.
    bool keyPressed (const juce::KeyPress&) override;
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    void timerCallback() override;

    void setTunerOpen (bool open);

    // Applies factory preset `index`; an index outside the table only brings the selector
    // and the chain strip up to date.
    void applyFactoryPreset (int index);
    void previousPreset();
    void nextPreset();

    // Takes in a chain changed underneath the editor (a preset, a restored session): the
    // strip redraws it and the selection follows it.
    void followChain();
    // The block to show once the chain is `layout`: the one shown while it is still there
    // (the split always is), else the capture block when the chain holds it, else the first
    // block of the chain, else the split.
    static int selectionAfterChainChange (const ChainLayout& layout, int selected);

    // One level meter: a bar from -60 to +6 dB, teal (red from -0.1 dB on), with its
    // 0 dB tick and its label underneath.
    static void drawMeter (juce::Graphics&, juce::Rectangle<float> bounds, float level, const juce::String& label);
    static juce::String latencyText (int latencySamples);

    // How much of the preset status strip shows, `ageSeconds` after its text was set:
    // all of it for 5.4 s, then fading to nothing at 6 s.
    static float statusAlpha (double ageSeconds);

    // Seconds on the clock the status strip is timed with; replaceable for tests.
    std::function<double()> clock;

    ZephraneProcessor& processor;
    juce::TooltipWindow tooltips { this };
    ArrowButton prevButton { false };
    ArrowButton nextButton { true };
    juce::ComboBox presetBox;
    int shownPreset = -2;
    bool bypassShown = false;
    int shownLatency = -1;
    juce::String statusText;
    double statusTime = -100.0;
    PowerButton bypassButton { "Bypass" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment;
    juce::TextButton tunerButton { "TUNER" };
    juce::ComboBox qualityBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> qualityAttachment;
    ChainView chainView;
    PanelHost panelHost;
    TunerOverlay tunerOverlay;
    Knob inputKnob;
    Knob outputKnob;
    juce::Rectangle<int> rightColumn;
    juce::Rectangle<int> meterArea;
    float inLevel = 0.0f;
    float outLevel = 0.0f;
    bool dragHover = false;

private:
    // The preset selector's keys go to the view's keyPressed before the combo box's own
    // (which would step without wrapping around).
    struct PresetKeys final : juce::KeyListener
    {
        explicit PresetKeys (ZephraneView& v) : view (v) {}
        bool keyPressed (const juce::KeyPress& key, juce::Component*) override { return view.keyPressed (key); }
        ZephraneView& view;
    };

    // Buttons and combo boxes other than the preset selector don't take the keyboard focus.
    void leaveKeysToTheHost (juce::Component& parent);

    PresetKeys presetKeys { *this };
    double now() const;
    bool isBypassed() const;
    void followCurrentPreset();
    juce::Rectangle<int> statusStripArea() const;
    juce::Rectangle<int> latencyLineArea() const;
    // The part of the meter bar at x that differs between two levels.
    juce::Rectangle<int> meterChange (int x, float before, float after) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZephraneView)
};
} // namespace zephrane
