#pragma once

#include "capture/Capture.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// The audio-thread side of the capture host, inside the neural-capture block. Runs the
// current capture with input calibration and loudness normalisation, resamples a
// capture that runs at its own rate, and crossfades over 30 ms to a newly handed-over
// capture. Captures arrive through an atomic pending pointer and leave through an
// atomic retired pointer, so the audio thread never allocates, frees or locks.
class CaptureEngine
{
public:
    CaptureEngine();
    ~CaptureEngine();

    CaptureEngine (const CaptureEngine&) = delete;
    CaptureEngine& operator= (const CaptureEngine&) = delete;

    // Host set-up thread, never during process. Deletes captures built for another rate.
    void prepare (double sampleRate, int maxBlockSize);
    // Set-up thread or audio thread: clears the rings and ends a crossfade.
    void reset();
    // Audio thread: replaces the samples with the engine's output.
    void process (float* samples, int numSamples, float inputGainDb, std::optional<float> normaliseTargetDb);

    // Message or set-up thread. A null capture unloads. A capture still waiting from an
    // earlier call is deleted here.
    void setPendingCapture (std::unique_ptr<Capture> capture);
    // Message thread: deletes what the audio thread has handed back.
    void freeRetiredCapture();

    double getHostRate() const { return hostRate; }

    // Reported latency in samples: the delay of the capture being heard, that is the
    // resampling delay of a capture that runs at its own rate, and 0 for one that runs at
    // the host rate or for no capture. During a crossfade both captures are delayed to
    // the longer of their two delays, so the fade lines up; a take-over or the end of a
    // crossfade may change the figure, always at the start of a piece.
    std::atomic<std::int32_t> latency { 0 };

    // The largest latency any capture can bring at this host rate, in samples; delay
    // lines that follow the engine are sized for it.
    static int maxLatency (double hostRate);

    static constexpr double kCrossfadeSeconds = 0.03;
    // Loudness normalisation moves a capture's level by at most this much, in dB.
    static constexpr float kMaxNormaliseGainDb = 40.0f;

private:
    struct Instance
    {
        Capture* capture = nullptr;
        bool resample = false;
        double ratio = 1.0, inScale = 1.0, outScale = 1.0;
        double inHalfWidth = 0.0, outHalfWidth = 0.0;
        int latency = 0;      // this capture's own delay (its resampling), in host samples
        int compensation = 0; // added delay that brings the output to the engine's latency
        std::vector<double> inRing, outRing, runIn, runOut;
        int inMask = 0, outMask = 0;
        std::int64_t inWritten = 0, modelCount = 0, outCount = 0;
        std::vector<float> compRing;
        int compMask = 0;
        std::int64_t compWritten = 0;
        float lastInputGain = 1.0f;
        float lastOutputGain = 1.0f;
        bool gainsSet = false;

        void clear();
    };

    void processPiece (float* samples, int n, float inputGainDb, std::optional<float> normaliseTargetDb);
    void configureInstance (Instance& instance, Capture* capture);
    void runInstance (Instance& instance, const float* in, float* out, int n, float inputGainDb,
                      std::optional<float> normaliseTargetDb);
    void resampleThroughModel (Instance& instance, const float* in, float* out, int n, float gain, float gainStep);
    void setLatency (int samples);
    bool isHostRate (double rate) const;

    double hostRate = 48000.0;
    int maxBlock = 512;
    std::unique_ptr<Instance> instances[2];
    int active = 0;
    float crossfadePos = 1.0f;
    float crossfadeStep = 0.001f;
    std::vector<float> scratch, activeOut, previousOut, history;
    int historyMask = 0;
    std::int64_t historyWritten = 0;
    const std::vector<double>& sincTable;

    // Holds a capture, null, or the unload marker: one word, so the latest hand-over
    // always wins, even against a take-over running at the same moment.
    std::atomic<Capture*> pending { nullptr };
    std::atomic<Capture*> retired { nullptr };
};
