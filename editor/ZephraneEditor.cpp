#include "editor/ZephraneEditor.h"

#include "core/ZephraneProcessor.h"
#include "editor/EditorSettings.h"
#include "editor/Palette.h"

#include <cmath>

using namespace zephrane;

ZephraneEditor::ZephraneEditor (ZephraneProcessor& p)
    : juce::AudioProcessorEditor (p),
      view (p)
{
    setOpaque (true);
    addAndMakeVisible (view);
    setLookAndFeel (&look);

    settings = EditorSettings::open();

    std::optional<juce::Rectangle<int>> userArea;
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        userArea = display->userArea;
    const double scale = EditorSettings::initialScale (EditorSettings::storedScale (settings.get()), userArea);

    setResizable (true, true);
    setResizeLimits ((int) (EditorSettings::minScale * EditorSettings::baseWidth),
                     (int) (EditorSettings::minScale * EditorSettings::baseHeight),
                     (int) (EditorSettings::maxScale * EditorSettings::baseWidth),
                     (int) (EditorSettings::maxScale * EditorSettings::baseHeight));
    if (auto* constrainer = getConstrainer())
        constrainer->setFixedAspectRatio ((double) EditorSettings::baseWidth / (double) EditorSettings::baseHeight);

    // The stored scale is a single-precision quotient, a hair below the width it came from
    // for about half of all widths, and a host checks the size against the aspect ratio when
    // it opens the window: truncating both bare products would reopen the window a pixel
    // smaller each time. The width is the product (truncated), the height follows it.
    constexpr double roundTrip = 1.0e-3;
    const int width = (int) (scale * EditorSettings::baseWidth + roundTrip);
    setSize (width, juce::roundToInt (width * (double) EditorSettings::baseHeight / EditorSettings::baseWidth));
    constructing = false;
}

ZephraneEditor::~ZephraneEditor()
{
    setLookAndFeel (nullptr);
}

void ZephraneEditor::paint (juce::Graphics& g)
{
    // Only the margins a window of another shape leaves around the view: the view paints
    // the rest.
    const auto shown = view.getLocalBounds().toFloat().transformedBy (view.getTransform());
    const auto covered = juce::Rectangle<int>::leftTopRightBottom ((int) std::ceil (shown.getX()), (int) std::ceil (shown.getY()),
                                                                   (int) std::floor (shown.getRight()),
                                                                   (int) std::floor (shown.getBottom()));
    g.excludeClipRegion (covered);
    g.fillAll (Palette::background);
}

void ZephraneEditor::resized()
{
    // The host may impose any size (JUCE's VST3 wrapper applies it without the limits): the
    // whole view is shown at the largest zoom that fits, centred, and only a zoom within the
    // limits is remembered.
    view.setBounds (0, 0, EditorSettings::baseWidth, EditorSettings::baseHeight);
    const float k = EditorSettings::fitScale (getWidth(), getHeight());
    if (k <= 0.0f)
        return;

    const auto x = (float) juce::roundToInt (((float) getWidth() - k * (float) EditorSettings::baseWidth) / 2.0f);
    const auto y = (float) juce::roundToInt (((float) getHeight() - k * (float) EditorSettings::baseHeight) / 2.0f);
    view.setTransform (juce::AffineTransform::scale (k).translated (x, y));

    if (! constructing && settings != nullptr && EditorSettings::isWithinLimits (k))
        settings->setValue ("scale", (double) k);
}
