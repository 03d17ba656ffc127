#pragma once

#include <vector>

namespace nam
{
// Base of every neural model. Models compute in single precision; Process takes
// and gives double-precision channel arrays at the edges.
class DSP
{
public:
    DSP (int in_channels, int out_channels, double expected_sample_rate);
    virtual ~DSP() = default;

    DSP (const DSP&) = delete;
    DSP& operator= (const DSP&) = delete;

    // Sizes a model that has no size yet for kPrewarmBufferSize frames first.
    virtual void Prewarm();
    static constexpr int kPrewarmBufferSize = 4096;
    // input: in_channels pointers, output: out_channels pointers, each to at least
    // num_frames samples; num_frames must not exceed max_buffer_size.
    virtual void Process (double** input, double** output, int num_frames);
    virtual bool HandlesSampleRate (double sample_rate);
    virtual int PrewarmSamples();
    virtual void Reset (double sample_rate, int max_buffer_size);
    virtual void SetPrewarmOnReset (bool prewarm_on_reset);
    virtual void SetMaxBufferSize (int max_buffer_size);

    double GetExpectedSampleRate() const { return expected_sample_rate; }
    int NumInputChannels() const { return in_channels; }
    int NumOutputChannels() const { return out_channels; }
    bool GetPrewarmOnReset() const { return prewarm_on_reset; }
    int GetMaxBufferSize() const { return max_buffer_size; }

    void SetLoudness (double value);
    void SetInputLevel (double value);
    void SetOutputLevel (double value);

    bool has_loudness = false;
    double loudness = 0.0; // dB
    double expected_sample_rate; // Hz; -1 when the file names none
    bool have_external_sample_rate = false;
    double external_sample_rate = -1.0; // Hz, the rate last given to Reset
    int max_buffer_size = 0;
    bool prewarm_on_reset;
    int in_channels;
    int out_channels;
    bool has_input_level = false;
    float input_level_dbu = 0.0f;
    bool has_output_level = false;
    float output_level_dbu = 0.0f;
};

// Models that keep their input history in per-channel float rings.
class Buffer : public DSP
{
public:
    Buffer (int in_channels, int out_channels, int receptive_field, double expected_sample_rate);

    virtual void UpdateInputBuffers (double** input, int num_frames);
    virtual void RewindInputBuffers();

    void SetReceptiveField (int receptive_field, int input_buffer_size);
    void AdvanceInputBufferIndex (int num_frames);
    void ResetInputBufferIndex();

    int receptive_field = 0;
    int input_buffer_offset = 0;
    std::vector<std::vector<float>> input_buffers;
    std::vector<std::vector<float>> outputs;
};

// The calling thread's default for the prewarm-on-reset flag of models built on it
// (true until changed). push returns the previous default.
bool push_prewarm_default (bool value);
void pop_prewarm_default (bool previous);
} // namespace nam
