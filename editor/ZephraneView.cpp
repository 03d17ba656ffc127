#include "editor/ZephraneView.h"

#include "core/ChainLayout.h"
#include "core/FactoryPresets.h"
#include "core/Parameters.h"
#include "core/ZephraneProcessor.h"
#include "editor/FileKinds.h"
#include "editor/JuceShim.h"
#include "editor/Palette.h"
#include "editor/PixelCache.h"

#include <cmath>

namespace zephrane
{
namespace
{
constexpr int timerIntervalMs = 33;
constexpr float meterDecay = 0.85f;           // per timer step
constexpr float meterFloor = 0.001f;          // -60 dB, the bottom of the meters
constexpr double statusRepaintSeconds = 7.0;  // a little past the strip's fade
constexpr int statusStripHeight = 34;

bool isCaptureFile (const juce::String& path)
{
    return files::hasExtension (path, files::captureExtensions());
}

// What a meter shows of a level: the share of its bar filled (-60 to +6 dB) and whether the
// fill takes the alert colour.
struct MeterReading
{
    float fill;
    bool alert;
};

MeterReading readMeter (float level)
{
    const float db = level <= 0.0f ? -60.0f : juce::jmax (20.0f * std::log10 (level), -60.0f);
    return { juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 66.0f), db > -0.1f };
}

constexpr float meterCorner = 3.0f;   // px, of the bar and its fill

// Delivers a chain change that was reported on another thread to the strip, unless the
// view has gone meanwhile.
struct ChainRefreshMessage final : juce::CallbackMessage
{
    explicit ChainRefreshMessage (juce::Component::SafePointer<ZephraneView> v) : view (std::move (v)) {}

    void messageCallback() override
    {
        if (auto* v = view.getComponent())
            v->followChain();
    }

    juce::Component::SafePointer<ZephraneView> view;
};
} // namespace

ZephraneView::ZephraneView (ZephraneProcessor& p)
    : processor (p),
      chainView (p),
      panelHost (p),
      tunerOverlay (p),
      inputKnob (p.apvts, ParamIDs::inGain, "Input", Palette::textBright),
      outputKnob (p.apvts, ParamIDs::outGain, "Output", Palette::textBright)
{
    clock = [] { return shim::nowSeconds(); };

    // The keys are the host's (its transport on Space, say) unless the player types into a
    // value box or steps through the presets with the selector focused. Nothing else takes
    // the keyboard focus, and none is handed to a component on the view's behalf.
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    addMouseListener (this, true);

    // Factory presets, grouped by category.
    const auto& presets = factoryPresets();
    juce::String lastCategory = "-";
    for (int i = 0; i < (int) presets.size(); ++i)
    {
        const auto& preset = presets[(size_t) i];
        if (preset.category != lastCategory)
        {
            if (i != 0)
                presetBox.addSeparator();
            if (preset.category.isNotEmpty())
                presetBox.addSectionHeading (preset.category);
            lastCategory = preset.category;
        }
        presetBox.addItem (preset.name, i + 1);
    }
    presetBox.addKeyListener (&presetKeys);
    presetBox.setTextWhenNothingSelected ("Choose a preset");
    presetBox.setTooltip ("Factory presets: the whole rig, chain order included. Up/down arrow keys step through them.");
    presetBox.onChange = [this]
    {
        const int id = presetBox.getSelectedId();
        if (id < 1 || id == processor.getChosenPreset() + 1)
            return;
        applyFactoryPreset (id - 1);
    };
    prevButton.setTooltip ("Previous preset");
    nextButton.setTooltip ("Next preset");
    prevButton.onClick = [this] { previousPreset(); };
    nextButton.onClick = [this] { nextPreset(); };
    addAndMakeVisible (presetBox);
    addAndMakeVisible (prevButton);
    addAndMakeVisible (nextButton);

    bypassButton.setClickingTogglesState (true);
    bypassButton.setTooltip ("Bypass Vorn to hear your dry bass");
    bypassAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processor.apvts, ParamIDs::bypass, bypassButton);
    addAndMakeVisible (bypassButton);

    tunerButton.setClickingTogglesState (true);
    tunerButton.setColour (juce::TextButton::buttonOnColourId, Palette::teal);
    tunerButton.setTooltip ("Open the tuner. The output is muted while it's open.");
    tunerButton.onClick = [this] { setTunerOpen (tunerButton.getToggleState()); };
    addAndMakeVisible (tunerButton);

    if (auto* quality = dynamic_cast<juce::AudioParameterChoice*> (processor.apvts.getParameter (ParamIDs::quality)))
        qualityBox.addItemList (quality->choices, 1);
    qualityBox.setTooltip ("Oversampling for the drives and amp. Higher is smoother on high gain and uses more CPU.");
    qualityAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (processor.apvts, ParamIDs::quality, qualityBox);
    addAndMakeVisible (qualityBox);

    chainView.onSelect = [this] (int type)
    {
        chainView.setSelected (type);
        panelHost.showBlock (type);
    };

    addAndMakeVisible (chainView);
    addAndMakeVisible (panelHost);
    addChildComponent (tunerOverlay);
    addAndMakeVisible (inputKnob);
    addAndMakeVisible (outputKnob);
    // The meters beside them repaint on every tick, and each repaint reaches into the knobs.
    PixelCache::attach (inputKnob);
    PixelCache::attach (outputKnob);

    // The processor reports a changed chain on the message thread; should a report come
    // from elsewhere, it is handed over to the message thread here.
    processor.setOnChainChanged ([view = juce::Component::SafePointer<ZephraneView> (this)]
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
        {
            if (auto* v = view.getComponent())
                v->followChain();
            return;
        }
        (new ChainRefreshMessage (view))->post();
    });

    // The window may open on a chain without the block shown first.
    followChain();
    leaveKeysToTheHost (*this);

    timerCallback();
    startTimer (timerIntervalMs);
}

