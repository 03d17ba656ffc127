#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class ZephraneProcessor;

namespace zephrane
{
// A chromatic tuner for the bass, laid over the panels while the header's TUNER button is
// on. The main view's timer calls update every 33 ms while it shows: the newest pitch is
// steadied against the median of the last five, named (sharps only, A = 440 Hz) and its
// deviation in cents smoothed before it is drawn.
class TunerOverlay : public juce::Component
{
public:
    explicit TunerOverlay (ZephraneProcessor&);
    ~TunerOverlay() override;

    void update();
    void paint (juce::Graphics&) override;

    // A reading shows while a pitch was found within the last 20 updates; it is in tune
    // within 3 cents either way.
    bool isShowingReading() const;
    bool isInTune() const;

    // The line above the scale: "IN TUNE", the deviation ("+5.0 cents", "-12.4 cents"),
    // or the prompt to play while nothing is read.
    juce::String statusLine() const;

    // Where the pitch comes from: the processor's tuner feed through the pitch detector,
    // unless a test puts another source here. Hz, 0 when no pitch was found.
    std::function<float()> pitchSource;

    static constexpr int numReadings = 5;
    static constexpr int maxMisses = 20;

    ZephraneProcessor& processor;
    float readings[numReadings] {};
    int index = 0;
    float cents = 0.0f;
    float frequency = 0.0f;
    juce::String note;
    int missCount = 100;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TunerOverlay)
};
} // namespace zephrane
