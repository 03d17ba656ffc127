/*
 * Hosts all numPanels block panels and shows one at a time. The constructor builds each panel once
 * through build, which dispatches by type to a builder that fills a Content through a Kit. It also
 * makes each panel's ON button, bound to that panel's power parameter. showBlock picks the panel
 * and invalidates the cached header state. tick, called repeatedly, refreshes the shown panel and
 * repaints the header only when power or amp model changed. resized and paint place the header,
 * panels and rig visual, and the static helpers give builders shared row layouts.
 */
#include "editor/PanelHost.h"

#include "core/ChainLayout.h"
#include "core/Parameters.h"
#include "core/ZephraneProcessor.h"
#include "editor/JuceShim.h"
#include "editor/Knob.h"
#include "editor/Palette.h"
#include "editor/Pills.h"
#include "editor/PixelCache.h"

namespace zephrane
{
namespace
{
// The amp panel's header line, by amp model.
const char* const ampDescriptions[] = {
    "Big all-tube 70s rock rig into an 8x10. Growls when you dig in.",
    "Vintage tube combo. Round, warm and woody.",
    "Solid-state hi-fi head. Clean, punchy and fast, with a scooped contour.",
    "Cranked British bass head. Raw upper mids.",
    "Modern hybrid: a clean, tight low end under a grindy, compressed top.",
};

// The amp panel's index is its block type, so comparing selected with it tests for the amp.
constexpr int ampPanel = BlockTypes::amp;

std::unique_ptr<juce::TextButton> makeOnButton()
{
    auto button = std::make_unique<juce::TextButton> ("ON");
    // Toggling on click gives the button a state that its ButtonAttachment can write to the power
    // parameter.
    button->setClickingTogglesState (true);
    return button;
}

juce::Font titleFont()
{
    // paint measures the title with this same kerned font, so the description starts just past the
    // title.
    return makeFont (24.0f, juce::Font::bold).withExtraKerningFactor (0.16f);
}
} // namespace

PanelHost::Content::~Content()
{
    // Members are destroyed in reverse order, so parts would go before the callbacks. Clearing the
    // callbacks first means none of them outlives the parts it points to.
    layout = nullptr;
    refresh = nullptr;
    paintExtra = nullptr;
    parts.clear();
}

void PanelHost::Content::resized()
{
    // Without a layout callback the children keep whatever bounds they had.
    if (layout)
        layout (getLocalBounds());
}

void PanelHost::Content::paint (juce::Graphics& g)
{
    if (paintExtra)
        paintExtra (g);
}

Knob* PanelHost::Kit::addKnob (const juce::String& parameterId, const juce::String& label, const juce::String& tooltip)
{
    auto* knob = content.addOwned (std::make_unique<Knob> (tree, parameterId, label, accent));
    knob->slider.getProperties().set ("bodyAlpha", 0.72);
    PixelCache::attach (*knob);
    // An empty tooltip leaves the slider's tooltip unset.
    if (tooltip.isNotEmpty())
        knob->slider.setTooltip (tooltip);
    return knob;
}

Pills* PanelHost::Kit::addPills (const juce::String& parameterId, const juce::String& label)
{
    // Like the knobs, a row of pills lies over the band and is drawn far more often than it
    // changes.
    auto* row = content.addOwned (std::make_unique<Pills> (tree, parameterId, accent, label));
    PixelCache::attach (*row);
    return row;
}

PanelHost::PanelHost (ZephraneProcessor& p) : processor (p), rigVisual (p.waveFeed)
{
    // The default alert goes to the non-blocking warning box; tests can swap it out.
    showAlert = [] (const juce::String& title, const juce::String& message) { shim::showWarning (title, message); };
    rigVisual.background = Palette::panel;
    addAndMakeVisible (rigVisual);

    for (int i = 0; i < numPanels; ++i)
    {
        // The index doubles as the block type; 16 reaches build's default case and becomes the
        // split panel.
        contents[(size_t) i] = build (i);
        // Every panel starts hidden; showBlock makes exactly one visible.
        addChildComponent (*contents[(size_t) i]);

        auto button = makeOnButton();
        button->setColour (juce::TextButton::buttonOnColourId, accentColour (i));
        button->setColour (juce::TextButton::textColourOnId, Palette::background);
        button->setTooltip (i == splitPanel ? "Switch the split on or off. Off: lane A only, in series."
                                            : "Switch this block on or off (or double-click its tile)");
        // powerParameterId maps 0..15 to each block's power parameter and 16 to the split's on
        // switch.
        onAttachments[(size_t) i] = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
            processor.apvts, powerParameterId (i), *button);
        addChildComponent (*button);
        onButtons[(size_t) i] = std::move (button);
    }

