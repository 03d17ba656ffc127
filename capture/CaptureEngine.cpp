/*
 * Runs captures on the audio thread through two instances, one heard and one spare. Each piece
 * hands a faded-out capture back through `retired`, takes a waiting one from `pending` into the
 * spare and starts a crossfade, then runs the heard instance, and the fading one, over the same
 * input. An instance without a model passes delayed input from the shared history ring. One with a
 * model ramps its gains, runs the model directly or through a sinc resampler, and delays its
 * output to the reported latency. prepare must run before process.
 */
#include "capture/CaptureEngine.h"

#include "capture/Resampler.h"
#include "capture/SharedSettings.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kRunFrames = 512;     // every model was reset for runs of this many frames
constexpr int kRingHeadroom = 1024; // samples of delay the history and compensation rings hold beyond a block

// Marks an unload in the pending pointer; never dereferenced.
Capture* unloadMarker()
{
    // The address of a private static byte can never equal a capture from the heap, so pending can
    // tell an unload apart from null, which means nothing is waiting.
    alignas (Capture) static unsigned char marker;
    return reinterpret_cast<Capture*> (&marker);
}

bool isCapture (Capture* p)
{
    return p != nullptr && p != unloadMarker();
}

float dbToGain (float db)
{
    // Anything at or below -100 dB is exact silence; -6 dB gives 10^-0.3, about 0.501.
    return db > -100.0f ? std::pow (10.0f, db * 0.05f) : 0.0f;
}
} // namespace

void CaptureEngine::Instance::clear()
{
    std::fill (inRing.begin(), inRing.end(), 0.0);
    std::fill (outRing.begin(), outRing.end(), 0.0);
    std::fill (compRing.begin(), compRing.end(), 0.0f);
    inWritten = modelCount = outCount = compWritten = 0;
    gainsSet = false;
}

CaptureEngine::CaptureEngine() : sincTable (getSincTable())
{
    instances[0] = std::make_unique<Instance>();
    instances[1] = std::make_unique<Instance>();
}

CaptureEngine::~CaptureEngine()
{
    for (auto& instance : instances)
        deleteCapture (std::exchange (instance->capture, nullptr));

    if (auto* p = pending.exchange (nullptr); isCapture (p))
        deleteCapture (p);
    deleteCapture (retired.exchange (nullptr));
}

bool CaptureEngine::isHostRate (double rate) const
{
    return std::abs (rate - hostRate) <= 1.0;
}

int CaptureEngine::maxLatency (double rate)
{
    // The lowest capture rate has the lowest cutoff and so the longest kernels.
    return (int) std::ceil (20.0 * rate / resamplerCutoff (rate, kMinCaptureSampleRate)) + 2;
}

// Each instance gets the extra delay that brings its own delay up to the engine's: for an engine
// latency of 40, an instance with 25 gets 15 and one with 60 gets 0.
void CaptureEngine::setLatency (int samples)
{
    latency.exchange (samples);
    for (auto& instance : instances)
        instance->compensation = std::max (0, samples - instance->latency);
}

void CaptureEngine::prepare (double sampleRate, int maxBlockSize)
{
    hostRate = sampleRate;
    maxBlock = std::max (1, maxBlockSize);

    const int delayRoom = std::max (kRingHeadroom, maxLatency (sampleRate) + 1);
    for (auto& instance : instances)
    {
        // Ring sizes are powers of two so `index & mask` wraps. A block of 512 gives an input ring
        // of 4*512+4096 = 6144, rounded to 8192 with mask 8191.
        instance->inRing.assign ((size_t) nextPowerOfTwo (4 * maxBlock + 4096), 0.0);
        instance->inMask = (int) instance->inRing.size() - 1;
        instance->outRing.assign ((size_t) nextPowerOfTwo (16 * (maxBlock + kRunFrames)), 0.0);
        instance->outMask = (int) instance->outRing.size() - 1;
        instance->runIn.assign (kRunFrames, 0.0);
        instance->runOut.assign (kRunFrames, 0.0);
        instance->compRing.assign ((size_t) nextPowerOfTwo (maxBlock + delayRoom), 0.0f);
        instance->compMask = (int) instance->compRing.size() - 1;
    }

    scratch.assign ((size_t) maxBlock, 0.0f);
    activeOut.assign ((size_t) maxBlock, 0.0f);
    previousOut.assign ((size_t) maxBlock, 0.0f);
    history.assign ((size_t) nextPowerOfTwo (maxBlock + delayRoom), 0.0f);
    historyMask = (int) history.size() - 1;

    crossfadeStep = 1.0f / (float) (hostRate * kCrossfadeSeconds);

    // A capture's resampling depends on the host rate it was built for, so one built for another
    // rate is deleted rather than run. The rest are configured again for the new rate.
    for (auto& instance : instances)
        if (instance->capture != nullptr && ! isHostRate (instance->capture->hostRate))
            deleteCapture (std::exchange (instance->capture, nullptr));

    for (auto& instance : instances)
        configureInstance (*instance, instance->capture);
    setLatency (instances[active]->latency);

    reset();
}

