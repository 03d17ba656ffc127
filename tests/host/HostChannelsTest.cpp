#include "AllocCounter.h"
#include "HostFixture.h"
#include "Vst3Host.h"

#include <gtest/gtest.h>

#include <pluginterfaces/vst/vstspeaker.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

// A host may pass a bus with other channel counts than the arrangement it negotiated. Ardour
// 7.3 asks for an arrangement with as many channels as it connects plug-in pins on that side
// (one pin: mono, both: stereo) and then goes on passing both of the bus's channels in
// process: on a mono track with Strict I/O it negotiates a stereo input and a mono output and
// passes two output channels; on a stereo track with Strict I/O and the second input pin
// unconnected, a mono input with two channels. The plug-in plays into every channel the host
// connects: a channel its arrangement lacks is ignored on the input and silent on the output,
// and a channel the host leaves out or passes as a null pointer is read as silence and never
// written.

namespace
{
using namespace Steinberg;
namespace Arr = Vst::SpeakerArr;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 1024;   // Ardour's default
constexpr int numBlocks = 24;
constexpr int length = blockSize * numBlocks;
constexpr float untouched = 0.25f; // what the host's output channels hold before each block

using Channels = std::vector<std::vector<float>>;

// Plucked notes with decaying harmonics, one every quarter second.
std::vector<float> bassLine (double fundamental)
{
    std::vector<float> line ((size_t) length);
    const int noteLength = (int) (0.25 * sampleRate);
    for (int i = 0; i < length; ++i)
    {
        const double t = (i % noteLength) / sampleRate;
        const double f = fundamental * ((i / noteLength) % 2 == 0 ? 1.0 : 1.5);
        double s = 0.0;
        for (int k = 1; k <= 6; ++k)
            s += std::sin (2.0 * juce::MathConstants<double>::pi * f * k * t) / (k * k);
        line[(size_t) i] = (float) (0.5 * (1.0 - std::exp (-t / 0.003)) * std::exp (-t / 0.3) * s);
    }
    return line;
}

// The channels a host passes on one bus, and which of them it passes as null pointers.
struct HostBus
{
    int channels = 0;
    unsigned nullChannels = 0;

    bool passes (int channel) const { return channel < channels && (nullChannels & (1u << channel)) == 0; }
};

struct Played
{
    bool ok = false;
    Channels outputs;                  // the host's output channels, block after block
    std::int64_t heapCalls = 0;        // made while processing, after the first two blocks
};

// Plays `source` (host input channel c takes source[c]) through a new instance with Ardour's
// calls: both buses activated and the plug-in's own arrangement set; once the pins are mapped,
// both activated again and the arrangement of the connected pins set; processing set up and
// started; then the blocks. The instance is activated once before, so that the cabinet holds
// its response from the start in every run (a new instance's first activation loads it, and
// fades it in unless the message thread's timer happened to load it before).
Played play (Vst::SpeakerArrangement in, Vst::SpeakerArrangement out, HostBus hostIn, HostBus hostOut, const Channels& source)
{
    Played played;
    vorn::host::Vst3Module module;
    vorn::host::Vst3PlugIn plugIn (module);
    auto* component = plugIn.getComponent();
    auto* processor = plugIn.getProcessor();
    if (processor == nullptr)
        return played;

    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, sampleRate };
    for (auto arrangements : { std::make_pair (Arr::kStereo, Arr::kStereo), std::make_pair (in, out) })
    {
        component->setActive (false);
        component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
        component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
        if (processor->setBusArrangements (&arrangements.first, 1, &arrangements.second, 1) != kResultTrue
            || processor->setupProcessing (setup) != kResultOk || component->setActive (true) != kResultOk)
            return played;
    }
    processor->setProcessing (true);

    Channels inputs ((size_t) hostIn.channels, std::vector<float> (blockSize));
    Channels outputs ((size_t) hostOut.channels, std::vector<float> (blockSize));
    std::vector<float*> inputPointers, outputPointers;
    for (int c = 0; c < hostIn.channels; ++c)
        inputPointers.push_back (hostIn.passes (c) ? inputs[(size_t) c].data() : nullptr);
    for (int c = 0; c < hostOut.channels; ++c)
        outputPointers.push_back (hostOut.passes (c) ? outputs[(size_t) c].data() : nullptr);

    Vst::AudioBusBuffers inputBus, outputBus;
    inputBus.numChannels = hostIn.channels;
    inputBus.channelBuffers32 = inputPointers.data();
    outputBus.numChannels = hostOut.channels;
    outputBus.channelBuffers32 = outputPointers.data();

    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = blockSize;
    data.numInputs = 1;
    data.inputs = &inputBus;
    data.numOutputs = 1;
    data.outputs = &outputBus;

