#pragma once

#include <cstdint>
#include <vector>

namespace zephrane
{
// Two-tap delay-line pitch shifter: each tap's delay sweeps across the window at
// (1 - ratio) samples per sample, and the taps, half a window apart, crossfade with
// sin^2 windows so each is silent at the moment its delay jumps back.
class PitchShifter
{
public:
    // Sizes the ring for windows up to windowMs (plus 10 ms of headroom) and clears it.
    // Allocates: host set-up thread only.
    void prepare (double sampleRate, double windowMs);
    void reset();

    // The ratio is the playback speed (2 = an octave up).
    void setShift (double ratio, double windowSamples)
    {
        window = windowSamples;
        increment = (1.0 - ratio) / windowSamples;
    }

    float processSample (float x);

    double window = 1.0;    // samples
    double increment = 0.0; // cycles per sample

private:
    double rate = 48000.0;
    double phase = 0.0;
    std::vector<float> ring;
    std::int32_t writeIndex = 0;
};
} // namespace zephrane