ZephraneView::~ZephraneView()
{
    presetBox.removeKeyListener (&presetKeys);
    stopTimer();
    processor.setOnChainChanged ({});
    // Closing the window must not leave the output muted.
    processor.tunerOpen.exchange (false);
    removeMouseListener (this);
}

double ZephraneView::now() const
{
    return clock ? clock() : shim::nowSeconds();
}

bool ZephraneView::isBypassed() const
{
    const auto* raw = processor.apvts.getRawParameterValue (ParamIDs::bypass);
    return raw != nullptr && raw->load() > 0.5f;
}

void ZephraneView::resized()
{
    auto area = getLocalBounds().reduced (16, 0);

    auto header = area.removeFromTop (58);
    auto row = header.reduced (0, 14);
    bypassButton.setBounds (row.removeFromRight (30).withSizeKeepingCentre (30, 30));
    row.removeFromRight (12);
    tunerButton.setBounds (row.removeFromRight (84));
    row.removeFromRight (16);
    qualityBox.setBounds (row.removeFromRight (70));
    prevButton.setBounds (346, row.getY(), 30, 30);
    presetBox.setBounds (381, row.getY(), 330, 30);
    nextButton.setBounds (716, row.getY(), 30, 30);

    chainView.setBounds (area.removeFromTop (186));
    area.removeFromTop (12);
    area.removeFromBottom (16);
    rightColumn = area.removeFromRight (150);
    area.removeFromRight (12);
    panelHost.setBounds (area);
    tunerOverlay.setBounds (area);

    auto inside = rightColumn.reduced (10, 0).withTrimmedTop (40).withTrimmedBottom (36);
    meterArea = inside.removeFromRight (30).withTrimmedTop (6);
    inside.removeFromRight (4);
    inputKnob.setBounds (inside.removeFromTop (140));
    inside.removeFromTop (16);
    outputKnob.setBounds (inside.removeFromTop (140));
}