    // showBlock reads every panel and button, so it can only run after the loop has made them all.
    showBlock (ampPanel);
}

PanelHost::~PanelHost()
{
    // The chooser's completion holds this host: it goes first, then the attachments before
    // the buttons they drive, then the panels.
    chooser.reset();
    for (auto& attachment : onAttachments)
        attachment.reset();
    for (auto& button : onButtons)
        button.reset();
    for (auto& content : contents)
        content.reset();
}

juce::String PanelHost::powerParameterId (int panel)
{
    // For example, 16 or any other index outside the block range gives the split's on parameter.
    return panel >= 0 && panel < numBlockTypes ? blockPowerParamId (panel) : ParamIDs::splitOn;
}

float PanelHost::rawValue (const juce::String& parameterId) const
{
    // An unknown identifier reads as 0, which counts as off and as amp model 0.
    if (auto* value = processor.apvts.getRawParameterValue (parameterId))
        return value->load();
    return 0.0f;
}

bool PanelHost::isBlockOn (int panel) const
{
    // Power values are compared against 0.5 rather than tested for equality with 1.
    return rawValue (powerParameterId (panel)) > 0.5f;
}

juce::Colour PanelHost::accentColour (int panel) const
{
    if (panel == splitPanel)
        return Palette::violet;
    // The amp's accent follows the current model, so changing the model recolours the panel.
    if (panel == ampPanel)
        return ampColour ((int) rawValue (ParamIDs::ampModel));
    return blockColour (panel);
}

void PanelHost::showBlock (int block)
{
    // -2 selects the split. Any other value is clamped to a block, so 40 gives 15 and -1 gives 0.
    selected = block == splitSelection ? splitPanel : juce::jlimit (0, numBlockTypes - 1, block);

    for (int i = 0; i < numPanels; ++i)
    {
        contents[(size_t) i]->setVisible (i == selected);
        onButtons[(size_t) i]->setVisible (i == selected);
    }

    // A model of -1 and the opposite of the real power state force the next tick to apply alpha
    // and the button colour, and to repaint the header.
    shownAmpModel = -1;
    shownOn = ! isBlockOn (selected);

    // The rig visual's bounds depend on the selection, so layout must run again before the tick.
    resized();
    tick();
    repaint();
}

void PanelHost::tick()
{
    // Only the shown panel is refreshed; hidden panels get no refresh calls.
    auto& shown = *contents[(size_t) selected];
    if (shown.refresh)
        shown.refresh();

    const bool on = isBlockOn (selected);
    if (on != shownOn)
    {
        shownOn = on;
        shown.setAlpha (on ? 1.0f : 0.45f);
        // Only the header strip is repainted, since the title colour is what follows the power
        // state.
        repaint (0, 0, getWidth(), headerHeight);
    }

    const int model = (int) rawValue (ParamIDs::ampModel);
    if (model != shownAmpModel)
    {
        shownAmpModel = model;
        // The amp's ON button follows the model even while another panel is shown, so it is
        // already right when the amp is selected.
        onButtons[(size_t) ampPanel]->setColour (juce::TextButton::buttonOnColourId, ampColour (model));
        repaint (0, 0, getWidth(), headerHeight);
    }

    const bool amp = selected == ampPanel;
    rigVisual.setStyle (amp ? model : -1, accentColour (selected));
    // Brightness is 1 or 0.4 on the amp panel and 0.5 or 0.2 elsewhere, for on and off.
    rigVisual.brightness = amp ? (on ? 1.0f : 0.4f) : (on ? 0.5f : 0.2f);
}

