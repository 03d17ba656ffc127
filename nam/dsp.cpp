/*
 * Implements the common model base: channel-count checks, a pass-through default Process,
 * prewarming by feeding silence, and a per-thread default for whether Reset prewarms. Buffer adds
 * per-channel float rings of input history. UpdateInputBuffers grows the rings when needed,
 * rewinds them when a block would run past the end, and writes the block at input_buffer_offset.
 * The subclass reads the block from there and then calls AdvanceInputBufferIndex. The
 * receptive_field slots before the offset hold the latest history, or zeros after the rings are
 * reallocated.
 */
#include "nam/dsp.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <stdexcept>

namespace nam
{
namespace
{
// Each thread has its own default, so a push and pop on one thread never changes the models built
// on another.
thread_local bool prewarmDefault = true;
} // namespace

// Returning the old value lets callers nest pushes and undo each one with pop.
bool push_prewarm_default (bool value)
{
    const bool previous = prewarmDefault;
    prewarmDefault = value;
    return previous;
}

void pop_prewarm_default (bool previous) { prewarmDefault = previous; }

// The default is captured once, at construction; later pushes do not change models that already
// exist.
DSP::DSP (int in_channels_, int out_channels_, double expected_sample_rate_)
    : expected_sample_rate (expected_sample_rate_),
      prewarm_on_reset (prewarmDefault),
      in_channels (in_channels_),
      out_channels (out_channels_)
{
    if (in_channels_ <= 0 || out_channels_ <= 0)
        throw std::runtime_error ("Channel counts must be positive");
}

void DSP::Prewarm()
{
    if (max_buffer_size == 0)
        SetMaxBufferSize (kPrewarmBufferSize);

    const int samples = PrewarmSamples();
    if (samples == 0)
        return;

    // At least one frame is fed per call, so the loop always ends.
    const int block = std::max (1, max_buffer_size);
    std::vector<std::vector<double>> inputs (static_cast<size_t> (in_channels), std::vector<double> (static_cast<size_t> (block), 0.0));
    std::vector<std::vector<double>> outputs (static_cast<size_t> (out_channels), std::vector<double> (static_cast<size_t> (block), 0.0));
    std::vector<double*> inputPtrs, outputPtrs;
    for (auto& channel : inputs)
        inputPtrs.push_back (channel.data());
    for (auto& channel : outputs)
        outputPtrs.push_back (channel.data());

    // The 64-bit counter cannot wrap when samples is near INT_MAX. The loop rounds up to whole
    // blocks, e.g. with 4096-frame blocks, 16 samples take one call and 5000 take two.
    for (std::int64_t processed = 0; processed < samples; processed += block)
        Process (inputPtrs.data(), outputPtrs.data(), block);
}

void DSP::Process (double** input, double** output, int num_frames)
{
    // For example, with one input and two outputs, channel 0 copies the input and channel 1 is
    // zeros.
    const int copied = std::min (in_channels, out_channels);
    for (int c = 0; c < out_channels; ++c)
        for (int i = 0; i < num_frames; ++i)
            output[c][i] = c < copied ? input[c][i] : 0.0;
}

bool DSP::HandlesSampleRate (double) { return false; }

int DSP::PrewarmSamples() { return 0; }

void DSP::Reset (double sample_rate, int max_buffer_size_)
{
    external_sample_rate = sample_rate;
    have_external_sample_rate = true;
    // Sizing comes before Prewarm, so Prewarm uses the size given here instead of its own default.
    SetMaxBufferSize (max_buffer_size_);
    if (prewarm_on_reset)
        Prewarm();
}

void DSP::SetPrewarmOnReset (bool value) { prewarm_on_reset = value; }

void DSP::SetMaxBufferSize (int value) { max_buffer_size = value; }

void DSP::SetLoudness (double value)
{
    has_loudness = true;
    loudness = value;
}

void DSP::SetInputLevel (double value)
{
    has_input_level = true;
    input_level_dbu = static_cast<float> (value);
}

void DSP::SetOutputLevel (double value)
{
    has_output_level = true;
    output_level_dbu = static_cast<float> (value);
}

// ---------------------------------------------------------------------------

namespace
{
// Ring lengths and offsets are 32-bit counts; a receptive field or block size from a
// file must not overflow them.
int checkedRingSize (std::int64_t size)
{
    if (size < 0 || size > INT_MAX)
        throw std::length_error ("Input buffer size overflows a 32-bit count");
    return static_cast<int> (size);
}
} // namespace

Buffer::Buffer (int in_channels_, int out_channels_, int receptive_field_, double expected_sample_rate_)
    : DSP (in_channels_, out_channels_, expected_sample_rate_)
{
    // The product is taken in 64 bits and checked before it becomes a ring length.
    SetReceptiveField (receptive_field_, checkedRingSize (32 * static_cast<std::int64_t> (receptive_field_)));
}

void Buffer::SetReceptiveField (int receptive_field_, int input_buffer_size)
{
    if (receptive_field_ < 0 || input_buffer_size < receptive_field_)
        throw std::length_error ("Input buffer size overflows a 32-bit count");
    receptive_field = receptive_field_;
    input_buffers.resize (static_cast<size_t> (in_channels));
    for (auto& ring : input_buffers)
        ring.assign (static_cast<size_t> (input_buffer_size), 0.0f);
    outputs.resize (static_cast<size_t> (out_channels));
    // The first block is written just after receptive_field zeros, which stand in as silent
    // history.
    input_buffer_offset = receptive_field;
}

void Buffer::UpdateInputBuffers (double** input, int num_frames)
{
    // The same minimum as ConvNet::SetMaxBufferSize. Growing reassigns the ring, so its history
    // becomes zeros.
    const std::int64_t minimum = 32 * static_cast<std::int64_t> (num_frames) + receptive_field;
    for (auto& ring : input_buffers)
    {
        if (static_cast<std::int64_t> (ring.size()) >= minimum)
            continue;
        std::int64_t size = 2;
        while (size < minimum)
            size *= 2;
        ring.assign (static_cast<size_t> (checkedRingSize (size)), 0.0f);
    }

    // For example, a 64-sample ring with receptive field 2 and offset 62 cannot take 4 frames (62
    // + 4 > 64). It rewinds to offset 2, keeping samples 60 and 61.
    if (! input_buffers.empty()
        && static_cast<std::int64_t> (input_buffers[0].size()) < static_cast<std::int64_t> (input_buffer_offset) + num_frames)
        RewindInputBuffers();

    for (int c = 0; c < in_channels; ++c)
    {
        float* ring = input_buffers[static_cast<size_t> (c)].data() + input_buffer_offset;
        for (int i = 0; i < num_frames; ++i)
            ring[i] = static_cast<float> (input[c][i]);
    }

    // Each block starts with num_frames zeroed output samples per channel.
    for (auto& out : outputs)
        out.assign (static_cast<size_t> (std::max (0, num_frames)), 0.0f);
}

void Buffer::RewindInputBuffers()
{
    for (auto& ring : input_buffers)
        std::copy (ring.begin() + (input_buffer_offset - receptive_field), ring.begin() + input_buffer_offset, ring.begin());
    input_buffer_offset = receptive_field;
}

void Buffer::AdvanceInputBufferIndex (int num_frames) { input_buffer_offset += num_frames; }

void Buffer::ResetInputBufferIndex() { input_buffer_offset = receptive_field; }
} // namespace nam