void ZephraneView::paint (juce::Graphics& g)
{
    // The panel host covers its inside with its own background (only its rounded corners
    // show the view's): the animated band behind the panels repaints there every frame, and
    // a second fill under it would be wasted.
    g.excludeClipRegion (panelHost.getBounds().reduced (PanelHost::cornerRadius));
    g.fillAll (Palette::background);

    const auto titleFont = makeFont (26.0f, juce::Font::bold).withExtraKerningFactor (0.18f);
    g.setFont (titleFont);
    g.setColour (Palette::violet.withAlpha (0.35f));
    g.drawText ("VORN", juce::Rectangle<float> (23.0f, 13.0f, 220.0f, 34.0f), juce::Justification::centredLeft, true);
    g.setColour (Palette::text);
    g.drawText ("VORN", juce::Rectangle<float> (22.0f, 12.0f, 220.0f, 34.0f), juce::Justification::centredLeft, true);

    const int titleWidth = (int) shim::stringWidth (titleFont, "VORN");
    g.setColour (Palette::textMuted);
    g.setFont (makeFont (11.0f, juce::Font::bold).withExtraKerningFactor (0.12f));
    g.drawText ("BASS RIG", juce::Rectangle<float> ((float) (titleWidth + 36), 20.0f, 120.0f, 18.0f),
                juce::Justification::centredLeft, true);

    g.setFont (makeFont (10.5f, juce::Font::bold));
    g.drawText ("QUALITY", juce::Rectangle<int> (qualityBox.getX() - 62, qualityBox.getY(), 56, qualityBox.getHeight()),
                juce::Justification::centredRight, true);

    // The column's and the meters' rounded shapes are filled under a clip cut to their own
    // area: a shape is rasterised over the whole clip's bounds, and while the band plays the
    // clip spans most of the window.
    if (g.clipRegionIntersects (rightColumn))
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (rightColumn);
        g.setColour (Palette::panel);
        g.fillRoundedRectangle (rightColumn.toFloat(), 10.0f);
    }

    g.setColour (Palette::text);
    g.setFont (makeFont (13.0f, juce::Font::bold));
    g.drawText ("MASTER", juce::Rectangle<int> (rightColumn.getX() + 12, rightColumn.getY(), rightColumn.getWidth() - 24, 36),
                juce::Justification::centredLeft, true);

    // The meters, their 0 dB ticks and their labels lie inside the area their repaints mark.
    if (const auto meters = meterArea.expanded (8); g.clipRegionIntersects (meters))
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (meters);
        const auto meter = meterArea.toFloat();
        drawMeter (g, { meter.getX(), meter.getY(), 9.0f, meter.getHeight() }, inLevel, "IN");
        drawMeter (g, { meter.getRight() - 9.0f, meter.getY(), 9.0f, meter.getHeight() }, outLevel, "OUT");
    }

    g.setColour (Palette::textMuted.withAlpha (0.8f));
    g.setFont (makeFont (10.0f, juce::Font::plain));
    g.drawText (latencyText (processor.getReportedLatency()), latencyLineArea(), juce::Justification::centredLeft, true);
}

juce::String ZephraneView::latencyText (int latencySamples)
{
    return latencySamples > 0 ? "Latency " + juce::String (latencySamples) + " smp" : juce::String ("No latency");
}

void ZephraneView::drawMeter (juce::Graphics& g, juce::Rectangle<float> bounds, float level, const juce::String& label)
{
    const float x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    const float b = juce::jmax (h - 16.0f, 0.0f);

    g.setColour (Palette::outline);
    g.fillRoundedRectangle (x, y, w, b, meterCorner);

    const auto reading = readMeter (level);
    g.setColour (reading.alert ? Palette::alert : Palette::teal);
    g.fillRoundedRectangle (x, y + b - b * reading.fill, w, b * reading.fill, meterCorner);

    // The 0 dB mark, 60 of the bar's 66 dB up.
    g.setColour (Palette::textMuted.withAlpha (0.6f));
    const int tick = juce::roundToInt (y + b - b * (60.0f / 66.0f));
    if (w > -4.0f)
        g.fillRect (x - 2.0f, (float) tick, w + 4.0f, 1.0f);

    g.setColour (Palette::textMuted);
    g.setFont (makeFont (9.5f, juce::Font::bold));
    g.drawText (label, juce::Rectangle<float> (x - 6.0f, y + h - 14.0f, w + 12.0f, 14.0f), juce::Justification::centred, true);
}