void PanelHost::resized()
{
    const int w = getWidth(), h = getHeight();
    // For example, an 800 × 400 host gives a panel area of {16, 70, 768, 316}, with 14 px left
    // below.
    panelArea = { 16, 70, juce::jmax (w - 32, 0), juce::jmax (juce::jmax (h - 70, 0) - 14, 0) };

    for (int i = 0; i < numPanels; ++i)
    {
        contents[(size_t) i]->setBounds (panelArea);
        onButtons[(size_t) i]->setBounds (w - 78, 18, 58, 26);
    }

    // On the amp panel the rig visual starts at x = 206 instead of 2.
    if (selected == ampPanel)
        rigVisual.setBounds (206, 64, juce::jmax (w - 208, 0), juce::jmax (h - 68, 0));
    else
        rigVisual.setBounds (2, 64, juce::jmax (w - 4, 0), juce::jmax (h - 68, 0));

    const auto extra = contents[(size_t) selected]->extraArea;
    // centreY is in the rig visual's coordinates. With extraArea {0, 64, w, 140}, panel y 70 and
    // rig y 64, centre = 70 + 64 + 70 − 64 = 140. An empty extraArea centres the band on the panel
    // area instead.
    const int centre = extra.getWidth() > 0 && extra.getHeight() > 0
                           ? panelArea.getY() + extra.getY() + extra.getHeight() / 2 - rigVisual.getY()
                           : panelArea.getY() + panelArea.getHeight() / 2 - rigVisual.getY();
    rigVisual.centreY = (float) centre;
}

void PanelHost::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.setColour (Palette::panel);
    // Away from the corners the rounded background is a plain rectangle, far quicker to fill:
    // the band behind the panels repaints strips of the inside every frame.
    const auto clip = g.getClipBounds();
    // The colour is opaque, so it replaces what lies under it instead of being blended over it.
    if (getLocalBounds().reduced (cornerRadius, 0).contains (clip) || getLocalBounds().reduced (0, cornerRadius).contains (clip))
        g.getInternalContext().fillRect (clip, true);
    else
        g.fillRoundedRectangle (0.0f, 0.0f, w, h, (float) cornerRadius);

    const auto accent = accentColour (selected);
    const bool on = isBlockOn (selected);

    // The split has no catalogue entry, so its title is written here.
    const juce::String title = selected == splitPanel ? juce::String ("SPLIT") : juce::String (blockCatalogue[(size_t) selected].title);
    const auto font = titleFont();
    g.setFont (font);
    g.setColour (on ? accent : Palette::textMuted);
    g.drawText (title, juce::Rectangle<float> (20.0f, 8.0f, w - 120.0f, 50.0f), juce::Justification::centredLeft, true);

    const int tw = (int) shim::stringWidth (font, title);

    juce::String description;
    if (selected == splitPanel)
        description = "Two lanes side by side, blended back together";
    else if (selected == ampPanel)
        description = ampDescriptions[juce::jlimit (0, 4, (int) rawValue (ParamIDs::ampModel))];
    else
        description = blockCatalogue[(size_t) selected].description;

    g.setColour (Palette::textMuted);
    g.setFont (makeFont (12.5f, juce::Font::plain));
    g.drawText (description, juce::Rectangle<float> ((float) tw + 38.0f, 12.0f, juce::jmax (w - (float) tw - 138.0f, 0.0f), 46.0f),
                juce::Justification::centredLeft, true);

    // The rule under the header is drawn only when the host is wider than 32 px.
    if (w - 16.0f > 16.0f)
    {
        g.setColour (Palette::control);
        g.fillRect (16.0f, 62.0f, w - 32.0f, 1.0f);
    }
}

// Cells are the width over the item count, capped at maximumCell, and the row is centred. For
// example, width 600, 4 items and a cap of 120 give 120-px cells starting 60 px in. A null item
// keeps its empty slot.
void PanelHost::layoutRow (juce::Rectangle<int> area, std::initializer_list<juce::Component*> items, int maximumCell)
{
    const int n = (int) items.size();
    if (n == 0)
        return;
    const int cell = juce::jmin (area.getWidth() / n, maximumCell);
    int x = area.getX() + (area.getWidth() - n * cell) / 2;
    for (auto* item : items)
    {
        if (item != nullptr)
            item->setBounds (x, area.getY(), juce::jmax (cell, 0), juce::jmax (area.getHeight(), 0));
        x += cell;
    }
}

