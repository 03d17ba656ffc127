#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace zephrane
{
// A frequency-response curve on a logarithmic frequency axis over a faint grid. The owner
// supplies the response (linear magnitude at a frequency) and a key text that changes
// whenever the response does; the curve's 160 points are recomputed only when the key
// changes, never while painting, because a magnitude can be expensive to evaluate.
class ResponseDisplay : public juce::Component
{
public:
    static constexpr int numPoints = 160;
    static constexpr float floorDb = -60.0f;

    ResponseDisplay (juce::Colour colour, float topDb, float bottomDb, double minHz, double maxHz);

    // Recomputes the points when the key changed (or none exist yet), then repaints.
    void updateCurve();

    void paint (juce::Graphics&) override;

    // The plot's opaque background.
    static juce::Colour backdrop();

    std::function<double (double)> magnitude;
    std::function<juce::String()> curveKey;
    juce::Colour colour;
    float topDb, bottomDb;
    double minHz, maxHz;
    std::vector<float> curveDb;
    juce::String lastKey;

private:
    float xOf (double frequency, float width) const;
    float yOf (float levelDb, float height) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ResponseDisplay)
};
} // namespace zephrane