// Only a meter's bar moves with its level, and of the bar only the rows between the fill's
// old and new tops, with the fill's rounded corners and antialiased edge around them: below
// both tops the fill, above both the bar's own colour stay as they were. The whole bar
// changes with the fill's colour, or when a fill is too short to keep its bottom corners.
juce::Rectangle<int> ZephraneView::meterChange (int x, float before, float after) const
{
    const int barHeight = juce::jmax (meterArea.getHeight() - 16, 0);
    const auto bar = juce::Rectangle<int> (x, meterArea.getY(), 9, barHeight).expanded (1);
    const auto was = readMeter (before), is = readMeter (after);
    const float b = (float) barHeight, reach = meterCorner + 1.0f;
    if (was.alert != is.alert || b * juce::jmin (was.fill, is.fill) < 2.0f * reach)
        return bar;
    const float higher = (float) meterArea.getY() + b - b * juce::jmax (was.fill, is.fill);
    const float lower = (float) meterArea.getY() + b - b * juce::jmin (was.fill, is.fill);
    const int from = (int) std::floor (higher - reach), to = (int) std::ceil (lower + reach);
    return bar.getIntersection ({ bar.getX(), from, bar.getWidth(), to - from });
}

float ZephraneView::statusAlpha (double ageSeconds)
{
    return (float) juce::jlimit (0.0, 1.0, (6.0 - ageSeconds) / 0.6);
}

juce::Rectangle<int> ZephraneView::latencyLineArea() const
{
    return { rightColumn.getX() + 12, rightColumn.getBottom() - 30, rightColumn.getWidth() - 24, 30 };
}

juce::Rectangle<int> ZephraneView::statusStripArea() const
{
    return { chainView.getX(), chainView.getY(), chainView.getWidth(), statusStripHeight };
}

void ZephraneView::paintOverChildren (juce::Graphics& g)
{
    if (dragHover)
    {
        const auto c = blockColour (BlockTypes::nam);
        const auto area = getLocalBounds().reduced (4).toFloat();
        g.setColour (c.withAlpha (0.1f));
        g.fillRoundedRectangle (area, 12.0f);
        g.setColour (c);
        g.drawRoundedRectangle (area, 12.0f, 3.0f);
        // On a card like the bypass notice's, so the words never run into the knobs'
        // captions and values beneath.
        const juce::String hint ("Drop to load the capture");
        const auto font = makeFont (22.0f, juce::Font::bold);
        const auto card = getLocalBounds().toFloat().withSizeKeepingCentre (shim::stringWidth (font, hint) + 48.0f, 52.0f);
        g.setColour (Palette::background.withAlpha (0.92f));
        g.fillRoundedRectangle (card, 10.0f);
        g.setColour (c);
        g.setFont (font);
        g.drawText (hint, getLocalBounds(), juce::Justification::centred, true);
    }

    if (statusText.isNotEmpty())
    {
        const float a = statusAlpha (now() - statusTime);
        if (a > 0.0f)
        {
            // The backing covers the whole text box, so the description never runs over
            // the strip's own hint line.
            const auto chain = chainView.getBounds();
            const juce::Rectangle<int> textBox (chain.getX() + 140, chain.getY() + 4, chain.getWidth() - 280, 26);
            g.setColour (Palette::panel.withAlpha (a));
            g.fillRect (textBox);
            g.setColour (Palette::text.withAlpha (0.9f * a));
            g.setFont (makeFont (12.0f, juce::Font::plain));
            g.drawText (statusText, textBox, juce::Justification::centredLeft, true);
        }
    }

    if (isBypassed())
    {
        // While the tuner is open the output is muted, bypassed or not: the tuner's reading
        // stays clear, and the card moves onto the chain strip and says what bypass gives
        // once the tuner closes.
        const bool tuning = tunerOverlay.isVisible();
        g.setColour (Palette::background.withAlpha (0.6f));
        if (tuning)
        {
            for (const auto& r : { chainView.getBounds(), rightColumn })
                g.fillRoundedRectangle (r.toFloat(), 10.0f);
        }
        else
        {
            juce::Rectangle<int> covered;
            for (const auto& r : { chainView.getBounds(), panelHost.getBounds(), rightColumn })
                if (! r.isEmpty())
                    covered = covered.isEmpty() ? r : covered.getUnion (r);
            g.fillRoundedRectangle (covered.toFloat(), 10.0f);
        }

        const auto under = tuning ? chainView.getBounds() : panelHost.getBounds();
        const juce::Rectangle<int> card (under.getX() + (under.getWidth() - 340) / 2, under.getY() + (under.getHeight() - 76) / 2, 340, 76);
        g.setColour (Palette::background.withAlpha (0.92f));
        g.fillRoundedRectangle (card.toFloat(), 10.0f);
        g.setColour (Palette::text);
        g.setFont (makeFont (22.0f, juce::Font::bold).withExtraKerningFactor (0.25f));
        g.drawText ("BYPASSED", juce::Rectangle<int> (card.getX(), card.getY() + 8, 340, 42), juce::Justification::centred, true);
        g.setColour (Palette::textMuted);
        g.setFont (makeFont (11.5f, juce::Font::plain));
        g.drawText (tuning ? "You'll hear your dry bass when the tuner closes" : "You're hearing your dry bass",
                    juce::Rectangle<int> (card.getX(), card.getY() + 44, 340, 22), juce::Justification::centred, true);
    }
}

