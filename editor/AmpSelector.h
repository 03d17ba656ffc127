#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ZephraneProcessor;

namespace zephrane
{
// The five amp models as a list of rows in their colours. The "ampModel" parameter is the
// truth: the row under the mouse release is chosen (one change gesture), and a change from
// the host shows at the next tick through repaintIfModelChanged.
class AmpSelector : public juce::Component
{
public:
    static constexpr int numModels = 5;
    static constexpr float rowGap = 6.0f;

    explicit AmpSelector (ZephraneProcessor& processor);

    int rowAt (juce::Point<float> position) const;
    juce::Rectangle<float> rowBounds (int row) const;
    void repaintIfModelChanged();

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    ZephraneProcessor& processor;
    int hoverRow = -1;
    int shownModel = -1;

private:
    float rowHeight() const;
    int currentModel() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AmpSelector)
};
} // namespace zephrane
