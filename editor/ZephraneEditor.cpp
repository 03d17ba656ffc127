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

    setSize ((int) (scale * EditorSettings::baseWidth), (int) (scale * EditorSettings::baseHeight));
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
