/*
 * Convolves one or two channels with an impulse response by running its first 64 taps directly and
 * the rest in three overlap-save stages whose partitions are transformed with FFTW. A response is
 * turned into a CabKernel on the loading thread under loaderLock and placed in the `pending` slot;
 * `process` takes it only when no older kernel is still in play, then crossfades from `current` to
 * it, both convolved from the same per-channel input history. A kernel the audio thread is done
 * with is put in the `retired` slot, and the loading side deletes it in `releaseRetired`,
 * `loadImpulseResponse` or `prepare`. Per sample, `processChannel` adds the head's dot product to
 * each stage's precomputed output; when a stage's block fills, `runStage` moves its input spectrum
 * into the history and makes the next block's output.
 */
#include "rig/CabConvolver.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zephrane
{
namespace
{
// A function-local static, so it is built on first use and shared by every RealFft constructor and
// destructor.
std::mutex& plannerLock()
{
    static std::mutex lock;
    return lock;
}

// std::complex<float> is laid out as two floats, real then imaginary, as fftwf_complex is, so the
// bins can be handed over without copying.
fftwf_complex* asFftw (std::complex<float>* bins) noexcept { return reinterpret_cast<fftwf_complex*> (bins); }

// Eight partial sums keep the head's dot product in vector registers without reassociating
// floating point behind the compiler's back.
float dot64 (const float* taps, const float* samples) noexcept
{
    float partial[8] = {};
    for (int k = 0; k < CabConvolver::headLength; k += 8)
        for (int j = 0; j < 8; ++j)
            partial[j] += taps[k + j] * samples[k + j];
    // The fixed pairing order means the same taps and samples always give the same sum.
    return ((partial[0] + partial[4]) + (partial[1] + partial[5])) + ((partial[2] + partial[6]) + (partial[3] + partial[7]));
}

void multiplyAccumulate (std::complex<float>* accumulator, const std::complex<float>* input,
                         const std::complex<float>* partition, int count) noexcept
{
    // Plain loops on the interleaved floats: std::complex products guard NaN through a library call.
    auto* acc = reinterpret_cast<float*> (accumulator);
    const auto* x = reinterpret_cast<const float*> (input);
    const auto* h = reinterpret_cast<const float*> (partition);
    for (int k = 0; k < count; ++k)
    {
        const float xr = x[2 * k], xi = x[2 * k + 1];
        const float hr = h[2 * k], hi = h[2 * k + 1];
        // Real and imaginary parts of (xr + i·xi)(hr + i·hi), added into the accumulator.
        acc[2 * k] += xr * hr - xi * hi;
        acc[2 * k + 1] += xr * hi + xi * hr;
    }
}

int maxResponseLength (double sampleRate) noexcept
{
    // For example, at 48000 Hz this gives ceil(48000) + 1 = 48001 samples.
    return (int) std::ceil (CabConvolver::maxResponseSeconds * sampleRate) + 1;
}
} // namespace

//==============================================================================
RealFft::RealFft (int sizeIn) : size (sizeIn)
{
    // These arrays exist only for planning; later executions pass other arrays, which FFTW accepts
    // only with the same alignment, hence fftwf_malloc storage.
    AlignedFloats samples ((size_t) size);
    AlignedComplex bins ((size_t) size / 2 + 1);
    const std::lock_guard<std::mutex> lock (plannerLock());
    forwardPlan = fftwf_plan_dft_r2c_1d (size, samples.data(), asFftw (bins.data()), FFTW_ESTIMATE);
    inversePlan = fftwf_plan_dft_c2r_1d (size, asFftw (bins.data()), samples.data(), FFTW_ESTIMATE);
}

RealFft::~RealFft()
{
    const std::lock_guard<std::mutex> lock (plannerLock());
    fftwf_destroy_plan (static_cast<fftwf_plan> (forwardPlan));
    fftwf_destroy_plan (static_cast<fftwf_plan> (inversePlan));
}

void RealFft::forward (const float* samples, std::complex<float>* bins) const noexcept
{
    // An out-of-place real forward transform leaves its input alone.
    fftwf_execute_dft_r2c (static_cast<fftwf_plan> (forwardPlan), const_cast<float*> (samples), asFftw (bins));
}

void RealFft::inverse (std::complex<float>* bins, float* samples) const noexcept
{
    fftwf_execute_dft_c2r (static_cast<fftwf_plan> (inversePlan), asFftw (bins), samples);
}

//==============================================================================
template <typename T>
AlignedArray<T>::AlignedArray (size_t countIn) : count (countIn)
{
    // At least one element is allocated, so a zero count still yields storage; the contents are
    // zero-filled before use.
    items = static_cast<T*> (fftwf_malloc (std::max<size_t> (1, count) * sizeof (T)));
    if (items == nullptr)
        throw std::bad_alloc();
    clear();
}

template <typename T>
AlignedArray<T>::~AlignedArray()
{
    fftwf_free (items);
}

template <typename T>
AlignedArray<T>::AlignedArray (AlignedArray&& other) noexcept : items (other.items), count (other.count)
{
    // The source is left with no storage and a zero count.
    other.items = nullptr;
    other.count = 0;
}

template <typename T>
AlignedArray<T>& AlignedArray<T>::operator= (AlignedArray&& other) noexcept
{
    // Swapping hands this array's previous storage to `other`, which frees it when destroyed;
    // `prepare` relies on this when it assigns fresh arrays.
    std::swap (items, other.items);
    std::swap (count, other.count);
    return *this;
}

template <typename T>
void AlignedArray<T>::clear() noexcept
{
    if (items != nullptr)
        std::memset (static_cast<void*> (items), 0, count * sizeof (T));
}

// The template's members are defined in this file, so the two element types used are instantiated
// here.
template class AlignedArray<float>;
template class AlignedArray<std::complex<float>>;

//==============================================================================
CabConvolver::CabConvolver()
{
    // Each transform is twice its stage's block, 128, 1024 and 8192 samples, as overlap-save
    // needs.
    for (int s = 0; s < numStages; ++s)
        ffts[(size_t) s] = std::make_unique<RealFft> (2 * stageBlocks[s]);
}

CabConvolver::~CabConvolver()
{
    // Kernels may sit in either hand-over slot as well as in `current` and `old`; all four are
    // deleted.
    delete pending.exchange (nullptr);
    delete retired.exchange (nullptr);
    delete current;
    delete old;
}

// Stage s holds the taps from stageBlocks[s] up to the next stage's start, and its partition p
// begins at block·(p + 1); for stages 0 and 1 that gives 512/64 − 1 = 7 and 4096/512 − 1 = 7
// partitions.
int CabConvolver::stageCapacity (int stage) const noexcept
{
    if (stage < numStages - 1)
        return stageBlocks[stage + 1] / stageBlocks[stage] - 1;

    const int block = stageBlocks[stage];
    // The last stage takes the rest of the longest allowed response, rounded up: at 48000 Hz,
    // (48001 − 4096 + 4095) / 4096 = 11 partitions.
    return std::max (1, (maxResponseLength (preparedRate) - block + block - 1) / block);
}

void CabConvolver::prepare (double sampleRate)
{
    // Holding loaderLock keeps a load from building a kernel while the rate and sizes change.
    const std::lock_guard<std::mutex> lock (loaderLock);

    delete retired.exchange (nullptr);
    delete pending.exchange (nullptr);
    delete current;
    delete old;
    current = old = nullptr;
    hasOld = false;

    preparedRate = sampleRate;
    // At 48000 Hz, 0.01 s gives 480 samples; the floor of 1 keeps the fade ratio in processChannel
    // from dividing by zero.
    fadeLength = std::max (1, (int) std::lround (crossfadeSeconds * sampleRate));
    for (int s = 0; s < numStages; ++s)
        stageCapacities[(size_t) s] = stageCapacity (s);

    for (auto& channel : channelStates)
    {
        // Twice the head so each sample can be written at two places and the newest 64 read as one
        // run.
        channel.headHistory = AlignedFloats (2 * headLength);
        for (int s = 0; s < numStages; ++s)
        {
            const auto block = (size_t) stageBlocks[s];
            auto& stage = channel.stages[(size_t) s];
            stage.input = AlignedFloats (2 * block);
            // One spectrum of block + 1 bins per partition the stage can hold.
            stage.history = AlignedComplex ((size_t) stageCapacity (s) * (block + 1));
            stage.output = AlignedFloats (block);
            stage.outputOld = AlignedFloats (block);
            stage.nextSum = AlignedComplex (block + 1);
            stage.nextSumOld = AlignedComplex (block + 1);
        }
    }
    for (int s = 0; s < numStages; ++s)
    {
        accumulators[(size_t) s] = AlignedComplex ((size_t) stageBlocks[s] + 1);
        inverseScratch[(size_t) s] = AlignedFloats (2 * (size_t) stageBlocks[s]);
    }

    // The stored response is rebuilt for the new rate and made `current` directly, so it plays
    // without a crossfade.
    if (latestResponse.getNumSamples() > 0)
        current = buildKernel (latestResponse, latestResponseRate).release();

    prepared = true;
    // `prepared` is set first because reset returns early without it.
    reset();
}

void CabConvolver::loadImpulseResponse (juce::AudioBuffer<float> response, double responseRate)
{
    // The negated comparison also turns away a NaN rate.
    if (response.getNumChannels() < 1 || response.getNumSamples() < 1 || ! (responseRate > 0.0))
        return;

    const std::lock_guard<std::mutex> lock (loaderLock);
    // Collects any kernel the audio thread has handed back since the last call.
    delete retired.exchange (nullptr);

    // Kept so that a later `prepare` can rebuild it at a new rate.
    latestResponse = std::move (response);
    latestResponseRate = responseRate;

    // Before the first `prepare` the response is only stored; `prepare` builds it.
    if (preparedRate > 0.0)
        // A response the audio thread has not taken yet was never heard: it goes at once.
        delete pending.exchange (buildKernel (latestResponse, latestResponseRate).release());
}

void CabConvolver::releaseRetired()
{
    delete retired.exchange (nullptr);
}

juce::AudioBuffer<float> CabConvolver::resampleResponse (const juce::AudioBuffer<float>& response, double fromRate, double toRate)
{
    if (fromRate == toRate)
        return response;

    // For 44100 Hz to 48000 Hz the ratio is 0.91875, so a response of N samples becomes about
    // 1.088·N samples and is scaled by 0.91875.
    const auto factorReading = fromRate / toRate;

    // MemoryAudioSource takes a non-const buffer, so the const input is copied first.
    juce::AudioBuffer<float> original = response;
    juce::MemoryAudioSource memorySource (original, false);
    juce::ResamplingAudioSource resamplingSource (&memorySource, false, response.getNumChannels());

    const auto finalSize = juce::roundToInt (juce::jmax (1.0, response.getNumSamples() / factorReading));
    resamplingSource.setResamplingRatio (factorReading);
    // Preparing with the whole output length lets the single getNextAudioBlock call below fill the
    // result.
    resamplingSource.prepareToPlay (finalSize, fromRate);

    juce::AudioBuffer<float> result (response.getNumChannels(), finalSize);
    resamplingSource.getNextAudioBlock ({ &result, 0, result.getNumSamples() });

    // Fewer samples per second carry the same energy: the level follows the rate.
    result.applyGain ((float) (fromRate / toRate));
    return result;
}

std::unique_ptr<CabKernel> CabConvolver::buildKernel (const juce::AudioBuffer<float>& response, double responseRate) const
{
    // Only the first channel of the response is used.
    juce::AudioBuffer<float> mono (1, response.getNumSamples());
    mono.copyFrom (0, 0, response, 0, 0, response.getNumSamples());
    const auto resampled = resampleResponse (mono, responseRate, preparedRate);

    auto kernel = std::make_unique<CabKernel>();
    kernel->sampleRate = preparedRate;
    kernel->length = std::min (resampled.getNumSamples(), maxResponseLength (preparedRate));
    const float* taps = resampled.getReadPointer (0);

    // A response shorter than 64 samples leaves the rest of the head at zero.
    std::copy (taps, taps + std::min (headLength, kernel->length), kernel->head.begin());

    for (int s = 0; s < numStages; ++s)
    {
        const int block = stageBlocks[s];
        const int stageEnd = std::min (kernel->length, s < numStages - 1 ? stageBlocks[s + 1] : kernel->length);
        // Partitions needed, rounded up and capped: a 300-sample response gives stage 0 (300 − 64
        // + 63) / 64 = 4 partitions and stages 1 and 2 none.
        const int count = std::clamp ((stageEnd - block + block - 1) / block, 0, stageCapacity (s));

        AlignedComplex partitions ((size_t) std::max (1, count) * (size_t) (block + 1));
        AlignedFloats padded (2 * (size_t) block);
        AlignedComplex spectrum ((size_t) block + 1); // FFTW writes only to arrays aligned as planned
        // Folding 1 / (2·block) into the taps means the stage outputs need no scaling after the
        // unscaled inverse.
        const float scale = 1.0f / (float) (2 * block); // the inverse transform is not scaled

        for (int p = 0; p < count; ++p)
        {
            const int offset = block * (1 + p);
            // With 300 taps, stage 0's partition 3 starts at 256 and takes only 44 taps; the
            // zero-cleared rest of `padded` supplies the padding overlap-save needs.
            const int n = std::min (block, stageEnd - offset);
            padded.clear();
            for (int i = 0; i < n; ++i)
                padded.data()[i] = taps[offset + i] * scale;
            ffts[(size_t) s]->forward (padded.data(), spectrum.data());
            std::copy (spectrum.data(), spectrum.data() + block + 1, partitions.data() + (size_t) p * (size_t) (block + 1));
        }

        // Every stage gets an entry, even with no partitions, so lookups by stage index always
        // find one.
        kernel->stagePartitions.push_back (std::move (partitions));
        kernel->stagePartitionCount.push_back (count);
    }

    return kernel;
}

//==============================================================================
void CabConvolver::reset() noexcept
{
    if (! prepared)
        return;

    for (auto& channel : channelStates)
    {
        channel.headHistory.clear();
        channel.headWrite = 0;
        for (auto& stage : channel.stages)
        {
            stage.input.clear();
            stage.history.clear();
            stage.output.clear();
            stage.outputOld.clear();
            stage.nextSum.clear();
            stage.nextSumOld.clear();
            stage.summed = stage.summedOld = 0;
            stage.position = 0;
            stage.newest = 0;
        }
    }

    // A pending kernel is taken here only if no older one still waits to be retired; setting
    // fadeRemaining to zero then ends any crossfade at once.
    if (! hasOld)
        takePendingKernel();

    fadeRemaining = 0;
    retireOldKernel();
}

void CabConvolver::takePendingKernel() noexcept
{
    CabKernel* incoming = pending.exchange (nullptr);
    if (incoming == nullptr)
        return;

    // The previous kernel, possibly null for the dry input, becomes the one faded out.
    old = current;
    hasOld = true;
    current = incoming;
    fadeRemaining = fadeLength;

    // The input history does not depend on the response, so the new one is heard from its first
    // sample with its whole tail: this block's stage outputs are remade for it.
    for (auto& channel : channelStates)
    {
        for (int s = 0; s < numStages; ++s)
        {
            auto& stage = channel.stages[(size_t) s];
            // The old response's output for the rest of this block is kept for the fade, and the
            // new one's is recomputed from the same input history.
            std::swap (stage.output, stage.outputOld);
            stageOutput (channel, s, current, stage.output.data());

            // The old response's running sums go with it; the new one catches up at once.
            std::swap (stage.nextSum, stage.nextSumOld);
            std::swap (stage.summed, stage.summedOld);
            stage.nextSum.clear();
            stage.summed = 0;
        }
        // Stage 0 spreads no work, so only the later stages' running sums are caught up to their
        // current position.
        for (int s = 1; s < numStages; ++s)
            advanceSums (channel, s, false);
    }
}

void CabConvolver::retireOldKernel() noexcept
{
    if (! hasOld)
        return;

    // A null `old` means the fade came from the dry input: there is nothing to hand back.
    if (old != nullptr)
    {
        // A full slot means the loading side has not collected the last one: try next time.
        CabKernel* expected = nullptr;
        // The slot is filled only when empty; if it is full, hasOld stays true, `process` tries
        // again on later calls, and no new kernel is taken meanwhile.
        if (! retired.compare_exchange_strong (expected, old))
            return;
    }

    old = nullptr;
    hasOld = false;
}

void CabConvolver::stageOutput (ChannelState& channel, int s, const CabKernel* kernel, float* destination) noexcept
{
    const int block = stageBlocks[s];
    // A missing kernel or a stage with no partitions contributes silence.
    const int count = kernel != nullptr ? kernel->stagePartitionCount[(size_t) s] : 0;
    if (count == 0)
    {
        std::fill (destination, destination + block, 0.0f);
        return;
    }

    auto& stage = channel.stages[(size_t) s];
    const int capacity = stageCapacities[(size_t) s];
    const int bins = block + 1;
    auto* accumulator = accumulators[(size_t) s].data();
    std::fill (accumulator, accumulator + bins, std::complex<float>());

    const auto* partitions = kernel->stagePartitions[(size_t) s].data();
    for (int p = 0; p < count; ++p)
    {
        // Partition p meets the input spectrum of p blocks ago.
        int slot = stage.newest - p;
        // The history is a ring of `capacity` spectra.
        if (slot < 0)
            slot += capacity;
        multiplyAccumulate (accumulator, stage.history.data() + (size_t) slot * (size_t) bins,
                            partitions + (size_t) p * (size_t) bins, bins);
    }

    float* scratch = inverseScratch[(size_t) s].data();
    ffts[(size_t) s]->inverse (accumulator, scratch);
    // Only the second half is kept: the first half of an overlap-save transform holds the circular
    // wrap-around.
    std::copy (scratch + block, scratch + 2 * block, destination);
}

void CabConvolver::sumPartitions (StageState& stage, int s, const CabKernel* kernel, AlignedComplex& sum, int& summed, int upTo) noexcept
{
    // Called before this block's input spectrum joins the history: partition p meets the
    // spectrum of p - 1 blocks before the newest.
    const int bins = stageBlocks[s] + 1;
    const int capacity = stageCapacities[(size_t) s];
    const auto* partitions = kernel->stagePartitions[(size_t) s].data();
    for (int p = summed + 1; p <= upTo; ++p)
    {
        int slot = stage.newest - (p - 1);
        if (slot < 0)
            slot += capacity;
        multiplyAccumulate (sum.data(), stage.history.data() + (size_t) slot * (size_t) bins,
                            partitions + (size_t) p * (size_t) bins, bins);
    }
    // `summed` never moves backwards, so calling again with a lower bound adds nothing.
    summed = std::max (summed, upTo);
}

void CabConvolver::advanceSums (ChannelState& channel, int s, bool withOld) noexcept
{
    auto& stage = channel.stages[(size_t) s];
    // Stage 1 has 8 slices of 64 per block and stage 2 has 64.
    const int slices = stageBlocks[s] / stageBlocks[0];
    const int slicesDone = stage.position / stageBlocks[0];

    const auto advance = [&] (const CabKernel* kernel, AlignedComplex& sum, int& summed)
    {
        if (kernel == nullptr)
            return;
        const int older = kernel->stagePartitionCount[(size_t) s] - 1; // partitions 1..older
        if (older > 0)
            sumPartitions (stage, s, kernel, sum, summed, (older * slicesDone + slices - 1) / slices);
    };

    advance (current, stage.nextSum, stage.summed);
    // The fading kernel's sums advance only while its output is still heard.
    if (withOld)
        advance (old, stage.nextSumOld, stage.summedOld);
}

void CabConvolver::finishStageOutput (StageState& stage, int s, const CabKernel* kernel, AlignedComplex& sum, int& summed, float* destination) noexcept
{
    const int block = stageBlocks[s];
    const int count = kernel != nullptr ? kernel->stagePartitionCount[(size_t) s] : 0;
    if (count == 0)
        std::fill (destination, destination + block, 0.0f);
    else
    {
        // The newest spectrum has just joined the history: partition 0 meets it.
        const int bins = block + 1;
        auto* accumulator = accumulators[(size_t) s].data();
        // Starts from the older partitions already summed over the block, so only partition 0 is
        // left to add here.
        std::copy (sum.data(), sum.data() + bins, accumulator);
        multiplyAccumulate (accumulator, stage.history.data() + (size_t) stage.newest * (size_t) bins,
                            kernel->stagePartitions[(size_t) s].data(), bins);
        float* scratch = inverseScratch[(size_t) s].data();
        ffts[(size_t) s]->inverse (accumulator, scratch);
        std::copy (scratch + block, scratch + 2 * block, destination);
    }
    // The sum is emptied for the next block even when the stage has no partitions.
    sum.clear();
    summed = 0;
}

void CabConvolver::runStage (ChannelState& channel, int s) noexcept
{
    const int block = stageBlocks[s];
    const int capacity = stageCapacities[(size_t) s];
    auto& stage = channel.stages[(size_t) s];
    // runStage reads the shared fade count, which `process` sets the same for both channels.
    const bool withOld = hasOld && fadeRemaining > 0;

    // What the spread left of the older partitions is summed before the history moves on.
    if (s > 0)
    {
        if (current != nullptr)
            sumPartitions (stage, s, current, stage.nextSum, stage.summed, current->stagePartitionCount[(size_t) s] - 1);
        if (withOld && old != nullptr)
            sumPartitions (stage, s, old, stage.nextSumOld, stage.summedOld, old->stagePartitionCount[(size_t) s] - 1);
    }

    stage.newest = stage.newest + 1 == capacity ? 0 : stage.newest + 1;
    auto* accumulator = accumulators[(size_t) s].data();
    // The accumulator doubles as aligned scratch for the forward transform of the previous and
    // current blocks.
    ffts[(size_t) s]->forward (stage.input.data(), accumulator);
    std::copy (accumulator, accumulator + block + 1, stage.history.data() + (size_t) stage.newest * (size_t) (block + 1));
    // The block just filled becomes the first half of the next transform's input.
    std::copy (stage.input.data() + block, stage.input.data() + 2 * block, stage.input.data());
    stage.position = 0;

    // The stage's partitions start one block in, so the output made now from the completed block
    // is played over the next block.
    if (s == 0)
    {
        stageOutput (channel, s, current, stage.output.data());
        if (withOld)
            stageOutput (channel, s, old, stage.outputOld.data());
        return;
    }

    finishStageOutput (stage, s, current, stage.nextSum, stage.summed, stage.output.data());
    if (withOld)
        finishStageOutput (stage, s, old, stage.nextSumOld, stage.summedOld, stage.outputOld.data());
    else
    {
        // Without a fade the old response's partial sums are dropped so none are carried into a
        // later crossfade.
        stage.nextSumOld.clear();
        stage.summedOld = 0;
    }
}

void CabConvolver::processChannel (ChannelState& channel, float* samples, int numSamples, int fade) noexcept
{
    const float* const currentHead = current != nullptr ? current->head.data() : nullptr;
    const float* const oldHead = old != nullptr ? old->head.data() : nullptr;
    float* const history = channel.headHistory.data();

    for (int done = 0; done < numSamples;)
    {
        // Larger partitions are multiples of the smallest, so all stage boundaries fall on its.
        const int chunk = std::min (numSamples - done, stageBlocks[0] - channel.stages[0].position);
        float* x = samples + done;

        for (int s = 0; s < numStages; ++s)
        {
            auto& stage = channel.stages[(size_t) s];
            // The new samples go into the second half of each stage's transform input, at that
            // stage's position.
            std::copy (x, x + chunk, stage.input.data() + stageBlocks[s] + stage.position);
        }

        for (int i = 0; i < chunk; ++i)
        {
            const float in = x[i];
            channel.headWrite = channel.headWrite == 0 ? headLength - 1 : channel.headWrite - 1;
            // Writing each sample at two places keeps the newest 64 contiguous, newest first, so
            // recent[k] is the sample k steps back and meets head tap k.
            history[channel.headWrite] = history[channel.headWrite + headLength] = in;
            const float* recent = history + channel.headWrite;

            // With no response the head passes the input through and the stages add silence.
            float wet = currentHead != nullptr ? dot64 (currentHead, recent) : in;
            for (auto& stage : channel.stages)
                wet += stage.output.data()[stage.position + i];

            if (fade > 0)
            {
                float wetOld = oldHead != nullptr ? dot64 (oldHead, recent) : in;
                for (auto& stage : channel.stages)
                    wetOld += stage.outputOld.data()[stage.position + i];
                // The old share starts at fade / fadeLength = 1 and falls by 1 / fadeLength each
                // sample; with 480 samples, half of each is heard after 240.
                wet += (wetOld - wet) * ((float) fade / (float) fadeLength);
                --fade;
            }

            x[i] = wet;
        }

        for (int s = 0; s < numStages; ++s)
        {
            auto& stage = channel.stages[(size_t) s];
            stage.position += chunk;
            // A full stage runs its transform; otherwise stages 1 and 2 add another slice of their
            // older partitions at every 64-sample boundary.
            if (stage.position == stageBlocks[s])
                runStage (channel, s);
            else if (s > 0 && stage.position % stageBlocks[0] == 0)
                advanceSums (channel, s, hasOld && fadeRemaining > 0);
        }

        done += chunk;
    }
}

void CabConvolver::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (! prepared || numSamples <= 0)
        return;

    // A fade that ended earlier may have found the retire slot full; it is retried before any new
    // kernel is taken.
    if (hasOld && fadeRemaining == 0)
        retireOldKernel();
    if (! hasOld)
        takePendingKernel();

    const int fadeStart = fadeRemaining;
    // Channels beyond the second are left as they are.
    for (int ch = 0; ch < std::min (numChannels, 2); ++ch)
    {
        // Both channels walk the same fade; runStage reads the shared count for the old outputs.
        fadeRemaining = fadeStart;
        processChannel (channelStates[(size_t) ch], channels[ch], numSamples, fadeStart);
    }
    // The fade count falls by the block length once for all channels and stops at zero.
    fadeRemaining = std::max (0, fadeStart - numSamples);

    if (hasOld && fadeRemaining == 0)
        retireOldKernel();
}
} // namespace zephrane