void ZephraneView::timerCallback()
{
    followCurrentPreset();

    if (now() - statusTime < statusRepaintSeconds)
        repaint (statusStripArea());

    const bool bypass = isBypassed();
    if (bypass != bypassShown)
    {
        bypassShown = bypass;
        repaint();
    }

    panelHost.tick();
    chainView.tick();

    // Under the meter's -60 dB floor a level draws as silence: it is kept at 0 there, so a
    // quiet input stops repainting the meters.
    const auto level = [] (float previous, float peak)
    {
        const float l = juce::jmax (previous * meterDecay, peak);
        return l < meterFloor ? 0.0f : l;
    };
    const float in = level (inLevel, processor.inputPeak.exchange (0.0f));
    const float out = level (outLevel, processor.outputPeak.exchange (0.0f));
    if (in != inLevel)
    {
        repaint (meterChange (meterArea.getX(), inLevel, in));
        inLevel = in;
    }
    if (out != outLevel)
    {
        repaint (meterChange (meterArea.getRight() - 9, outLevel, out));
        outLevel = out;
    }

    // The latency changes with the chain, the quality and the capture, not only with a repaint.
    const int latency = processor.getReportedLatency();
    if (latency != shownLatency)
    {
        shownLatency = latency;
        repaint (latencyLineArea());
    }

    if (tunerOverlay.isVisible())
        tunerOverlay.update();
}

void ZephraneView::leaveKeysToTheHost (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (child != &presetBox && (dynamic_cast<juce::Button*> (child) != nullptr || dynamic_cast<juce::ComboBox*> (child) != nullptr))
            child->setWantsKeyboardFocus (false);
        leaveKeysToTheHost (*child);
    }
}

std::unique_ptr<juce::ComponentTraverser> ZephraneView::createKeyboardFocusTraverser()
{
    // Tab still moves between the components that take the focus.
    struct WithoutDefault final : juce::KeyboardFocusTraverser
    {
        juce::Component* getDefaultComponent (juce::Component*) override { return nullptr; }
    };
    return std::make_unique<WithoutDefault>();
}

void ZephraneView::mouseDown (const juce::MouseEvent& e)
{
    // A press inside the component that has the keyboard focus (the box being typed into,
    // the preset selector) leaves it there; any other press gives the keys back to the host.
    auto* focused = getCurrentlyFocusedComponent();
    if (focused == nullptr || ! isParentOf (focused))
        return;
    if (e.originalComponent == focused || focused->isParentOf (e.originalComponent))
        return;
    focused->giveAwayKeyboardFocus();
}

