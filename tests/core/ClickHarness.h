#pragma once

// Renders a steady signal through the whole processor, applies one event (a parameter move,
// a block switched on, a quality change, a preset) at a chosen sample and measures the
// high-frequency burst right after it against the steady high-frequency level around it.
// A click or zipper shows as a burst well above both the level before the event and the
// level once the new setting has settled.

#include "JuceTestEnvironment.h"
#include "MessageQueue.h"
#include "ParameterTreeHost.h"
#include "capture/Capture.h"
#include "core/ZephraneProcessor.h"
#include "rig/Filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace vorn::test
{
struct ClickSetup
{
    std::vector<std::pair<const char*, float>> values; // set before the processor is prepared
    const char* chain = nullptr;                       // nullptr: the default layout
    int preset = -1;                                   // a factory preset loaded before the values
    bool capture = false;                              // a capture (a plain gain of one half) in the capture block
};

struct ClickFigures
{
    double burstDb = -200.0;   // loudest 1 ms of the band above 3 kHz right after the event
    double steadyDb = -200.0;  // loudest 1 ms of that band before the event and once settled
    bool finite = true;
};

constexpr double clickRate = 48000.0;
constexpr int clickBlock = 256;
constexpr double clickPi = 3.14159265358979323846;

// 110 Hz sine peaking at -7 dBFS: the plainest signal on which a click stands out.
inline float clickSine (std::int64_t sample)
{
    return (float) (0.4467 * std::sin (2.0 * clickPi * 110.0 * (double) sample / clickRate));
}

inline double toDb (double rms) { return 20.0 * std::log10 (std::max (rms, 1.0e-10)); }

// Loudest RMS over windows of 48 samples (hop 24) of the band above 3 kHz, within [from, to).
inline double highBandPeakRms (const std::vector<float>& highBand, int from, int to)
{
    constexpr int window = 48;
    double loudest = 0.0;
    for (int start = std::max (0, from); start + window <= std::min (to, (int) highBand.size()); start += window / 2)
    {
        double sum = 0.0;
        for (int i = start; i < start + window; ++i)
            sum += (double) highBand[(size_t) i] * highBand[(size_t) i];
        loudest = std::max (loudest, std::sqrt (sum / window));
    }
    return loudest;
}

// The event runs between two audio blocks. A preset step runs as in a host: asked for on the
// message thread while the audio keeps going, and applied by the processor's timer; the burst
// window then starts where the step was asked for and runs until burstSeconds after it was
// applied.
inline ClickFigures measureClick (const ClickSetup& setup, const std::function<void (ZephraneProcessor&)>& event,
                                  bool presetStep = false, double burstSeconds = 0.2)
{
    ZephraneProcessor p;
    if (setup.preset >= 0)
        p.loadPreset (setup.preset);
    for (const auto& [id, value] : setup.values)
        setParameter (p, id, value);
    if (setup.chain != nullptr)
        p.setChain (parseChainSpec (setup.chain));
    p.prepareToPlay (clickRate, clickBlock);
    if (setup.capture)
    {
        juce::String error;
        auto capture = parseCapture (R"({"version":"0.5.4","architecture":"Linear","config":{"receptive_field":1,"bias":false},)"
                                     R"("weights":[0.5],"metadata":{"name":"Half","gear_type":"amp"}})",
                                     {}, clickRate, -18.0, error);
        EXPECT_NE (capture, nullptr) << error;
        p.capture.installCapture (std::move (capture));
    }

    const int preRoll = (int) (0.47 * clickRate);
    const int steadyLength = (int) (0.12 * clickRate);
    const int burstLength = (int) (burstSeconds * clickRate);

    std::vector<float> output;
    output.reserve ((size_t) (3.0 * clickRate));
    juce::AudioBuffer<float> buffer (2, clickBlock);
    juce::MidiBuffer midi;
    std::int64_t sample = 0;

    const auto renderBlock = [&]
    {
        for (int i = 0; i < clickBlock; ++i)
        {
            const float x = clickSine (sample + i);
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }
        sample += clickBlock;
        p.processBlock (buffer, midi);
        for (int i = 0; i < clickBlock; ++i)
            output.push_back (buffer.getSample (0, i));
    };

    while ((int) output.size() < preRoll)
        renderBlock();

    const int eventAt = (int) output.size();
    int eventEnd = eventAt;
    event (p);
    if (presetStep)
    {
        while (p.hasPendingPreset())
        {
            renderBlock();
            dispatchPendingMessages();
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
        eventEnd = (int) output.size();
    }

    const int settledAt = eventEnd + burstLength;
    while ((int) output.size() < settledAt + steadyLength)
        renderBlock();

    ClickFigures figures;
    std::vector<float> highBand (output.size());
    zephrane::Biquad sections[2];
    zephrane::makeHighPass (sections[0], clickRate, 3000.0, zephrane::butterworth4Q1);
    zephrane::makeHighPass (sections[1], clickRate, 3000.0, zephrane::butterworth4Q2);
    for (size_t i = 0; i < output.size(); ++i)
    {
        figures.finite = figures.finite && std::isfinite (output[i]);
        highBand[i] = (float) sections[1].step (sections[0].step ((double) output[i]));
    }

    figures.burstDb = toDb (highBandPeakRms (highBand, eventAt, settledAt));
    figures.steadyDb = toDb (std::max (highBandPeakRms (highBand, eventAt - steadyLength, eventAt),
                                       highBandPeakRms (highBand, settledAt, settledAt + steadyLength)));
    return figures;
}

inline std::function<void (ZephraneProcessor&)> moveParameter (const char* id, float value)
{
    return [id, value] (ZephraneProcessor& p) { setParameter (p, id, value); };
}
} // namespace vorn::test
