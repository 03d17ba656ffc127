#include "editor/ZephraneEditor.h"

#include "core/ZephraneProcessor.h"
#include "editor/EditorSettings.h"

using namespace zephrane;

ZephraneEditor::ZephraneEditor (ZephraneProcessor& p)
    : juce::AudioProcessorEditor (p),
      view (p)
{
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

void ZephraneEditor::resized()
{
    const float k = (float) getWidth() / (float) EditorSettings::baseWidth;
    view.setBounds (0, 0, EditorSettings::baseWidth, EditorSettings::baseHeight);
    view.setTransform (juce::AffineTransform::scale (k));

    if (! constructing && settings != nullptr)
        settings->setValue ("scale", (double) k);
}