// Only the size of b is used; the row is placed from the content's origin. For example, h = 300
// gives t = 34, g = 16, a row at y 50 that is 170 high, and a band at {0, 64, w, 140}.
juce::Rectangle<int> PanelHost::layoutHeaderRow (Content& c, juce::Rectangle<int> b, int maximumCell,
                                                 std::initializer_list<juce::Component*> knobs)
{
    const int w = b.getWidth(), h = b.getHeight();
    const int t = juce::jmin (h, 34);
    const int g = juce::jmin (h - t, 16);
    const int y2 = t + g;
    const int r = juce::jmin (h - t - g, 170);
    layoutRow ({ 0, y2, w, r }, knobs, maximumCell);
    c.extraArea = { 0, y2 + 14, w, juce::jmax (0, r - 30) };
    return { 0, y2, w, r };
}

int PanelHost::headerY (int height)
{
    // This centres a 28 px control in the 34 px strip, giving y = 3 whenever the height is at
    // least 34.
    return (juce::jmin (height, 34) - 28) / 2;
}

void PanelHost::layoutCentredRow (Content& c, juce::Rectangle<int> b, int rowRaise, int bandRaise, int maximumCell,
                                  std::initializer_list<juce::Component*> knobs)
{
    const int w = b.getWidth(), h = b.getHeight();
    // Only the size of b is used. For example, h = 400 puts rowY at 115, the row at 115 − rowRaise
    // and the 140-px band at 115 − bandRaise.
    const int rowY = (h - 170) / 2;
    layoutRow ({ 0, rowY - rowRaise, w, 170 }, knobs, maximumCell);
    c.extraArea = { 0, rowY - bandRaise, w, 140 };
}

void PanelHost::drawHint (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text)
{
    g.setColour (Palette::textMuted);
    g.setFont (makeFont (12.0f, juce::Font::plain));
    // Up to three lines are allowed, and 0 means the text is never squashed horizontally.
    g.drawFittedText (text, area, juce::Justification::centred, 3, 0.0f);
}

void PanelHost::fillChoiceBox (juce::ComboBox& box, juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId)
{
    // A parameter that is unknown or not a choice adds no items. Item IDs start at 1 because a
    // ComboBox reserves 0 for no selection.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (tree.getParameter (parameterId)))
        for (int i = 0; i < choice->choices.size(); ++i)
            box.addItem (choice->choices[i], i + 1);
}

void PanelHost::launchChooser (const juce::String& title, const juce::File& start, const juce::String& patterns,
                               std::function<void (const juce::File&)> onFile)
{
    // The chooser is kept in a member because an asynchronous chooser must outlive its launch. A
    // new launch replaces, and so ends, any earlier one.
    chooser = std::make_unique<juce::FileChooser> (title, start, patterns, true);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [onFile = std::move (onFile)] (const juce::FileChooser& fc) { onFile (fc.getResult()); });
}

std::unique_ptr<PanelHost::Content> PanelHost::build (int type)
{
    auto content = std::make_unique<Content>();
    // The split's panel takes violet; every block takes its own colour.
    Kit kit { *this, *content, processor.apvts, type == splitPanel ? Palette::violet : blockColour (type) };

    switch (type)
    {
        case BlockTypes::gate:   buildGate (kit); break;
        case BlockTypes::comp:   buildCompressor (kit); break;
        case BlockTypes::oct:    buildOctaver (kit); break;
        case BlockTypes::synth:  buildSynth (kit); break;
        case BlockTypes::env:    buildEnvelope (kit); break;
        case BlockTypes::pitch:  buildPitch (kit); break;
        case BlockTypes::grind:  buildGrind (kit); break;
        case BlockTypes::warm:   buildWarm (kit); break;
        case BlockTypes::fuzz:   buildFuzz (kit); break;
        case BlockTypes::amp:    buildAmp (kit); break;
        case BlockTypes::nam:    buildCapture (kit); break;
        case BlockTypes::cab:    buildCabinet (kit); break;
        case BlockTypes::eq:     buildEq (kit); break;
        case BlockTypes::chorus: buildChorus (kit); break;
        case BlockTypes::delay:  buildDelay (kit); break;
        case BlockTypes::reverb: buildReverb (kit); break;
        // The default case covers splitPanel, 16.
        default:                 buildSplit (kit); break;
    }
    return content;
}
} // namespace zephrane
