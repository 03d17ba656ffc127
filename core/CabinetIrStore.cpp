#include "capture/OutsideText.h"
#include "core/FiniteAudio.h"
#include "core/ZephraneProcessor.h"

#include "rig/CabBlock.h"
#include "rig/CabinetIrs.h"

#include <cmath>

// The cabinet's impulse responses: the five built-in ones and the user's file. Nothing here runs
// on the audio thread; the cabinet's lock-free hand-over carries a response there, and the
// responses it has finished with are freed here.

namespace
{
constexpr int customIrChoice = 5;
constexpr int numCabChoices = 6;

// Rates outside this range are not audio files a cabinet could have been captured into; they only
// come from damaged or hostile headers, and the one-second limit below is taken from the rate.
constexpr double minIrSampleRate = 8000.0;
constexpr double maxIrSampleRate = 768000.0;

// Files with more channels than this are refused: the reader walks every channel of a frame even
// when only two are asked for, and very wide frames stall it.
constexpr unsigned int maxIrChannels = 64;
} // namespace

bool ZephraneProcessor::hasCustomIr() const
{
    const juce::ScopedLock lock (irLock);
    return customIr.getNumSamples() > 0;
}

juce::String ZephraneProcessor::getCustomIrName() const
{
    const juce::ScopedLock lock (irLock);
    return customIrName;
}

ZephraneProcessor::CabinetIrCopy ZephraneProcessor::copyCurrentIr() const
{
    const juce::ScopedLock lock (irLock);
    CabinetIrCopy copy;

    if (activeIrIndex == customIrChoice && customIr.getNumSamples() > 0)
    {
        const float* samples = customIr.getReadPointer (0);
        copy.samples.assign (samples, samples + customIr.getNumSamples());
        copy.sampleRate = customIrRate;
        copy.choice = customIrChoice;
        copy.version = customIrVersion;
        return copy;
    }

    copy.choice = juce::jlimit (0, 4, activeIrIndex);
    copy.samples = builtinIrs[copy.choice];
    copy.sampleRate = zephrane::cabImpulseResponseRate;
    return copy;
}

std::vector<float> ZephraneProcessor::copyCurrentIr (double& irSampleRate) const
{
    auto copy = copyCurrentIr();
    irSampleRate = copy.sampleRate;
    return std::move (copy.samples);
}

bool ZephraneProcessor::loadCustomIr (const juce::File& file)
{
    std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (file));
    if (reader == nullptr)
        return false;

    // The header decides nothing unchecked: at most one second and two channels are read.
    const double fileRate = reader->sampleRate;
    if (! std::isfinite (fileRate) || fileRate < minIrSampleRate || fileRate > maxIrSampleRate)
        return false;
    if (reader->numChannels < 1 || reader->numChannels > maxIrChannels || reader->lengthInSamples <= 0)
        return false;

    const int count = (int) juce::jmin (reader->lengthInSamples, (juce::int64) fileRate);
    const int channelsRead = juce::jmin (2, (int) reader->numChannels);
    if (count < 1)
        return false;

    juce::AudioBuffer<float> fileSamples (channelsRead, count);
    if (! reader->read (fileSamples.getArrayOfWritePointers(), channelsRead, 0, count))
        return false;

    juce::AudioBuffer<float> response (1, count);
    response.copyFrom (0, 0, fileSamples, 0, 0, count);
    if (channelsRead == 2)
    {
        response.addFrom (0, 0, fileSamples, 1, 0, count);
        response.applyGain (0.5f);
    }

    zephrane::normaliseImpulseResponse (response.getWritePointer (0), count, fileRate);

    // A sample that is not a finite number would reach every output sample through the
    // convolution: such a file is refused like an unreadable one. Checked once normalised,
    // where one spreads to every sample and where huge finite ones may have overflowed.
    if (! zephrane::allFinite (response.getReadPointer (0), count))
        return false;

    // The file is read outside the lock. The response, its "irPath" and the cabinet's
    // parameters change together: a restore or a save on another thread sees all of them or none.
    {
        const juce::ScopedLock stateGuard (stateLock);

        {
            const juce::ScopedLock lock (irLock);
            customIr = std::move (response);
            customIrRate = fileRate;
            customIrName = vorn::displayFileName (file.getFullPathName()); // whatever bytes the name holds
            ++customIrVersion;
        }

        setStateProperty ("irPath", file.getFullPathName());

        if (auto* model = apvts.getParameter (ParamIDs::cabModel))
            model->setValueNotifyingHost (model->convertTo0to1 ((float) customIrChoice));
        if (auto* on = apvts.getParameter (ParamIDs::cabOn))
            on->setValueNotifyingHost (1.0f);
    }

    // As after a restore, the cabinet is handed the response once the state lock is left: it
    // prepares the convolution here, and takes the choice current at that moment under its own lock.
    updateCabinetIr();
    return true;
}

void ZephraneProcessor::forgetCustomIr()
{
    const juce::ScopedLock lock (irLock);
    if (customIr.getNumSamples() == 0)
        return;

    customIr.setSize (0, 0);
    customIrName = {};
    ++customIrVersion; // the cabinet block no longer holds the current one
}

void ZephraneProcessor::updateCabinetIr()
{
    auto& cab = engine.block<zephrane::CabBlock> (BlockTypes::cab);
    cab.releaseRetiredResponses();

    // The choice is read and the response handed to the cabinet in one hold of the lock, although
    // the hand-over builds the convolution's kernel here. The timer, a restore and prepareToPlay
    // may update at once, and a hand-over made after the lock was left could reach the cabinet
    // after that of a later decision: the cabinet would keep a response other than the one
    // `activeIrIndex` names, and no later update would put it right. Only the editor's copies
    // of the response wait for the build, and the convolution builds one kernel at a time anyway.
    const juce::ScopedLock lock (irLock);

    const int choice = juce::jlimit (0, numCabChoices - 1, (int) apvts.getRawParameterValue (ParamIDs::cabModel)->load());
    const bool useCustom = choice == customIrChoice && customIr.getNumSamples() > 0;
    // "Custom IR" without a user response falls back to the first cabinet.
    const int target = useCustom ? customIrChoice : (choice == customIrChoice ? 0 : choice);

    if (target == activeIrIndex && (! useCustom || activeCustomIrVersion == customIrVersion))
        return;

    juce::AudioBuffer<float> response;
    double responseRate = zephrane::cabImpulseResponseRate;

    if (useCustom)
    {
        response.makeCopyOf (customIr);
        responseRate = customIrRate;
        activeCustomIrVersion = customIrVersion;
    }
    else
    {
        const auto& builtin = builtinIrs[target];
        response.setSize (1, (int) builtin.size());
        response.copyFrom (0, 0, builtin.data(), (int) builtin.size());
    }

    activeIrIndex = target;

    // The cabinet makes the response ready here, on this thread, and its next audio call takes it.
    cab.loadImpulseResponse (std::move (response), responseRate);
}
