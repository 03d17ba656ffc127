/*
 * Builds Linear models from a configuration and runs them. create_linear_config reads the sizes
 * and the requested implementation. Create checks the weight count against the channel layout,
 * charges an estimated cost and constructs the model, whose constructor splits the flat weights
 * into impulse responses and biases. Reset resamples the stored training-rate responses to the
 * host rate. SetMaxBufferSize sizes the input rings and outputs, then chooses between direct
 * convolution and the partitioned FFT path. Process writes input into the rings before convolving
 * and advancing the ring index.
 */
#include "nam/linear/linear.h"

#include "nam/json_util.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <stdexcept>

namespace nam
{
namespace linear
{
// Under Auto, a receptive field up to 1024 picks implementation 1 (direct) and anything longer
// picks 2 (partitioned FFT). The last row's bound is INT_MAX, so every int receptive field finds a
// row.
const int linear_dispatch_table[7][4] = {
    { 1024, 1, 128, 256 },
    { 2048, 2, 128, 512 },
    { 4096, 2, 128, 1024 },
    { 8192, 2, 128, 2048 },
    { 48000, 2, 64, 4096 },
    { 240000, 2, 64, 8192 },
    { 2147483647, 2, 64, 8192 },
};

LinearImplementation parse_linear_implementation (const std::string& name)
{
    // Matching is done on a lowercased copy, so "FFT" and "Direct" are accepted; the error message
    // quotes the name as given.
    std::string lower = name;
    for (auto& ch : lower)
        ch = static_cast<char> (std::tolower (static_cast<unsigned char> (ch)));

    if (lower == "auto")
        return LinearImplementation::Auto;
    if (lower == "direct" || lower == "legacy" || lower == "old")
        return LinearImplementation::Direct;
    if (lower == "fft" || lower == "partitioned_fft" || lower == "partitioned-fft")
        return LinearImplementation::PartitionedFft;
    throw std::runtime_error ("Unsupported Linear implementation: " + name);
}

std::unique_ptr<ModelConfig> create_linear_config (const json& config, double)
{
    auto result = std::make_unique<LinearConfig>();
    // receptive_field and bias are required and throw when missing; the channel counts default to
    // 1 and the implementation to auto. The rate argument is ignored.
    result->receptive_field = read_int (config, "receptive_field");
    result->bias = config.at ("bias").get<bool>();
    result->in_channels = read_int_or (config, "in_channels", 1);
    result->out_channels = read_int_or (config, "out_channels", 1);
    result->implementation = parse_linear_implementation (config.value ("implementation", std::string ("auto")));
    return result;
}

std::vector<float> resample_impulse_response (const std::vector<float>& ir, double old_rate, double new_rate)
{
    if (! std::isfinite (old_rate) || ! std::isfinite (new_rate) || ! (old_rate > 0.0) || ! (new_rate > 0.0))
        throw std::invalid_argument ("Linear sample rates must be finite and positive");
    // Worked case: 100 taps going from 48000 to 96000 gives ratio 2, 200 output taps and gain 0.5.
    // The gain halves each tap because twice as many taps now sum over the same signal.
    const double ratio = new_rate / old_rate;
    const double length = std::ceil (static_cast<double> (ir.size()) * ratio);
    // The length is checked in double before the int cast below, so a huge ratio cannot overflow
    // that cast.
    if (! std::isfinite (length) || length > kMaxLinearTaps)
        throw std::length_error ("Resampled Linear impulse response is too large");

    const auto size = static_cast<std::int64_t> (ir.size());
    auto tap = [&] (std::int64_t k) { return k < 0 || k >= size ? 0.0 : static_cast<double> (ir[static_cast<size_t> (k)]); };

    // An empty response still yields one tap, and it is zero, because every tap read falls outside
    // the response.
    const int taps = std::max (static_cast<int> (length), 1);
    const double gain = old_rate / new_rate;
    std::vector<float> result (static_cast<size_t> (taps));
    for (int i = 0; i < taps; ++i)
    {
        // Output tap i lies at position i/ratio in the original response. k is the tap before that
        // position and t is the fraction between k and k+1. The Catmull-Rom cubic through taps k-1
        // to k+2 gives the value, and it returns p1 exactly when t is 0.
        const double x = i == 0 ? 0.0 : i / ratio;
        const double floorX = std::floor (x);
        const auto k = static_cast<std::int64_t> (floorX);
        const double t = x - floorX;
        const double p0 = tap (k - 1), p1 = tap (k), p2 = tap (k + 1), p3 = tap (k + 2);
        const double value =
            p1 + 0.5 * t * ((p2 - p0) + t * ((2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3) + t * (3.0 * (p1 - p2) + p3 - p0)));
        const double scaled = gain * value;
        // A rate ratio far from 1 can scale a tap past what a float holds.
        if (! (std::fabs (scaled) <= FLT_MAX))
            throw std::runtime_error ("Linear impulse response does not fit a float at this sample rate ratio");
        result[static_cast<size_t> (i)] = static_cast<float> (scaled);
    }
    return result;
}
} // namespace linear

namespace
{
using linear::LinearImplementation;

// Everything a file can get wrong about the model's shape is checked here, before the
// input rings (32 x receptive field per channel) are allocated.
int checkedReceptiveField (int in_channels, int out_channels, int receptive_field, bool bias, size_t weight_count)
{
    if (in_channels <= 0 || out_channels <= 0)
        throw std::runtime_error ("Channel counts must be positive");
    if (in_channels != out_channels && in_channels != 1 && out_channels != 1)
        throw std::runtime_error ("Linear requires equal channel counts or one input/output channel");
    if (in_channels > linear::kMaxLinearChannels || out_channels > linear::kMaxLinearChannels)
        throw std::runtime_error ("Linear supports at most " + std::to_string (linear::kMaxLinearChannels) + " channels");
    if (receptive_field < 0 || receptive_field > linear::kMaxLinearTaps)
        throw std::runtime_error ("Linear receptive field must be between 0 and " + std::to_string (linear::kMaxLinearTaps));

    // Equal channel counts share one impulse response and one bias. Otherwise each of the max(in,
    // out) channel paths has its own response and each output has its own bias. For in 1, out 2, a
    // receptive field of 100 and bias, 2 x 100 + 2 = 202 weights are expected; for 2 and 2 it is
    // 100 + 1 = 101.
    const std::int64_t responses = in_channels == out_channels ? 1 : std::max (in_channels, out_channels);
    const std::int64_t biasCount = in_channels == out_channels ? 1 : out_channels;
    const std::int64_t expected = static_cast<std::int64_t> (receptive_field) * responses + (bias ? biasCount : 0);
    if (static_cast<std::int64_t> (weight_count) != expected)
        throw std::runtime_error ("Linear parameter count does not match impulse responses and output biases");
    return receptive_field;
}

// Upper bound on the input ring length, which is the receptive field plus 32 times the block size,
// so that it fits an int.
constexpr std::int64_t kMaxRingSize = 2147483647;
} // namespace

namespace linear
{
namespace
{
// What the model below holds and does at the rate it will run at, from the
// configuration alone (in double, so that no product of a file's sizes can overflow).
ModelCost estimateCost (const LinearConfig& config, double expected_sample_rate)
{
    const auto& limits = current_load_limits();
    const double block = limits.max_block_size;
    const double length = std::max (0, config.receptive_field);
    // It follows the host's rate when it knows its own.
    const bool followsHost = limits.sample_rate > 0.0 && std::isfinite (expected_sample_rate) && expected_sample_rate > 0.0;
    // Taps at the run rate: 1000 taps trained at 48000 and run at 96000 become 2000.
    const double taps = followsHost ? std::ceil (length * limits.sample_rate / expected_sample_rate) : length;
    const double in = std::max (0, config.in_channels), out = std::max (0, config.out_channels);
    const double channels = std::max (in, out);
    const double responses = in == out ? 1.0 : channels;

    // Input rings as built and as sized for the block, the impulse responses at the
    // training rate and at the run rate (kept reversed too), the partition spectra and
    // each channel's spectra of past input (complex, about twice the taps each).
    double floats = in * 32.0 * length + in * (taps + 32.0 * block) + responses * (2.0 * length + 2.0 * taps) + out * block;
    floats += 8.0 * taps * (responses + channels);

    // Auto counts as direct when the run-rate taps fit the first dispatch row (1024). Direct cost
    // is one multiply-add per tap per channel path and sample, while the FFT estimate grows with
    // log2 of the taps.
    const bool direct = config.implementation == LinearImplementation::Direct
                        || (config.implementation == LinearImplementation::Auto && taps <= linear_dispatch_table[0][0]);
    ModelCost cost;
    cost.bytes = 4.0 * floats;
    cost.multiply_adds = direct ? channels * taps : channels * 64.0 * std::log2 (taps + 2.0);
    cost.prewarm_samples = 0.0; // its prewarm clears the history instead of running samples
    cost.sample_rate = followsHost ? limits.sample_rate : expected_sample_rate;
    return cost;
}
} // namespace

void LinearConfig::Create (std::unique_ptr<DSP>& out, std::vector<float>&& weights, double expected_sample_rate)
{
    check_model_channels (in_channels, out_channels);
    // The file's own faults are reported first; then what the model would cost.
    checkedReceptiveField (in_channels, out_channels, receptive_field, bias, weights.size());
    charge_model_cost (estimateCost (*this, expected_sample_rate));
    out = std::make_unique<Linear> (in_channels, out_channels, receptive_field, bias, weights, expected_sample_rate, implementation);
    // Swapping with an empty vector releases the weights' memory; the constructor has already
    // copied what it needs.
    std::vector<float>().swap (weights);
}
} // namespace linear

// checkedReceptiveField runs in the initializer list, so a bad weight count or shape throws before
// the Buffer base allocates its rings.
Linear::Linear (int in_channels_, int out_channels_, int receptive_field_, bool bias, const std::vector<float>& weights,
                double expected_sample_rate_, LinearImplementation implementation)
    : Buffer (in_channels_, out_channels_,
              checkedReceptiveField (in_channels_, out_channels_, receptive_field_, bias, weights.size()),
              expected_sample_rate_),
      requested_implementation (implementation)
{
    const int responses = in_channels == out_channels ? 1 : std::max (in_channels, out_channels);
    const int biasCount = in_channels == out_channels ? 1 : out_channels;
    const auto length = static_cast<size_t> (receptive_field_);

    current_irs.resize (static_cast<size_t> (responses));
    // Weights are laid out as the responses back to back, receptive_field taps each, followed by
    // the biases. For in 1, out 2 and 3 taps, weights 0-2 and 3-5 are the two responses, and
    // weights 6 and 7 are the biases.
    for (size_t m = 0; m < current_irs.size(); ++m)
        current_irs[m].assign (weights.begin() + static_cast<std::ptrdiff_t> (m * length),
                               weights.begin() + static_cast<std::ptrdiff_t> ((m + 1) * length));
    // The unchanged training-rate responses are kept so that every Reset resamples from them.
    training_irs = current_irs;
    PrepareDirectWeights();

    biases.assign (static_cast<size_t> (out_channels), 0.0f);
    // With a shared bias (equal channel counts), every output channel takes the same single
    // weight; without bias, all biases stay zero.
    if (bias)
        for (int c = 0; c < out_channels; ++c)
            biases[static_cast<size_t> (c)] = weights[length * static_cast<size_t> (responses) + (biasCount == 1 ? 0u : static_cast<size_t> (c))];

    SelectImplementation();
}

Linear::~Linear() = default;

// Any host rate is accepted once the training rate is known and positive, because Reset resamples
// to the host rate.
bool Linear::HandlesSampleRate (double) { return std::isfinite (expected_sample_rate) && expected_sample_rate > 0.0; }

int Linear::PrewarmSamples() { return receptive_field; }

void Linear::SelectImplementation()
{
    int implementation = static_cast<int> (requested_implementation);
    if (requested_implementation == LinearImplementation::Auto)
    {
        const int* row = nullptr;
        for (const auto& candidate : linear::linear_dispatch_table)
            if (candidate[0] >= receptive_field)
            {
                row = candidate;
                break;
            }
        if (row == nullptr)
            throw std::runtime_error ("No Linear implementation dispatch entry for receptive field");
        implementation = row[1];
    }

    active_implementation = implementation;
    // The FFT state is rebuilt from current_irs on each call, so it follows any change of the
    // responses or of the receptive field; direct processing drops it.
    if (implementation == 2)
        BuildFftState();
    else
        fft_state.reset();
}

void Linear::PrepareDirectWeights()
{
    // The direct path dots the reversed taps with a history window ordered oldest to newest, so
    // the last reversed entry, which is the first tap, meets the newest sample.
    reversed_irs.resize (current_irs.size());
    for (size_t m = 0; m < current_irs.size(); ++m)
    {
        reversed_irs[m].resize (current_irs[m].size());
        std::reverse_copy (current_irs[m].begin(), current_irs[m].end(), reversed_irs[m].begin());
    }
}

void Linear::Reset (double sample_rate, int max_buffer_size_)
{
    if (! std::isfinite (sample_rate) || sample_rate <= 0.0)
        throw std::invalid_argument ("Linear processing sample rate must be finite and positive");
    // -1 marks an unknown training rate; in that case the responses are used as they are at any
    // host rate.
    const bool trainingRateKnown = expected_sample_rate != -1.0;
    if (trainingRateKnown && (! std::isfinite (expected_sample_rate) || expected_sample_rate <= 0.0))
        throw std::invalid_argument ("Linear training sample rate must be finite and positive, or unknown (-1)");
    if (max_buffer_size_ < 0)
        throw std::invalid_argument ("Linear maximum buffer size must be non-negative");

    // Resampling always starts from training_irs, so repeated Resets at different rates do not
    // compound interpolation error.
    auto irs = training_irs;
    if (trainingRateKnown && expected_sample_rate != sample_rate)
        for (auto& ir : irs)
            ir = linear::resample_impulse_response (ir, expected_sample_rate, sample_rate);

    // All responses have the same length, so the first one gives the new receptive field. It is
    // checked against the ring limit before any member changes, which leaves the model untouched
    // if this throws.
    if (static_cast<std::int64_t> (irs.front().size()) + 32 * static_cast<std::int64_t> (max_buffer_size_) > kMaxRingSize)
        throw std::length_error ("Linear input buffer is too large");

    current_irs = std::move (irs);
    receptive_field = static_cast<int> (current_irs.front().size());
    PrepareDirectWeights();
    DSP::Reset (sample_rate, max_buffer_size_);
}

void Linear::SetMaxBufferSize (int max_buffer_size_)
{
    // Each input ring holds the receptive field plus 32 blocks; the check is done in 64-bit before
    // the int sum below is formed.
    if (max_buffer_size_ < 0 || static_cast<std::int64_t> (receptive_field) + 32 * static_cast<std::int64_t> (max_buffer_size_) > kMaxRingSize)
        throw std::length_error ("Linear input buffer is too large");

    DSP::SetMaxBufferSize (max_buffer_size_);
    SetReceptiveField (receptive_field, receptive_field + 32 * max_buffer_size_);
    for (auto& out : outputs)
        out.assign (static_cast<size_t> (max_buffer_size_), 0.0f);
    // Called last, so that the FFT partitions match the receptive field that Reset may have
    // changed.
    SelectImplementation();
}

void Linear::Prewarm()
{
    // A model that was never sized gets a default block size first, so the rings cleared below
    // exist.
    if (max_buffer_size == 0)
        SetMaxBufferSize (kPrewarmBufferSize);
    for (auto& ring : input_buffers)
        std::fill (ring.begin(), ring.end(), 0.0f);
    for (auto& out : outputs)
        std::fill (out.begin(), out.end(), 0.0f);
    ResetInputBufferIndex();
    // With the history and the FFT state zeroed, the model behaves as if it had heard only
    // silence, without running any samples.
    if (fft_state)
        ClearFftState();
}

void Linear::Process (double** input, double** output, int num_frames)
{
    // Each output includes the current input sample, so the frames go into the rings first and the
    // index advances only afterwards.
    UpdateInputBuffers (input, num_frames);
    if (active_implementation == 2)
        ProcessPartitionedFft (output, num_frames);
    else
        ProcessDirect (output, num_frames);
    AdvanceInputBufferIndex (num_frames);
}

void Linear::ProcessDirect (double** output, int num_frames)
{
    // Outputs start at the bias and each channel path adds into its output, so with one output
    // channel all paths sum there.
    for (int c = 0; c < out_channels; ++c)
        std::fill (output[c], output[c] + num_frames, static_cast<double> (biases[static_cast<size_t> (c)]));

    if (receptive_field == 0)
        return;

    // Channel path i takes input InputOf(i), response ImpulseResponseOf(i) and output OutputOf(i).
    // One input fans out to several outputs, several inputs sum into one output, and equal counts
    // run channel by channel through the shared response.
    for (int i = 0; i < ChannelCount(); ++i)
    {
        const auto& reversed = reversed_irs[static_cast<size_t> (ImpulseResponseOf (i))];
        const Eigen::Map<const Eigen::VectorXf> taps (reversed.data(), receptive_field);
        const float* ring = input_buffers[static_cast<size_t> (InputOf (i))].data();
        double* out = output[OutputOf (i)];
        for (int n = 0; n < num_frames; ++n)
        {
            // The window is the receptive_field samples ending at frame n; this relies on the ring
            // holding receptive_field - 1 samples of history before input_buffer_offset.
            const Eigen::Map<const Eigen::VectorXf> history (ring + input_buffer_offset + n - receptive_field + 1, receptive_field);
            out[n] += static_cast<double> (taps.dot (history));
        }
    }
}
} // namespace nam
