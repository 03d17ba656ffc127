#pragma once

#include "rig/Filters.h"

namespace zephrane
{
// Zero-crossing period tracker for bass notes. The input is band-limited to the
// fundamental's range first; a crossing counts only after a real negative half-wave,
// which keeps upper harmonics and noise from doubling the detected pitch.
class PitchTracker
{
public:
    void prepare (double sampleRate);
    void reset();

    // Returns the band-limited sample; newPeriod and period are valid afterwards.
    double processSample (double x);

    bool newPeriod = false;      // a period was accepted at this sample
    double period = 48000.0 / 55.0; // samples; the last accepted period

private:
    double rate = 48000.0;
    Biquad lowPass1, lowPass2, highPass;
    float envelope = 0.0f;
    float attackCoeff = 0.0f, releaseCoeff = 0.0f;
    bool armed = false;
    double previous = 0.0;
    double sinceCrossing = 0.0; // samples, with the last crossing's fraction
};
} // namespace zephrane