void CaptureEngine::reset()
{
    for (auto& instance : instances)
        instance->clear();
    std::fill (history.begin(), history.end(), 0.0f);
    historyWritten = 0;
    crossfadePos = 1.0f;
}

void CaptureEngine::configureInstance (Instance& instance, Capture* capture)
{
    instance.capture = capture;
    instance.clear();
    instance.resample = false;
    instance.latency = 0;

    if (capture == nullptr || capture->model == nullptr)
    {
        // Without a model the instance passes input through, delayed by the whole engine latency
        // so that it lines up with a capture it fades against.
        instance.compensation = std::max (0, (int) latency.load());
        return;
    }

    if (capture->resample)
    {
        // For host 44100 and model 48000 the ratio is about 1.088. inScale turns a distance in
        // host samples into kernel units, so the kernel spans kSincZeroCrossings/inScale host
        // samples on each side of a point; outScale does the same in model samples.
        const double fh = hostRate, fm = capture->processingRate;
        instance.resample = true;
        instance.ratio = fm / fh;
        const double bandwidth = 2.0 * resamplerCutoff (fm, fh);
        instance.inScale = bandwidth / fh;
        instance.outScale = bandwidth / fm;
        instance.inHalfWidth = kSincZeroCrossings / instance.inScale;
        instance.outHalfWidth = kSincZeroCrossings / instance.outScale;
        instance.latency = resamplerLatency (fh, fm);
    }

    instance.compensation = std::max (0, latency.load() - instance.latency);
}

void CaptureEngine::setPendingCapture (std::unique_ptr<Capture> capture)
{
    // A null capture is sent as the unload marker, because null in pending means nothing is
    // waiting. The exchange lets the newest hand-over replace any earlier one.
    auto* incoming = capture != nullptr ? capture.release() : unloadMarker();
    if (auto* old = pending.exchange (incoming); isCapture (old))
        deleteCapture (old); // never taken by the audio thread
}

void CaptureEngine::freeRetiredCapture()
{
    deleteCapture (retired.exchange (nullptr));
}

void CaptureEngine::process (float* samples, int numSamples, float inputGainDb, std::optional<float> normaliseTargetDb)
{
    for (int start = 0; start < numSamples; start += maxBlock)
        processPiece (samples + start, std::min (maxBlock, numSamples - start), inputGainDb, normaliseTargetDb);
}

