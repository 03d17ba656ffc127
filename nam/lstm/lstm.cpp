/*
 * Builds and runs a stacked LSTM with a dense output head from a file's sizes and flat weight
 * array. Create applies the channel rule, checks the sizes against the weight count and rate,
 * charges the estimated cost, and only then constructs the LSTM, whose constructor runs the same
 * checks before its base is built. One cursor reads the weight array in a single pass as each
 * LSTMLayer advances it: per layer the gate matrix row by row, the gate biases, the initial hidden
 * state and the initial cell state, then the head matrix and head bias. Process feeds each frame
 * through every layer in turn and then the head.
 */
#include "nam/lstm/lstm.h"

#include "nam/json_util.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace nam
{
namespace lstm
{
namespace
{
// Checked before the DSP part exists, so that nothing is allocated for a file whose
// sizes do not fit its weight array or its sample rate.
int checkedInChannels (int in_channels, int out_channels, int num_layers, int input_size, int hidden_size, size_t weight_count,
                       double expected_sample_rate)
{
    if (in_channels <= 0 || out_channels <= 0)
        throw std::runtime_error ("Channel counts must be positive");
    if (num_layers < 0)
        throw std::runtime_error ("LSTM num_layers must not be negative");
    if (hidden_size < 1)
        throw std::runtime_error ("LSTM hidden_size must be positive");
    if (input_size < 1 || input_size > kMaxLstmInputSize)
        throw std::runtime_error ("LSTM input_size must be between 1 and " + std::to_string (kMaxLstmInputSize));
    if (in_channels > input_size)
        throw std::runtime_error ("LSTM in_channels (" + std::to_string (in_channels) + ") must not exceed input_size ("
                                  + std::to_string (input_size) + ")");
    // Prewarming runs half a second at the training rate; a file's rate must stay within
    // what any audio interface runs at, or that count overflows.
    if (expected_sample_rate != -1.0 && ! (expected_sample_rate > 0.0 && expected_sample_rate <= kMaxModelSampleRate))
        throw std::runtime_error ("LSTM sample rate must be unknown (-1) or between 0 and 768000 Hz");

    // Bounds h by the array length before it is multiplied; the loop below then stops adding once
    // the count is already exceeded.
    if (static_cast<long long> (hidden_size) > static_cast<long long> (weight_count))
        throw std::runtime_error ("LSTM weight array is shorter than the layers and head need");
    const long long h = hidden_size;
    long long needed = 0;
    for (int layer = 0; layer < num_layers; ++layer)
    {
        const long long i = layer == 0 ? input_size : hidden_size;
        // Per layer: the 4h x (i + h) gate matrix, 4h biases, and h each of initial hidden and
        // cell state. For input_size 1 and hidden_size 16 that is 1088 + 64 + 32 = 1184, and a
        // one-output head adds 17, so 1201 weights are needed.
        needed += 4 * h * (i + h) + 4 * h + 2 * h;
        if (needed > static_cast<long long> (weight_count))
            break;
    }
    needed += static_cast<long long> (out_channels) * h + out_channels;
    if (needed > static_cast<long long> (weight_count))
        throw std::runtime_error ("LSTM weight array is shorter than the layers and head need");
    // Returned so that the LSTM constructor can run these checks in its base initialiser, before
    // any member is allocated.
    return in_channels;
}
} // namespace

// The rate is not used here; in_channels and out_channels are 1 when the file leaves them out.
std::unique_ptr<ModelConfig> create_lstm_config (const json& config, double)
{
    auto result = std::make_unique<LSTMConfig>();
    result->num_layers = read_int (config, "num_layers");
    result->input_size = read_int (config, "input_size");
    result->hidden_size = read_int (config, "hidden_size");
    result->in_channels = read_int_or (config, "in_channels", 1);
    result->out_channels = read_int_or (config, "out_channels", 1);
    return result;
}

namespace
{
// What the model below holds and does, from the configuration alone (in double, so
// that no product of a file's sizes can overflow).
ModelCost estimateCost (const LSTMConfig& config, double expected_sample_rate)
{
    const double hidden = std::max (0, config.hidden_size), input = std::max (0, config.input_size);
    double weights = 0.0;
    for (int layer = 0; layer < config.num_layers; ++layer)
    {
        weights += 4.0 * hidden * ((layer == 0 ? input : hidden) + hidden) + 6.0 * hidden;
        if (weights > 1.0e12)
            break; // far past every limit already
    }
    weights += std::max (0, config.out_channels) * (hidden + 1.0);

    ModelCost cost;
    // Four bytes a float. Each weight counts twice, since the file's array and the model's copy
    // both live until Create releases the array, plus input and output buffers for the largest
    // block. The 1201-weight example gives 4 x (2402 + 8192) = 42376 bytes at the default
    // 4096-frame block.
    cost.bytes = 4.0 * (2.0 * weights + current_load_limits().max_block_size * (config.in_channels + config.out_channels + 0.0));
    cost.multiply_adds = weights;
    // Its prewarm runs half a second at the training rate.
    cost.prewarm_samples = std::max (1.0, expected_sample_rate * 0.5);
    // An unknown rate (-1) gives one prewarm sample here, and run_rate charges it as 48 kHz.
    cost.sample_rate = expected_sample_rate;
    return cost;
}
} // namespace

void LSTMConfig::Create (std::unique_ptr<DSP>& out, std::vector<float>&& weights, double expected_sample_rate)
{
    check_model_channels (in_channels, out_channels);
    // The file's own faults are reported first; then what the model would cost.
    checkedInChannels (in_channels, out_channels, num_layers, input_size, hidden_size, weights.size(), expected_sample_rate);
    charge_model_cost (estimateCost (*this, expected_sample_rate));
    out = std::make_unique<LSTM> (in_channels, out_channels, num_layers, input_size, hidden_size, weights, expected_sample_rate);
    // Swapping with an empty vector frees the array's storage, which clear would keep.
    std::vector<float>().swap (weights);
}

LSTMLayer::LSTMLayer (int input_size_, int hidden_size_, const float*& weights)
    : input_size (input_size_), hidden_size (hidden_size_)
{
    const int rows = 4 * hidden_size;
    const int cols = input_size + hidden_size;
    // Filled row by row, so each gate row in the file holds its input weights followed by its
    // recurrent weights.
    weight.resize (rows, cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            weight (r, c) = *weights++;
    bias = Eigen::Map<const Eigen::VectorXf> (weights, rows);
    weights += rows;
    xh.setZero (cols);
    // The initial hidden state goes in the tail of xh, where Step reads the recurrent input and
    // Hidden() reads the output.
    xh.tail (hidden_size) = Eigen::Map<const Eigen::VectorXf> (weights, hidden_size);
    weights += hidden_size;
    cell = Eigen::Map<const Eigen::VectorXf> (weights, hidden_size);
    weights += hidden_size;
    gates.setZero (rows);
}

void LSTMLayer::Step (const Eigen::Ref<const Eigen::VectorXf>& x)
{
    // x must hold input_size values; the tail still holds the previous step's hidden state.
    xh.head (input_size) = x;
    // noalias lets Eigen write the product straight into gates, which neither operand shares.
    gates.noalias() = weight * xh;
    gates += bias;
    // Whole-vector nonlinearities so that they vectorise; Eigen's float tanh and
    // logistic agree with the scalar library functions to float precision.
    const int h = hidden_size;
    const auto inputGate = gates.segment (0, h).array().logistic();
    const auto forgetGate = gates.segment (h, h).array().logistic();
    const auto candidate = gates.segment (2 * h, h).array().tanh();
    // The new cell state is input gate times candidate plus forget gate times the previous cell
    // state.
    cell.array() = inputGate * candidate + forgetGate * cell.array();
    // Writing the new hidden state into the tail of xh makes it both this layer's output and its
    // recurrent input on the next step.
    xh.tail (h).array() = gates.segment (3 * h, h).array().logistic() * cell.array().tanh();
}

LSTM::LSTM (int in_channels_, int out_channels_, int num_layers, int input_size, int hidden_size, const std::vector<float>& weights,
            double expected_sample_rate_)
    : DSP (checkedInChannels (in_channels_, out_channels_, num_layers, input_size, hidden_size, weights.size(), expected_sample_rate_),
           out_channels_, expected_sample_rate_)
{
    // Entries past in_channels are never written by Process and stay zero for every step.
    input.setZero (input_size);
    output.setZero (out_channels);
    const float* cursor = weights.data();
    layers.reserve (static_cast<size_t> (num_layers));
    for (int i = 0; i < num_layers; ++i)
        layers.emplace_back (i == 0 ? input_size : hidden_size, hidden_size, cursor);
    head_weight.resize (out_channels, hidden_size);
    for (int r = 0; r < out_channels; ++r)
        for (int c = 0; c < hidden_size; ++c)
            head_weight (r, c) = *cursor++;
    // The head bias is the last out_channels values of the array; checkedInChannels has already
    // made sure they exist.
    head_bias = Eigen::Map<const Eigen::VectorXf> (cursor, out_channels);
}

int LSTM::PrewarmSamples()
{
    // With the unknown rate -1 the cast of -0.5 is 0, so one sample is returned; 48000 gives
    // 24000.
    const int samples = static_cast<int> (expected_sample_rate * 0.5);
    return samples > 0 ? samples : 1;
}

void LSTM::ProcessSample()
{
    // With no layers the model passes its first channels through: one input into two outputs gives
    // the input and 0.
    if (layers.empty())
    {
        for (int k = 0; k < out_channels; ++k)
            output[k] = k < in_channels ? input[k] : 0.0f;
        return;
    }
    layers.front().Step (input);
    for (size_t i = 1; i < layers.size(); ++i)
        layers[i].Step (layers[i - 1].Hidden());
    output.noalias() = head_weight * layers.back().Hidden();
    output += head_bias;
}

void LSTM::Process (double** in, double** out, int num_frames)
{
    // in and out are indexed by channel, then frame; each sample goes to float for the model and
    // back to double.
    for (int j = 0; j < num_frames; ++j)
    {
        for (int k = 0; k < in_channels; ++k)
            input[k] = static_cast<float> (in[k][j]);
        ProcessSample();
        for (int k = 0; k < out_channels; ++k)
            out[k][j] = static_cast<double> (output[k]);
    }
}
} // namespace lstm
} // namespace nam
