#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zephrane
{
// The round power switch of the header, bound to the plug-in's bypass: it shows "powered"
// (lighter face, teal symbol and ring) while its toggle state, the bypass, is off.
class PowerButton : public juce::Button
{
public:
    explicit PowerButton (const juce::String& buttonName);

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PowerButton)
};
} // namespace zephrane