void ZephraneView::setTunerOpen (bool open)
{
    processor.tunerOpen.exchange (open);
    tunerButton.setToggleState (open, juce::dontSendNotification);
    tunerOverlay.setVisible (open);
    if (open)
        tunerOverlay.toFront (false);
    if (isBypassed())
        repaint();   // the bypass card moves between the panels and the chain strip
}

bool ZephraneView::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& f : files)
        if (isCaptureFile (f))
            return true;
    return false;
}

void ZephraneView::fileDragEnter (const juce::StringArray&, int, int)
{
    dragHover = true;
    repaint();
}

void ZephraneView::fileDragExit (const juce::StringArray&)
{
    dragHover = false;
    repaint();
}

void ZephraneView::filesDropped (const juce::StringArray& files, int, int)
{
    dragHover = false;

    for (const auto& path : files)
    {
        if (! isCaptureFile (path))
            continue;

        if (findBlock (processor.getChain(), BlockTypes::nam).lane < 0)
            chainView.addBlock (BlockTypes::nam);
        else if (auto* power = processor.apvts.getParameter (blockPowerParamId (BlockTypes::nam)))
            power->setValueNotifyingHost (1.0f);

        processor.capture.requestLoad (juce::File (path));

        chainView.setSelected (BlockTypes::nam);
        panelHost.showBlock (BlockTypes::nam);
        break;
    }

    repaint();
}

int ZephraneView::selectionAfterChainChange (const ChainLayout& layout, int selected)
{
    if (selected == ChainView::splitSelection || findBlock (layout, selected).lane >= 0)
        return selected;

    // A chain built around a capture (the preset for one says to load it there) shows the
    // capture block, whose panel is where the player goes next.
    if (findBlock (layout, BlockTypes::nam).lane >= 0)
        return BlockTypes::nam;

    return ChainView::selectionAfterRemoval (layout);
}

void ZephraneView::followChain()
{
    chainView.refresh();

    const int selected = chainView.getSelected();
    const int shown = selectionAfterChainChange (chainView.chain, selected);
    if (shown != selected)
    {
        chainView.setSelected (shown);
        panelHost.showBlock (shown);
    }
}

void ZephraneView::followCurrentPreset()
{
    const int p = processor.getChosenPreset();
    if (p == shownPreset)
        return;
    shownPreset = p;
    presetBox.setSelectedId (p >= 0 ? p + 1 : 0, juce::dontSendNotification);
}

void ZephraneView::applyFactoryPreset (int index)
{
    const auto& presets = factoryPresets();
    const bool valid = index >= 0 && index < (int) presets.size();

    if (valid)
        processor.loadPreset (index);

    followCurrentPreset();
    chainView.refresh();

    if (valid)
    {
        statusText = presets[(size_t) index].description;
        statusTime = now();
    }

    repaint();
}

void ZephraneView::previousPreset()
{
    const int count = (int) factoryPresets().size();
    applyFactoryPreset ((count + juce::jmax (processor.getChosenPreset(), 0) - 1) % count);
}

void ZephraneView::nextPreset()
{
    const int count = (int) factoryPresets().size();
    applyFactoryPreset ((processor.getChosenPreset() + 1) % count);
}

bool ZephraneView::keyPressed (const juce::KeyPress& key)
{
    if (! presetBox.hasKeyboardFocus (true))
        return false;

    const auto modifiers = key.getModifiers();
    if (modifiers.isShiftDown() || modifiers.isCtrlDown() || modifiers.isAltDown())
        return false;

    const int code = key.getKeyCode();
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::leftKey)
    {
        previousPreset();
        return true;
    }
    if (code == juce::KeyPress::downKey || code == juce::KeyPress::rightKey)
    {
        nextPreset();
        return true;
    }
    return false;
}
} // namespace zephrane
