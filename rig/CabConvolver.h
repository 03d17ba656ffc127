#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <complex>
#include <memory>
#include <mutex>
#include <vector>

namespace zephrane
{
// One real transform size with FFTW's plans. Plans are made and destroyed under one process-wide
// lock (FFTW's planner is not thread-safe); executing them is safe from any thread. Arrays passed
// in must come from AlignedFloats / AlignedComplex, so that they share the planner's alignment.
class RealFft
{
public:
    explicit RealFft (int size);
    ~RealFft();
    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;

    int getSize() const noexcept { return size; }

    // size samples in, size / 2 + 1 bins out; the input is kept.
    void forward (const float* samples, std::complex<float>* bins) const noexcept;
    // size / 2 + 1 bins in (destroyed), size samples out, not scaled by 1 / size.
    void inverse (std::complex<float>* bins, float* samples) const noexcept;

private:
    int size;
    void* forwardPlan = nullptr;
    void* inversePlan = nullptr;
};

// Zero-filled SIMD-aligned storage from FFTW's allocator.
template <typename T>
class AlignedArray
{
public:
    AlignedArray() = default;
    explicit AlignedArray (size_t count);
    ~AlignedArray();
    AlignedArray (AlignedArray&& other) noexcept;
    AlignedArray& operator= (AlignedArray&& other) noexcept;

    T* data() noexcept { return items; }
    const T* data() const noexcept { return items; }
    size_t size() const noexcept { return count; }
    void clear() noexcept;

private:
    T* items = nullptr;
    size_t count = 0;
};

using AlignedFloats = AlignedArray<float>;
using AlignedComplex = AlignedArray<std::complex<float>>;

// An impulse response made ready for the convolver at one sample rate: the first taps for the
// direct head and the spectra of the partitions of each stage. Built off the audio thread,
// never changed after.
struct CabKernel
{
    double sampleRate = 0.0;
    int length = 0;
    std::array<float, 64> head {};                    // taps 0..63
    std::vector<AlignedComplex> stagePartitions;      // per stage: partitions x (block + 1) bins
    std::vector<int> stagePartitionCount;
};

// Zero-latency convolution of one or two channels with a cabinet response, at a cost per sample
// that does not depend on how the host cuts its blocks: the first 64 taps run directly, the rest
// in overlap-save stages of 64-, 512- and 4096-sample partitions (FFTW), each stage fed from
// a frequency-domain history of the input that does not depend on the response. The longer
// stages sum their older partitions a slice every 64 samples, so no single call carries a whole
// stage's work.
//
// A new response is built on the caller's thread (message or set-up thread, never the audio
// thread) and handed over through a one-slot mailbox; `process` takes it and crossfades from
// the old response over a few milliseconds, both convolved from the same input history. A
// response the audio thread has finished with goes back through a second slot, and only the
// loading side deletes it: the audio thread never allocates or frees.
class CabConvolver
{
public:
    static constexpr int headLength = 64;
    static constexpr int numStages = 3;
    static constexpr int stageBlocks[numStages] = { 64, 512, 4096 };
    static constexpr double maxResponseSeconds = 1.0;
    static constexpr double crossfadeSeconds = 0.01;

    CabConvolver();
    ~CabConvolver();

    // Set-up thread, never while `process` runs. Sizes everything for the rate and rebuilds
    // the last loaded response for it, which then plays at once (no crossfade).
    void prepare (double sampleRate);

    // Any thread but the audio thread. The latest call wins; responses longer than one second
    // at the processing rate are cut there.
    void loadImpulseResponse (juce::AudioBuffer<float> response, double responseRate);

    // Any thread but the audio thread: deletes responses the audio thread has finished with.
    void releaseRetired();

    // Audio thread.
    void reset() noexcept;
    void process (float* const* channels, int numChannels, int numSamples) noexcept;

    bool isPrepared() const noexcept { return prepared; }

    // The same resampling and level the convolution has always applied to a response made at
    // another rate, so that a response sounds the same whichever way it reaches the cabinet.
    static juce::AudioBuffer<float> resampleResponse (const juce::AudioBuffer<float>& response, double fromRate, double toRate);

private:
    struct StageState
    {
        AlignedFloats input;      // 2 x block: the previous block and the one being filled
        AlignedComplex history;   // capacity x bins: input spectra, newest at `newest`
        AlignedFloats output;     // this block's output under the current response
        AlignedFloats outputOld;  // and under the response being faded out
        // Stages after the first spread their work over their block: the older partitions'
        // share of the next block's output is summed a slice at every 64 samples.
        AlignedComplex nextSum, nextSumOld;
        int summed = 0, summedOld = 0; // partitions 1..summed are in the sums
        int position = 0;
        int newest = 0;
    };

    struct ChannelState
    {
        AlignedFloats headHistory;   // 2 x headLength, newest sample at `headWrite`
        int headWrite = 0;
        std::array<StageState, numStages> stages;
    };

    std::unique_ptr<CabKernel> buildKernel (const juce::AudioBuffer<float>& response, double responseRate) const;
    int stageCapacity (int stage) const noexcept;

    void takePendingKernel() noexcept;
    void retireOldKernel() noexcept;
    void runStage (ChannelState& channel, int stage) noexcept;
    void sumPartitions (StageState& stage, int s, const CabKernel* kernel, AlignedComplex& sum, int& summed, int upTo) noexcept;
    void advanceSums (ChannelState& channel, int s, bool withOld) noexcept;
    void finishStageOutput (StageState& stage, int s, const CabKernel* kernel, AlignedComplex& sum, int& summed, float* destination) noexcept;
    void stageOutput (ChannelState& channel, int stage, const CabKernel* kernel, float* destination) noexcept;
    void processChannel (ChannelState& channel, float* samples, int numSamples, int fadeStart) noexcept;

    std::array<std::unique_ptr<RealFft>, numStages> ffts;

    // Audio side.
    std::array<ChannelState, 2> channelStates;
    std::array<AlignedComplex, numStages> accumulators;
    std::array<AlignedFloats, numStages> inverseScratch;
    std::array<int, numStages> stageCapacities {};   // input spectra kept per stage
    CabKernel* current = nullptr;
    CabKernel* old = nullptr;       // fading out, or waiting for the retire slot
    bool hasOld = false;            // true while `old` is in play (it may be null: the dry input)
    int fadeRemaining = 0;
    int fadeLength = 1;
    bool prepared = false;

    // The hand-over.
    std::atomic<CabKernel*> pending { nullptr };
    std::atomic<CabKernel*> retired { nullptr };

    // Loading side, under loaderLock.
    std::mutex loaderLock;
    juce::AudioBuffer<float> latestResponse;
    double latestResponseRate = 0.0;
    double preparedRate = 0.0;
};
} // namespace zephrane
