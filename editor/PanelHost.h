#pragma once

#include "editor/RigVisual.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>

class ZephraneProcessor;

namespace zephrane
{
class Knob;
class Pills;

// The lower half of the main view: the controls of one block at a time on a rounded panel,
// under a header with the block's title, a line about it and its ON button, and over the
// rig visual. It owns seventeen panels, one per block type 0..15 and the split's (16), all
// built once and only shown or hidden.
//
// The main view drives it from the message thread: showBlock with the selection of the
// chain view (a block type, or -2 for the split) and tick from its 33 ms timer. Each tick
// refreshes the shown panel, dims it while its block is off and keeps the header, the
// amp's ON button and the rig visual in step with the parameters.
class PanelHost : public juce::Component
{
public:
    static constexpr int numPanels = 17;
    static constexpr int splitPanel = 16;
    static constexpr int splitSelection = -2;
    static constexpr int headerHeight = 62;
    static constexpr int cornerRadius = 10;

    // One block's panel: its controls and three callbacks, any of which may be empty. The
    // callbacks hold plain pointers to the parts, the Content and the host, so the Content
    // clears them before its parts go.
    struct Content : juce::Component
    {
        ~Content() override;

        void resized() override;
        void paint (juce::Graphics&) override;

        template <typename ComponentType>
        ComponentType* addOwned (std::unique_ptr<ComponentType> component)
        {
            auto* raw = component.get();
            parts.add (component.release());
            if (raw != nullptr)
                addAndMakeVisible (raw);
            return raw;
        }

        std::function<void (juce::Rectangle<int>)> layout;
        std::function<void()> refresh;
        std::function<void (juce::Graphics&)> paintExtra;
        juce::OwnedArray<juce::Component> parts;
        juce::Rectangle<int> extraArea;
    };

    explicit PanelHost (ZephraneProcessor&);
    ~PanelHost() override;

    // Selects a panel: a block type 0..15 (limited to that range) or -2 for the split.
    void showBlock (int block);
    void tick();

    bool isBlockOn (int panel) const;
    juce::Colour accentColour (int panel) const;
    static juce::String powerParameterId (int panel);

    void paint (juce::Graphics&) override;
    void resized() override;

    // Helpers every panel is laid out and drawn with.
    static void layoutRow (juce::Rectangle<int> area, std::initializer_list<juce::Component*> items, int maximumCell);
    // A 34 px header strip over a row of knobs (at most 170 high) with the rig picture's band
    // on the row; returns the row's area. headerY places a 28 px control in the strip.
    static juce::Rectangle<int> layoutHeaderRow (Content&, juce::Rectangle<int> bounds, int maximumCell,
                                                 std::initializer_list<juce::Component*> knobs);
    static int headerY (int height);
    // A 170 px row of knobs centred in the panel: the row is raised by `rowRaise`, the rig
    // picture's band by `bandRaise`.
    static void layoutCentredRow (Content&, juce::Rectangle<int> bounds, int rowRaise, int bandRaise, int maximumCell,
                                  std::initializer_list<juce::Component*> knobs);
    static void drawHint (juce::Graphics&, juce::Rectangle<int> area, const juce::String& text);
    static void fillChoiceBox (juce::ComboBox&, juce::AudioProcessorValueTreeState&, const juce::String& parameterId);

    // What the two file choosers do with the file the user picked (a missing file or a
    // folder does nothing).
    void openCaptureFile (const juce::File&);
    void openImpulseResponseFile (const juce::File&);

    // Shows a warning without blocking; replaceable so that tests can count them.
    std::function<void (const juce::String& title, const juce::String& message)> showAlert;

    ZephraneProcessor& processor;
    RigVisual rigVisual;
    std::array<std::unique_ptr<Content>, numPanels> contents;
    std::array<std::unique_ptr<juce::TextButton>, numPanels> onButtons;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>, numPanels> onAttachments;
    std::unique_ptr<juce::FileChooser> chooser;
    int selected = 9;
    bool shownOn = true;
    int shownAmpModel = -1;
    juce::Rectangle<int> panelArea;

private:
    // What a panel's builder makes its knobs and pill rows with.
    struct Kit
    {
        Knob* addKnob (const juce::String& parameterId, const juce::String& label, const juce::String& tooltip = {});
        Pills* addPills (const juce::String& parameterId, const juce::String& label = {});

        PanelHost& host;
        Content& content;
        juce::AudioProcessorValueTreeState& tree;
        juce::Colour accent;
    };

    std::unique_ptr<Content> build (int type);
    float rawValue (const juce::String& parameterId) const;
    void launchChooser (const juce::String& title, const juce::File& start, const juce::String& patterns,
                        std::function<void (const juce::File&)> onFile);

    void buildSplit (Kit&);
    void buildGate (Kit&);
    void buildCompressor (Kit&);
    void buildOctaver (Kit&);
    void buildSynth (Kit&);
    void buildEnvelope (Kit&);
    void buildPitch (Kit&);
    void buildGrind (Kit&);
    void buildWarm (Kit&);
    void buildFuzz (Kit&);
    void buildAmp (Kit&);
    void buildCapture (Kit&);
    void buildCabinet (Kit&);
    void buildEq (Kit&);
    void buildChorus (Kit&);
    void buildDelay (Kit&);
    void buildReverb (Kit&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelHost)
};
} // namespace zephrane