    played.outputs.assign ((size_t) hostOut.channels, std::vector<float> ((size_t) length, untouched));
    played.ok = true;
    for (int block = 0; block < numBlocks; ++block)
    {
        const auto offset = (size_t) (block * blockSize);
        for (size_t c = 0; c < inputs.size(); ++c)
            std::copy_n (source[c].begin() + (std::ptrdiff_t) offset, blockSize, inputs[c].begin());
        for (auto& channel : outputs)
            std::fill (channel.begin(), channel.end(), untouched);

        {
            vorn::test::AllocationScope scope;
            played.ok = processor->process (data) == kResultTrue && played.ok;
            if (block >= 2)
                played.heapCalls += scope.allocations() + scope.frees();
        }

        for (size_t c = 0; c < outputs.size(); ++c)
            std::copy (outputs[c].begin(), outputs[c].end(), played.outputs[c].begin() + (std::ptrdiff_t) offset);
    }

    processor->setProcessing (false);
    component->setActive (false);
    return played;
}

double rms (const std::vector<float>& samples)
{
    double sum = 0.0;
    for (const float x : samples)
        sum += (double) x * x;
    return std::sqrt (sum / (double) samples.size());
}

// Index of the first sample where the two differ, or -1.
int firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i])
            return (int) i;
    return a.size() == b.size() ? -1 : (int) std::min (a.size(), b.size());
}
} // namespace

// Each shape is played twice, through new instances: as the host passes it, and with exactly
// the negotiated channels, fed the same signal (silence where the host passes no channel).
// Where the host connects a negotiated channel both must agree sample for sample and carry
// the processed bass; the host's other channels must be silent.
TEST (HostChannels, PlaysIntoEveryChannelTheHostPassesWhateverItNegotiated)
{
    const Channels source { bassLine (41.2), bassLine (55.0) };

    const struct
    {
        const char* what;
        Vst::SpeakerArrangement in, out;
        HostBus hostIn, hostOut;
    } shapes[] = {
        { "mono track with Strict I/O in Ardour 7.3", Arr::kStereo, Arr::kMono, { 2 }, { 2 } },
        { "stereo track with Strict I/O and the second input pin unconnected", Arr::kMono, Arr::kStereo, { 2 }, { 2 } },
        { "stereo track with Strict I/O and one pin connected on each side", Arr::kMono, Arr::kMono, { 2 }, { 2 } },
        { "stereo track, every pin connected", Arr::kStereo, Arr::kStereo, { 2 }, { 2 } },
        { "fewer channels than negotiated", Arr::kStereo, Arr::kStereo, { 1 }, { 1 } },
        { "null channel pointers", Arr::kStereo, Arr::kStereo, { 2, 0b10 }, { 2, 0b01 } },
        { "a null pointer among surplus channels", Arr::kMono, Arr::kMono, { 2, 0b10 }, { 2, 0b10 } },
    };

    for (const auto& shape : shapes)
    {
        SCOPED_TRACE (shape.what);
        const int ins = Arr::getChannelCount (shape.in), outs = Arr::getChannelCount (shape.out);

        Channels exactSource;
        for (int c = 0; c < ins; ++c)
            exactSource.push_back (shape.hostIn.passes (c) ? source[(size_t) c] : std::vector<float> ((size_t) length));
        const auto exact = play (shape.in, shape.out, { ins }, { outs }, exactSource);
        const auto hosted = play (shape.in, shape.out, shape.hostIn, shape.hostOut, source);
        ASSERT_TRUE (exact.ok && hosted.ok) << "the plug-in could not be made or refused the arrangement";

        for (int c = 0; c < shape.hostOut.channels; ++c)
        {
            SCOPED_TRACE ("host output channel " + std::to_string (c));
            const auto& heard = hosted.outputs[(size_t) c];
            if (! shape.hostOut.passes (c))
                continue;
            if (c < outs)
            {
                EXPECT_GT (rms (exact.outputs[(size_t) c]), 0.01) << "the processed bass";
                EXPECT_EQ (firstDifference (heard, exact.outputs[(size_t) c]), -1) << "level " << rms (heard) << ", with the exact channels "
                                                                                    << rms (exact.outputs[(size_t) c]);
            }
            else
            {
                EXPECT_EQ (rms (heard), 0.0) << "a channel the arrangement lacks is silent";
            }
        }
        if (vorn::test::allocationCountingAvailable())
            EXPECT_EQ (hosted.heapCalls, 0);
    }
}