void CaptureEngine::processPiece (float* samples, int n, float inputGainDb, std::optional<float> normaliseTargetDb)
{
    auto& spare = *instances[1 - active];

    // Hand-back: the capture that was faded out goes to the message thread for deletion.
    if (crossfadePos >= 1.0f && spare.capture != nullptr && retired.load() == nullptr)
        retired.exchange (std::exchange (spare.capture, nullptr));

    // Take-over: only between crossfades, and only once the spare is free.
    if (crossfadePos >= 1.0f && spare.capture == nullptr)
    {
        if (auto* handed = pending.exchange (nullptr); handed != nullptr)
        {
            // The unload marker becomes a null capture, so the spare is configured empty and the
            // fade goes to pass-through.
            auto* capture = isCapture (handed) ? handed : nullptr;
            if (capture != nullptr && ! isHostRate (capture->hostRate))
            {
                spare.capture = capture; // built for another rate: never run, retired next piece
            }
            else
            {
                // Both are heard during the fade, so both are delayed to the longer delay.
                configureInstance (spare, capture);
                setLatency (std::max (spare.latency, instances[active]->latency));
                crossfadePos = 0.0f;
                active = 1 - active;
            }
        }
    }

    // After a crossfade (or a reset that ended one) the output settles at the delay of
    // the capture being heard.
    if (crossfadePos >= 1.0f && latency.load() != instances[active]->latency)
        setLatency (instances[active]->latency);

    // The input is kept in history before anything is overwritten, because an instance without a
    // model reads its delayed input from there. Both instances read the same copy in scratch.
    for (int i = 0; i < n; ++i)
        history[(size_t) ((historyWritten + i) & historyMask)] = samples[i];
    std::copy (samples, samples + n, scratch.begin());

    runInstance (*instances[active], scratch.data(), activeOut.data(), n, inputGainDb, normaliseTargetDb);

    if (crossfadePos < 1.0f)
    {
        runInstance (*instances[1 - active], scratch.data(), previousOut.data(), n, inputGainDb, normaliseTargetDb);
        for (int i = 0; i < n; ++i)
        {
            // crossfadePos may pass 1 before the last sample of the piece, so each weight is
            // clamped. At 0.25 the output is 0.75 of the old capture plus 0.25 of the new.
            const float c = std::min (crossfadePos, 1.0f);
            samples[i] = (1.0f - c) * previousOut[(size_t) i] + c * activeOut[(size_t) i];
            crossfadePos += crossfadeStep;
        }
        crossfadePos = std::min (crossfadePos, 1.0f);
    }
    else
    {
        std::copy (activeOut.begin(), activeOut.begin() + n, samples);
    }

    // Advanced only after the piece, so the pass-through read for sample j uses historyWritten +
    // j, matching where that sample was written.
    historyWritten += n;
}

void CaptureEngine::runInstance (Instance& instance, const float* in, float* out, int n, float inputGainDb,
                                 std::optional<float> normaliseTargetDb)
{
    auto* capture = instance.capture;
    if (capture == nullptr || capture->model == nullptr)
    {
        const int delay = instance.compensation;
        for (int j = 0; j < n; ++j)
            out[j] = history[(size_t) ((historyWritten + j - delay) & historyMask)];
        return;
    }

    // The input level combines the user's gain with a calibration offset from the published
    // interface settings and the capture's recorded level.
    const float inputDb = inputGainDb
                          + calibrationOffsetDb (publishedCalibrateInput.load(), publishedInterfaceDbu.load(), capture->inputLevelDbu);
    const float inGain = dbToGain (inputDb);

    float outGain = 1.0f;
    if (normaliseTargetDb.has_value())
    {
        // With a target of -18 dB and a loudness of -24 dB the gain is +6 dB. The difference is
        // clamped to ±40 dB, and a NaN difference becomes 0 dB.
        float d = *normaliseTargetDb - (float) capture->loudness;
        if (std::isnan (d))
            d = 0.0f;
        outGain = dbToGain (std::clamp (d, -kMaxNormaliseGainDb, kMaxNormaliseGainDb));
    }

    if (! instance.gainsSet)
    {
        instance.lastInputGain = inGain;
        instance.lastOutputGain = outGain;
        instance.gainsSet = true;
    }

    // Gains ramp linearly over the piece from the last values to the new ones, so a change of gain
    // makes no step in the signal. For example, 0.5 to 1.0 over 100 samples steps by 0.005.
    const float inStep = (inGain - instance.lastInputGain) / (float) n;
    const float outStep = (outGain - instance.lastOutputGain) / (float) n;

    if (instance.resample)
    {
        resampleThroughModel (instance, in, out, n, instance.lastInputGain, inStep);
    }
    else
    {
        float gain = instance.lastInputGain;
        double* runIn = instance.runIn.data();
        double* runOut = instance.runOut.data();
        for (int start = 0; start < n; start += kRunFrames)
        {
            const int count = std::min (kRunFrames, n - start);
            for (int k = 0; k < count; ++k)
            {
                runIn[k] = (double) (gain * in[start + k]);
                gain += inStep;
            }
            capture->model->Process (&runIn, &runOut, count);
            for (int k = 0; k < count; ++k)
                out[start + k] = (float) runOut[k];
        }
    }

    float v = instance.lastOutputGain;
    for (int j = 0; j < n; ++j)
    {
        // Always written, so that a longer compensation from a take-over reads real output.
        instance.compRing[(size_t) (instance.compWritten & instance.compMask)] = out[j];
        const float w = instance.compRing[(size_t) ((instance.compWritten - instance.compensation) & instance.compMask)];
        ++instance.compWritten;
        // Checked after the gain: a huge but finite model output must not turn into Inf.
        const float y = w * v;
        out[j] = std::isfinite (y) ? y : 0.0f;
        v += outStep;
    }

    instance.lastInputGain = inGain;
    instance.lastOutputGain = outGain;
}

