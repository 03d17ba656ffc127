#include "core/ZephraneProcessor.h"

#include "core/FiniteAudio.h"

#include <cmath>

// Host set-up and the audio path.

namespace
{
constexpr int dryLineSize = 8192;             // power of two: indexed by masking
constexpr int maxDryLatency = 8000;           // samples
constexpr float gainSmoothingSeconds = 0.015f;
constexpr float muteRampSeconds = 0.02f;
constexpr float bypassRampSeconds = 0.015f;
constexpr float outputGainOffsetDb = 1.6f;    // the output stage sits this far above the "Output" value
constexpr float presetRampOutSeconds = 0.005f;
constexpr float presetRampInSeconds = 0.01f;
constexpr float presetSettleSeconds = 0.025f; // silence after a preset, while its glides settle

float dbToGain (float dB) noexcept
{
    return dB <= -100.0f ? 0.0f : (float) std::pow (10.0, dB / 20.0);
}

float rawValue (juce::AudioProcessorValueTreeState& apvts, const juce::String& id) noexcept
{
    return apvts.getRawParameterValue (id)->load (std::memory_order_relaxed);
}

int qualityIndex (juce::AudioProcessorValueTreeState& apvts) noexcept
{
    return juce::jlimit (0, 2, (int) rawValue (apvts, ParamIDs::quality));
}

int roundHalfEven (double value) noexcept
{
    return (int) std::nearbyint (value);
}

float moveToward (float value, float target, float step) noexcept
{
    return value < target ? juce::jmin (value + step, target) : juce::jmax (value - step, target);
}
} // namespace

bool ZephraneProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.inputBuses.size() != 1 || layouts.outputBuses.size() != 1)
        return false;

    const auto monoOrStereo = [] (const juce::AudioChannelSet& set)
    { return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo(); };

    return monoOrStereo (layouts.getMainInputChannelSet()) && monoOrStereo (layouts.getMainOutputChannelSet());
}

void ZephraneProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    sampleRate = newSampleRate;
    maxBlockSize = juce::jmax (1, maximumExpectedSamplesPerBlock);

    workBuffer.setSize (2, maxBlockSize);
    context.quality = qualityIndex (apvts);
    {
        // The timer may be handing the cabinet a response on the message thread; its
        // convolution must not be prepared at the same time.
        const juce::ScopedLock lock (irLock);
        engine.prepare (sampleRate, maxBlockSize);
    }

    for (auto& line : dryDelay)
        line.assign ((size_t) dryLineSize, 0.0f);
    dryWriteIndex = 0;
    dryBuffer.setSize (2, maxBlockSize);

    bypassMix = rawValue (apvts, ParamIDs::bypass) > 0.5f ? 1.0f : 0.0f;
    muteGain = tunerOpen.load() ? 0.0f : 1.0f;
    smoothedInputGain = dbToGain (rawValue (apvts, ParamIDs::inGain));
    smoothedOutputGain = dbToGain (rawValue (apvts, ParamIDs::outGain) + outputGainOffsetDb);
    presetGain = 1.0f;
    presetSettleCountdown = 0;
    presetSilent = false;
    lastAudioMs = 0.0;
    preparedBlockMs = sampleRate > 0.0 ? 1000.0 * maxBlockSize / sampleRate : 0.0;

    tunerFeed.prepare (sampleRate);
    waveFeed.prepare (sampleRate);

    {
        const juce::ScopedLock lock (irLock);
        activeIrIndex = -1;
    }
    updateCabinetIr();

    capture.setSampleRate (sampleRate);

    dryLatency = roundHalfEven (engine.updateLatency (context));
    engineLatency.store (dryLatency);
    reportLatency();
}

void ZephraneProcessor::reportLatency()
{
    const juce::ScopedLock lock (latencyLock);
    const int latency = engineLatency.load();
    setLatencySamples (latency); // the host hears of it only when it changed
    reportedLatency.store (latency);
}

void ZephraneProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    if (n == 0)
        return;

    // A clock read: no lock, no wait. A preset step asks whether audio runs.
    lastAudioMs.store (juce::Time::getMillisecondCounterHiRes(), std::memory_order_release);
    context.quality = qualityIndex (apvts);

    if (auto* playHead = getPlayHead())
        if (const auto position = playHead->getPosition())
            if (const auto bpm = position->getBpm())
                context.bpm = *bpm < 20.0 ? 20.0 : juce::jmin (400.0, *bpm);

    for (int start = 0; start < n; start += maxBlockSize)
        processChunk (buffer, start, juce::jmin (n - start, maxBlockSize));
}

