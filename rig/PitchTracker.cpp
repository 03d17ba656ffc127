/*
 * Estimates the period of a bass note from upward zero crossings of a filtered copy of the input.
 * prepare designs two 260 Hz low-passes, a 25 Hz high-pass and the envelope's attack and release
 * coefficients, then resets. processSample filters each sample and follows its envelope. It arms
 * on a clear negative dip, then on the next upward crossing measures the distance since the last
 * crossing to a fraction of a sample.
 */
#include "rig/PitchTracker.h"

#include "rig/DspHelpers.h"

#include <cmath>

namespace zephrane
{
namespace
{
constexpr double kAssumedHz = 55.0;      // until the first accepted crossing
constexpr double kHighestHz = 900.0;
constexpr double kLowestHz = 22.0;
constexpr float kArmFraction = 0.25f;    // negative excursion needed to arm, relative to the envelope
constexpr float kSilenceFloor = 0.0001f;
} // namespace

void PitchTracker::prepare (double sampleRate)
{
    rate = sampleRate;
    makeLowPass (lowPass1, rate, 260.0, 0.7);
    makeLowPass (lowPass2, rate, 260.0, 0.7);
    makeHighPass (highPass, rate, 25.0, 0.7);
    attackCoeff = (float) onePoleCoefficient (0.002, rate);
    releaseCoeff = (float) onePoleCoefficient (0.06, rate);
    reset();
}

void PitchTracker::reset()
{
    lowPass1.clear();
    lowPass2.clear();
    highPass.clear();
    envelope = 0.0f;
    armed = false;
    newPeriod = false;
    previous = 0.0;
    sinceCrossing = 0.0;
    // Until a crossing is accepted, the period reads as 55 Hz at the current rate.
    period = rate / kAssumedHz;
}

double PitchTracker::processSample (double x)
{
    const double y = highPass.step (lowPass2.step (lowPass1.step (x)));

    const float level = (float) std::abs (y);
    envelope += (level - envelope) * (level > envelope ? attackCoeff : releaseCoeff);

    newPeriod = false;
    const double counted = sinceCrossing;
    sinceCrossing = counted + 1.0;

    if (y < -kArmFraction * envelope)
        armed = true;

    if (armed && previous < 0.0 && y >= 0.0 && envelope > kSilenceFloor)
    {
        armed = false;
        // With previous at -0.3 and y at 0.1, the crossing lies 0.3 / 0.4 = 0.75 of the way into
        // the interval.
        const double fraction = previous / (previous - y); // where in this sample interval it crossed
        sinceCrossing = 1.0 - fraction;
        const double candidate = counted + fraction;

        // At 48 kHz only candidates between about 53.3 and 2181.8 samples are accepted. A rejected
        // crossing still restarts the count.
        if (candidate > rate / kHighestHz && candidate < rate / kLowestHz)
        {
            period = candidate;
            newPeriod = true;
        }
    }

    previous = y;
    return y;
}
} // namespace zephrane