// Model sample m sits at host position m * r, with r = fh/fm. With host 44100 and model 48000, r
// is about 0.919, so sample 100 sits at 91.875. Input, with gain applied, is kept in inRing by its
// running host index.
void CaptureEngine::resampleThroughModel (Instance& instance, const float* in, float* out, int n, float gain, float gainStep)
{
    auto& inRing = instance.inRing;
    auto& outRing = instance.outRing;

    for (int j = 0; j < n; ++j)
    {
        inRing[(size_t) ((instance.inWritten + j) & instance.inMask)] = (double) (gain * in[j]);
        gain += gainStep;
    }
    instance.inWritten += n;

    // Host rate to model rate, one model run of at most 512 samples at a time.
    const double r = 1.0 / instance.ratio;
    double* runIn = instance.runIn.data();
    double* runOut = instance.runOut.data();
    for (;;)
    {
        // A model sample is made only once the input under the right edge of its kernel has
        // arrived. Checking here first keeps the model from being run with zero frames.
        if (std::floor (instance.inHalfWidth + (double) instance.modelCount * r) >= (double) instance.inWritten)
            break;

        int count = 0;
        while (count < kRunFrames)
        {
            const double d = (double) instance.modelCount * r;
            if (std::floor (instance.inHalfWidth + d) >= (double) instance.inWritten)
                break;

            const auto kFirst = std::max<std::int64_t> (0, (std::int64_t) std::ceil (d - instance.inHalfWidth));
            const auto kLast = (std::int64_t) std::floor (d + instance.inHalfWidth);
            double sum = 0.0;
            for (auto k = kFirst; k <= kLast; ++k)
                sum += lookupSincTable (sincTable, (d - (double) k) * instance.inScale) * inRing[(size_t) (k & instance.inMask)];

            // Scaling the sum by inScale, as with the kernel's argument, keeps the narrowed filter
            // at unity gain.
            runIn[count++] = sum * instance.inScale;
            ++instance.modelCount;
        }

        instance.capture->model->Process (&runIn, &runOut, count);
        for (int j = 0; j < count; ++j)
            outRing[(size_t) ((instance.modelCount - count + j) & instance.outMask)] = runOut[j];

        if (count < kRunFrames)
            break;
    }

    // Model rate back to the host rate.
    for (int j = 0; j < n; ++j)
    {
        // Host output sample p is taken from model position p * ratio, shifted back by the
        // instance latency so that the model output it needs has been made. Until then, and while
        // p is still negative at the start, zero is written.
        const auto p = instance.outCount - instance.latency;
        float value = 0.0f;
        if (p >= 0)
        {
            const double c = (double) p * instance.ratio;
            if (std::floor (instance.outHalfWidth + c) < (double) instance.modelCount)
            {
                const auto kFirst = std::max<std::int64_t> (0, (std::int64_t) std::ceil (c - instance.outHalfWidth));
                const auto kLast = (std::int64_t) std::floor (c + instance.outHalfWidth);
                double sum = 0.0;
                for (auto k = kFirst; k <= kLast; ++k)
                    sum += lookupSincTable (sincTable, (c - (double) k) * instance.outScale) * outRing[(size_t) (k & instance.outMask)];
                value = (float) (sum * instance.outScale);
            }
        }
        out[j] = value;
        ++instance.outCount;
    }
}