void ZephraneProcessor::processChunk (juce::AudioBuffer<float>& buffer, int start, int count)
{
    // The bus layout decides the channel counts; a host buffer with fewer channels than
    // that is read as silence and written only where it has channels.
    const int bufferChannels = buffer.getNumChannels();
    const int ins = juce::jmin (getTotalNumInputChannels(), bufferChannels);
    const int outs = juce::jmin (getTotalNumOutputChannels(), bufferChannels);
    const auto sr = (float) sampleRate;

    const int lat = juce::jlimit (0, maxDryLatency, dryLatency);

    // The input is read once, here: into the dry lines, which delay it by the reported latency
    // for the bypass crossfade, and into the work channels (left, and right until the rig
    // writes it; a mono input fills both). A sample that is not a finite number enters as
    // silence, so that nothing after this, from the dry lines to the meters, ever holds one.
    float* left = workBuffer.getWritePointer (0);
    float* right = workBuffer.getWritePointer (1);
    for (int line = 0; line < 2; ++line)
    {
        const float* input = ins > 0 ? buffer.getReadPointer (juce::jmin (ins - 1, line), start) : nullptr;
        float* clean = line == 0 ? left : right;
        auto& ring = dryDelay[line];
        float* dry = dryBuffer.getWritePointer (line);
        for (int i = 0; i < count; ++i)
        {
            const float x = input != nullptr ? zephrane::finiteOrZero (input[i]) : 0.0f;
            clean[i] = x;
            ring[(size_t) ((dryWriteIndex + i) & (dryLineSize - 1))] = x;
            dry[i] = ring[(size_t) ((dryWriteIndex + i - lat) & (dryLineSize - 1))];
        }
    }
    dryWriteIndex = (dryWriteIndex + count) & (dryLineSize - 1);

    const float smoothing = 1.0f - std::exp (-1.0f / (gainSmoothingSeconds * sr));

    if (ins >= 2)
        for (int i = 0; i < count; ++i)
            left[i] = (left[i] + right[i]) * 0.5f;

    const float inputTarget = dbToGain (rawValue (apvts, ParamIDs::inGain));
    float inPeak = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        smoothedInputGain += (inputTarget - smoothedInputGain) * smoothing;
        // Finite inputs near the top of the float range overflow in the sum or the gain.
        const float x = zephrane::finiteOrZero (left[i] * smoothedInputGain);
        left[i] = x;
        inPeak = juce::jmax (inPeak, std::abs (x));
        tunerFeed.push (x);
    }
    raisePeak (inputPeak, inPeak);

    engine.process (left, right, count, context);

    // The dry lines follow a latency change from the next chunk on; the host hears of it
    // from the message thread.
    dryLatency = roundHalfEven (engine.latency);
    engineLatency.store (dryLatency, std::memory_order_relaxed);

    for (int i = 0; i < count; ++i)
        waveFeed.push (left[i]);

    const float gainTarget = dbToGain (rawValue (apvts, ParamIDs::outGain) + outputGainOffsetDb);
    const float bypassTarget = rawValue (apvts, ParamIDs::bypass) > 0.5f ? 1.0f : 0.0f;
    const float muteTarget = tunerOpen.load (std::memory_order_relaxed) ? 0.0f : 1.0f;
    const float muteStep = 1.0f / (muteRampSeconds * sr);
    const float bypassStep = 1.0f / (bypassRampSeconds * sr);

    // A preset being applied: ramp the rig out, hold silence until it is applied and settled
    // (the layout swapped, the glides done), then ramp back in.
    const bool presetRequested = presetFadeOut.load (std::memory_order_acquire);
    const bool layoutSwapping = engine.hasPending;
    const float presetStepOut = 1.0f / (presetRampOutSeconds * sr);
    const float presetStepIn = 1.0f / (presetRampInSeconds * sr);
    const int presetSettleSamples = (int) (presetSettleSeconds * sr);

    for (int ch = 2; ch < outs; ++ch)
        buffer.clear (ch, start, count);

    const float* dry0 = dryBuffer.getReadPointer (0);
    const float* dry1 = dryBuffer.getReadPointer (1);
    float* out0 = outs >= 1 ? buffer.getWritePointer (0, start) : nullptr;
    float* out1 = outs >= 2 ? buffer.getWritePointer (1, start) : nullptr;
    float outPeak = 0.0f;

    for (int i = 0; i < count; ++i)
    {
        if (presetRequested)
        {
            presetGain = juce::jmax (0.0f, presetGain - presetStepOut);
            presetSettleCountdown = presetSettleSamples;
        }
        else if (presetGain < 1.0f)
        {
            if (presetSettleCountdown > 0 || layoutSwapping)
                presetSettleCountdown = juce::jmax (0, presetSettleCountdown - 1);
            else
                presetGain = juce::jmin (1.0f, presetGain + presetStepIn);
        }

        smoothedOutputGain += (gainTarget - smoothedOutputGain) * smoothing;
        if (presetGain <= 0.0f)
            smoothedOutputGain = gainTarget; // a preset's own output level arrives unheard
        muteGain = moveToward (muteGain, muteTarget, muteStep);
        bypassMix = moveToward (bypassMix, bypassTarget, bypassStep);
        // The preset ramp eases in and out (smoothstep), so that neither end has a kink.
        const float presetWeight = presetGain * presetGain * (3.0f - 2.0f * presetGain);
        const float g = smoothedOutputGain * presetWeight, b = bypassMix, m = muteGain;

        // Weighted as dry x b + wet x (1 - b), so that full bypass gives the dry input
        // bit for bit (the difference form leaves a rounding trace of the wet signal).
        if (out1 != nullptr)
        {
            const float wet0 = g * left[i], wet1 = g * right[i];
            out0[i] = (dry0[i] * b + wet0 * (1.0f - b)) * m;
            out1[i] = (dry1[i] * b + wet1 * (1.0f - b)) * m;
            outPeak = juce::jmax (outPeak, std::abs (out0[i]), std::abs (out1[i]));
        }
        else if (out0 != nullptr)
        {
            const float w = (g * right[i] + g * left[i]) * 0.5f;
            out0[i] = (dry0[i] * b + w * (1.0f - b)) * m;
            outPeak = juce::jmax (outPeak, std::abs (out0[i]));
        }
    }
    raisePeak (outputPeak, outPeak);
    presetSilent.store (presetRequested && presetGain <= 0.0f, std::memory_order_release);
}
