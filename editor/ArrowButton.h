#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zephrane
{
// A small chevron button that steps through the presets: "Next" points right, "Previous" left.
class ArrowButton : public juce::Button
{
public:
    explicit ArrowButton (bool next);
    ~ArrowButton() override = default;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    bool next;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArrowButton)
};
} // namespace zephrane
