#pragma once

#include "nam/dsp.h"
#include "nam/model_loading.h"

#include <unsupported/Eigen/FFT>

#include <complex>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nam
{
namespace linear
{
enum class LinearImplementation : int
{
    Auto = 0,
    Direct = 1,
    PartitionedFft = 2
};

struct LinearConfig : public ModelConfig
{
    int receptive_field = 0;
    bool bias = false;
    int in_channels = 1;
    int out_channels = 1;
    LinearImplementation implementation = LinearImplementation::Auto;

    void Create (std::unique_ptr<DSP>& out, std::vector<float>&& weights, double expected_sample_rate) override;
};

// Registered as "Linear".
std::unique_ptr<ModelConfig> create_linear_config (const json& config, double expected_sample_rate);

// Case-insensitive; throws for names it does not know.
LinearImplementation parse_linear_implementation (const std::string& name);

// Rows: maximum receptive field, implementation under "auto", direct head taps,
// largest partition. Searched from the top for the first row that fits.
extern const int linear_dispatch_table[7][4];

// Longest impulse response a Linear model accepts, in taps, as loaded or after
// resampling to the host rate (about 22 s at 48 kHz). A file's receptive field or a
// tiny training rate must not make the model allocate gigabytes.
constexpr int kMaxLinearTaps = 1 << 20;
// Channel counts share one impulse response when they are equal, so the weight count
// does not bound them; this does.
constexpr int kMaxLinearChannels = 64;

// Catmull-Rom interpolation of an impulse response to another rate, scaled by the
// rate ratio so that the filter keeps its gain.
std::vector<float> resample_impulse_response (const std::vector<float>& ir, double old_rate, double new_rate);

struct LinearFftChannel
{
    std::vector<float> input_block; // fft_size; the upper half stays zero
    std::vector<std::vector<std::complex<float>>> input_spectra; // ring of the newest block spectra
    std::vector<std::complex<float>> accumulator;
    std::vector<float> time_output;
    int fill = 0;
    int next_slot = 0;
    int newest_slot = 0;
    std::uint64_t progress = 0;
    int remaining = 0;
    std::int64_t output_position = 0;
    bool pending = false;
};

struct LinearFftStage
{
    Eigen::FFT<float> fft;
    int offset = 0;
    int block_size = 0;
    int fft_size = 0;
    int bins = 0;
    int partitions = 0;
    bool first = false;
    // [impulse response][partition][bin]
    std::vector<std::vector<std::vector<std::complex<float>>>> partition_spectra;
    std::vector<LinearFftChannel> channels;
};

struct LinearFftState
{
    int head_size = 0;
    int ring_size = 0;
    std::int64_t sample_counter = 0;
    std::vector<LinearFftStage> stages;
    std::vector<std::vector<float>> output_rings; // one per channel
};
} // namespace linear

// A bank of finite impulse responses with an optional output bias, run as a direct
// convolution or as a zero-latency partitioned FFT convolution. The only family that
// follows the host rate itself: Reset resamples the impulse responses.
class Linear : public Buffer
{
public:
    Linear (int in_channels, int out_channels, int receptive_field, bool bias, const std::vector<float>& weights,
            double expected_sample_rate,
            linear::LinearImplementation implementation = linear::LinearImplementation::Auto);
    ~Linear() override;

    void Prewarm() override;
    void Process (double** input, double** output, int num_frames) override;
    bool HandlesSampleRate (double sample_rate) override;
    int PrewarmSamples() override;
    void Reset (double sample_rate, int max_buffer_size) override;
    void SetMaxBufferSize (int max_buffer_size) override;

    // 1 direct, 2 partitioned FFT.
    int ActiveImplementation() const { return active_implementation; }
    const linear::LinearFftState* FftState() const { return fft_state.get(); }
    const std::vector<std::vector<float>>& CurrentImpulseResponses() const { return current_irs; }

private:
    int ChannelCount() const { return std::max (in_channels, out_channels); }
    int InputOf (int channel) const { return in_channels == 1 ? 0 : channel; }
    int ImpulseResponseOf (int channel) const { return current_irs.size() == 1 ? 0 : channel; }
    int OutputOf (int channel) const { return out_channels == 1 ? 0 : channel; }

    void SelectImplementation();
    void PrepareDirectWeights();
    void ProcessDirect (double** output, int num_frames);
    void BuildFftState();
    void ClearFftState();
    void ProcessPartitionedFft (double** output, int num_frames);
    void AdvanceStageWork (int stage, int channel);

    std::vector<std::vector<float>> reversed_irs;
    std::vector<std::vector<float>> reversed_heads;
    std::vector<float> biases;
    std::vector<std::vector<float>> training_irs;
    std::vector<std::vector<float>> current_irs;
    linear::LinearImplementation requested_implementation;
    int active_implementation = 1;
    std::unique_ptr<linear::LinearFftState> fft_state;
};
} // namespace nam
