/*
 * Implements a noise gate at the host rate. A peak envelope follower with fast attack and slower
 * release drives an open/closed state with hysteresis and a hold. The gain glides toward 1 or 0 at
 * separate opening and closing rates. prepare derives the rate-dependent coefficients and hold
 * length, update uses that rate to read the threshold and release controls, and process applies
 * the gain in place and publishes whether the gate opened.
 */
#include "rig/GateBlock.h"

#include "core/Parameters.h"
#include "rig/DspHelpers.h"

#include <algorithm>
#include <cmath>

namespace zephrane
{
namespace
{
constexpr double kDetectorAttackSeconds = 0.0005;
constexpr double kDetectorReleaseSeconds = 0.03;
constexpr double kOpeningSeconds = 0.0008;
constexpr double kHoldSeconds = 0.05;
constexpr float kHysteresisDb = 6.0f;

float thresholdGain (float db)
{
    // At -100 dB or below the gain is 0, so any nonzero envelope opens the gate, and the close
    // threshold is then never undercut.
    return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f);
}
} // namespace

GateBlock::GateBlock (juce::AudioProcessorValueTreeState& parameters)
    : threshDb (parameters.getRawParameterValue (ParamIDs::gateThresh)),
      releaseMs (parameters.getRawParameterValue (ParamIDs::gateRelease))
{
}

void GateBlock::prepare (double sampleRate, int)
{
    rate = sampleRate;
    detectorAttack = (float) onePoleCoefficient (kDetectorAttackSeconds, rate);
    detectorRelease = (float) onePoleCoefficient (kDetectorReleaseSeconds, rate);
    openingCoeff = (float) onePoleCoefficient (kOpeningSeconds, rate);
    // At 48 kHz the hold is 2400 samples.
    holdLength = (std::int32_t) (kHoldSeconds * rate);
    reset();
}

void GateBlock::reset()
{
    envelope = 0.0f;
    gain = 0.0f;
    holdCounter = 0;
    isOpen = false;
}

void GateBlock::update (const BlockContext&)
{
    const float thresh = threshDb->load();
    openThreshold = thresholdGain (thresh);
    // A threshold of -40 dB opens above 0.01 and closes below about 0.005 (-46 dB).
    closeThreshold = thresholdGain (thresh - kHysteresisDb);

    // The gain falls by 40 dB (ln 100 = 4.6 time constants) over the release time.
    const double releaseSeconds = std::max ((double) releaseMs->load(), 1.0) * 0.001;
    // A release of 100 ms gives a time constant of about 21.7 ms.
    closingCoeff = (float) onePoleCoefficient (releaseSeconds / 4.6, rate);
}

void GateBlock::process (float* left, float* right, int numSamples, bool stereo)
{
    bool wasOpen = false;

    for (int i = 0; i < numSamples; ++i)
    {
        float level = std::abs (left[i]);
        if (stereo)
            level = std::max (level, std::abs (right[i]));

        // The envelope follows the louder channel, rising with the 0.5 ms coefficient and falling
        // with the 30 ms one.
        envelope += (level - envelope) * (level > envelope ? detectorAttack : detectorRelease);

        if (envelope > openThreshold)
        {
            isOpen = true;
            holdCounter = holdLength;
        }
        else if (envelope < closeThreshold || holdCounter > 0)
        {
            // Once the envelope drops below the open threshold, the hold counts down even between
            // the thresholds. The gate closes only when the hold has expired and the envelope is
            // below the close threshold.
            if (holdCounter > 0)
                --holdCounter;
            else
                isOpen = false;
        }

        const float target = isOpen ? 1.0f : 0.0f;
        gain += (target - gain) * (target > gain ? openingCoeff : closingCoeff);

        left[i] *= gain;
        if (stereo)
            right[i] *= gain;

        wasOpen = wasOpen || isOpen;
    }

    // A single atomic write per call: true if any sample was open.
    open.exchange (wasOpen);
}

void GateBlock::publishIdleReadings()
{
    open.store (false);
}
} // namespace zephrane
