/*
 * Builds and runs a feed-forward stack of dilated two-tap convolutions from a parsed configuration
 * and one flat weight array. parse_convnet_config reads the JSON into a ConvNetConfig. Create
 * first checks the shape against the weight count, then charges an estimated cost, then constructs
 * the ConvNet, whose constructor reads the weights in file order through a single advancing
 * cursor. SetMaxBufferSize must run before Process, because it sizes every layer, block and head
 * matrix and grows the input rings. Process gathers a block from the inherited rings, runs it
 * through each layer in turn and then the head, and afterwards advances the ring position.
 */
#include "nam/convnet/convnet.h"

#include "nam/json_util.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>
#include <string>

namespace nam
{
namespace convnet
{
namespace
{
// Called for every layer before its weights are counted, so an uneven grouping throws before any
// size is trusted.
void checkGroups (int in_channels, int out_channels, int groups)
{
    if (groups < 1)
        throw std::runtime_error ("numGroups (" + std::to_string (groups) + ") must be at least 1");
    if (in_channels % groups != 0)
        throw std::runtime_error ("in_channels (" + std::to_string (in_channels) + ") must be divisible by numGroups ("
                                  + std::to_string (groups) + ")");
    if (out_channels % groups != 0)
        throw std::runtime_error ("out_channels (" + std::to_string (out_channels) + ") must be divisible by numGroups ("
                                  + std::to_string (groups) + ")");
}

// The whole shape is checked and the weights counted before anything is allocated: a
// file's sizes must match its weight array, which bounds every allocation but the
// dilations, and those are capped.
int checkedReceptiveField (int in_channels, int out_channels, int channels, const std::vector<int>& dilations, bool batchnorm,
                           int groups, size_t weight_count)
{
    if (in_channels <= 0 || out_channels <= 0)
        throw std::runtime_error ("Channel counts must be positive");
    if (channels <= 0)
        throw std::runtime_error ("ConvNet channels must be positive");
    if (dilations.empty())
        throw std::runtime_error ("ConvNet requires at least one dilation");
    for (const int dilation : dilations)
        if (dilation < 1 || dilation > kMaxConvNetDilation)
            throw std::runtime_error ("ConvNet dilations must be between 1 and " + std::to_string (kMaxConvNetDilation));

    // Each of these counts needs at least as many weights; checking that first keeps
    // the products below far from overflow.
    const auto available = static_cast<long long> (weight_count);
    if (channels > available || in_channels > available || out_channels > available)
        throw std::runtime_error ("ConvNet weight array is shorter than the layers and head need");

    long long needed = 0;
    // The loop stops once needed passes available, since the array is already too short at that
    // point.
    for (size_t i = 0; i < dilations.size() && needed <= available; ++i)
    {
        const int layerIn = i == 0 ? in_channels : channels;
        checkGroups (layerIn, channels, groups);
        // Only layers without batch norm carry a convolution bias. With batch norm, each layer
        // instead supplies mean, variance, gamma and beta per channel plus one epsilon, e.g. 4 *
        // 16 + 1 = 65 floats for 16 channels.
        needed += Conv1D::CountWeights (layerIn, channels, 2, ! batchnorm, groups);
        if (batchnorm)
            needed += 4LL * channels + 1;
    }
    // The head is an out_channels x channels matrix plus one bias per output, e.g. 16 + 1 = 17
    // floats for 16 channels and one output.
    needed += static_cast<long long> (out_channels) * channels + out_channels;

    // The match must be exact: a short array and a longer one both throw.
    if (static_cast<long long> (weight_count) < needed)
        throw std::runtime_error ("ConvNet weight array is shorter than the layers and head need");
    if (static_cast<long long> (weight_count) > needed)
        throw std::runtime_error ("Didn't touch all the weights when initializing ConvNet");
    // The largest dilation becomes the Buffer base's receptive field. The list was checked to be
    // non-empty above.
    return *std::max_element (dilations.begin(), dilations.end());
}
// What the model below holds and does, from the configuration alone (in double, so
// that no product of a file's sizes can overflow).
ModelCost estimateCost (const ConvNetConfig& config, double expected_sample_rate)
{
    const double block = current_load_limits().max_block_size;
    // The clamps keep the estimate defined for any configuration, even one whose sizes would be
    // rejected.
    const double in = std::max (0, config.in_channels), out = std::max (0, config.out_channels);
    const double channels = std::max (0, config.channels), groups = std::max (1, config.groups);
    double floats = 0.0, multiplyAdds = 0.0, prewarm = 1.0, maxDilation = 0.0;
    for (size_t i = 0; i < config.dilations.size(); ++i)
    {
        const double layerIn = i == 0 ? in : channels;
        const double dilation = std::max (0, config.dilations[i]);
        const double dense = 2.0 * layerIn * channels;
        multiplyAdds += convolution_multiply_adds (layerIn, channels, 2.0, groups) + (config.batchnorm ? 2.0 * channels : 0.0);
        // Weights as read and as stored, the history ring and the layer's two outputs.
        floats += 2.0 * dense + 5.0 * channels + layerIn * (block + 2.0 * dilation) + 2.0 * channels * block;
        // Starts at 1 and adds each dilation, the same count the constructor uses for
        // prewarm_samples.
        prewarm += dilation;
        maxDilation = std::max (maxDilation, dilation);
    }
    multiplyAdds += out * channels;
    floats += 2.0 * (out * channels + out) + (in + out) * block;
    // The input rings: 32 times the furthest look-back or the block, rounded up to a power of two.
    floats += in * 2.0 * 32.0 * (maxDilation + block);

    ModelCost cost;
    // Four bytes per float.
    cost.bytes = 4.0 * floats;
    cost.multiply_adds = multiplyAdds;
    cost.prewarm_samples = prewarm;
    cost.sample_rate = expected_sample_rate;
    return cost;
}
} // namespace

ConvNetConfig parse_convnet_config (const json& config)
{
    ConvNetConfig result;
    // config.at throws when dilations, batchnorm or activation is missing; groups and both channel
    // counts default to 1.
    result.channels = read_int (config, "channels");
    for (const auto& dilation : config.at ("dilations").get<std::vector<json>>())
        result.dilations.push_back (json_to_int (dilation, "dilations"));
    result.batchnorm = config.at ("batchnorm").get<bool>();
    result.activation = parse_activation_config (config.at ("activation"));
    result.groups = read_int_or (config, "groups", 1);
    result.in_channels = read_int_or (config, "in_channels", 1);
    result.out_channels = read_int_or (config, "out_channels", 1);
    return result;
}

std::unique_ptr<ModelConfig> create_convnet_config (const json& config, double)
{
    return std::make_unique<ConvNetConfig> (parse_convnet_config (config));
}

void ConvNetConfig::Create (std::unique_ptr<DSP>& out, std::vector<float>&& weights, double expected_sample_rate)
{
    check_model_channels (in_channels, out_channels);
    // The file's own faults are reported first; then what the model would cost.
    checkedReceptiveField (in_channels, out_channels, channels, dilations, batchnorm, groups, weights.size());
    // The estimate is charged only after the file's own shape and weight count have passed.
    charge_model_cost (estimateCost (*this, expected_sample_rate));
    out = std::make_unique<ConvNet> (in_channels, out_channels, channels, dilations, batchnorm, activation, weights,
                                     expected_sample_rate, groups);
    // Swapping with an empty vector frees the array's storage, which clear would keep allocated.
    std::vector<float>().swap (weights);
}

// The check runs again in the base initializer, so direct construction is validated before the
// Buffer rings are sized from its result.
ConvNet::ConvNet (int in_channels_, int out_channels_, int channels, const std::vector<int>& dilations, bool batchnorm,
                  const ActivationConfig& activation, const std::vector<float>& weights, double expected_sample_rate_, int groups)
    : Buffer (in_channels_, out_channels_,
              checkedReceptiveField (in_channels_, out_channels_, channels, dilations, batchnorm, groups, weights.size()),
              expected_sample_rate_)
{
    // SetSizeAndWeights advances this cursor through its reference. Each layer's batch norm values
    // follow its convolution, and the head comes last.
    const float* cursor = weights.data();
    layers.resize (dilations.size());
    for (size_t i = 0; i < dilations.size(); ++i)
    {
        auto& layer = layers[i];
        layer.batchnorm = batchnorm;
        // The first layer reads in_channels inputs and the later ones read channels. The kernel
        // size is always 2, and a bias is read only without batch norm.
        layer.conv.SetSizeAndWeights (i == 0 ? in_channels : channels, channels, 2, dilations[i], ! batchnorm, groups, cursor);
        if (batchnorm)
        {
            const Eigen::Map<const Eigen::VectorXf> mean (cursor, channels);
            const Eigen::Map<const Eigen::VectorXf> variance (cursor + channels, channels);
            const Eigen::Map<const Eigen::VectorXf> gamma (cursor + 2 * channels, channels);
            const Eigen::Map<const Eigen::VectorXf> beta (cursor + 3 * channels, channels);
            const float epsilon = cursor[4 * channels];
            cursor += 4 * channels + 1;
            layer.norm.scale.resize (channels);
            layer.norm.offset.resize (channels);
            for (int c = 0; c < channels; ++c)
            {
                // A variance plus epsilon that is not positive would give NaN from the
                // first sample on: such a file is damaged.
                const float denominator = epsilon + variance[c];
                // The test is written as a negated comparison so that a NaN sum also throws.
                if (! (denominator > 0.0f))
                    throw std::runtime_error ("ConvNet layer " + std::to_string (i) + ": batch norm variance plus epsilon must be positive (damaged file)");
                // This folds gamma * (x - mean) / sqrt(var + eps) + beta into x * scale + offset.
                // For example, gamma 2, variance 3, epsilon 1, mean 0.5 and beta 0 give scale 1
                // and offset -0.5.
                const float scale = gamma[c] / std::sqrt (denominator);
                const float offset = beta[c] - mean[c] * scale;
                if (! std::isfinite (scale) || ! std::isfinite (offset))
                    throw std::runtime_error ("ConvNet layer " + std::to_string (i) + ": batch norm scale is not a finite number (damaged file)");
                layer.norm.scale[c] = scale;
                layer.norm.offset[c] = offset;
            }
        }
        layer.activation = create_activation (activation);
        // Process calls Apply on every layer's activation, so a null one is rejected here.
        if (! layer.activation)
            throw std::runtime_error ("ConvNet activation could not be created");
    }

    head.weight.resize (out_channels, channels);
    // The file stores the head row by row, while the Eigen matrix is column-major, hence the
    // element-wise copy instead of a Map.
    for (int r = 0; r < out_channels; ++r)
        for (int c = 0; c < channels; ++c)
            head.weight (r, c) = *cursor++;
    head.bias = Eigen::Map<const Eigen::VectorXf> (cursor, out_channels);
    cursor += out_channels;

    // The prewarm count is 1 plus the sum of the dilations, e.g. 16 for {1, 2, 4, 8}. The sum
    // saturates at INT_MAX because each dilation is capped but the number of layers is not.
    long long prewarm = 1;
    for (const int dilation : dilations)
        prewarm = std::min<long long> (INT_MAX, prewarm + dilation);
    prewarm_samples = static_cast<int> (prewarm);
}

void ConvNet::SetMaxBufferSize (int max_buffer_size_)
{
    DSP::SetMaxBufferSize (max_buffer_size_);
    // Negative sizes allocate nothing; the base still records the value as given.
    const int frames = std::max (0, max_buffer_size_);
    for (auto& layer : layers)
    {
        layer.conv.SetMaxBufferSize (frames);
        layer.output.setZero (layer.conv.GetOutChannels(), frames);
    }
    block_input.setZero (in_channels, frames);
    head_output.setZero (out_channels, frames);

    // Grow the input rings now to the size the first full block would ask for, so that
    // Process never reallocates them.
    const long long wanted = 32LL * frames + receptive_field;
    if (! input_buffers.empty() && static_cast<long long> (input_buffers[0].size()) < wanted)
    {
        long long size = 2;
        while (size < wanted)
            size *= 2;
        if (size > INT_MAX)
            throw std::length_error ("Input buffer size overflows a 32-bit count");
        SetReceptiveField (receptive_field, static_cast<int> (size));
    }
    for (auto& out : outputs)
        out.assign (static_cast<size_t> (frames), 0.0f);
}

void ConvNet::Process (double** input, double** output, int num_frames)
{
    // Writes this block into the rings at input_buffer_offset, rewinding first if it would not
    // fit.
    UpdateInputBuffers (input, num_frames);
    const int n = num_frames;
    // Copies the block into block_input before the offset is advanced at the end.
    for (int c = 0; c < in_channels; ++c)
        block_input.row (c).head (n) = Eigen::Map<const Eigen::RowVectorXf> (input_buffers[static_cast<size_t> (c)].data() + input_buffer_offset, n);

    const Eigen::MatrixXf* layerInput = &block_input;
    for (auto& layer : layers)
    {
        // Each Conv1D keeps its own input history, so only the current n frames are passed in.
        layer.conv.Process (layerInput->leftCols (n), n);
        auto out = layer.output.leftCols (n);
        out = layer.conv.output.leftCols (n);
        if (layer.batchnorm)
            out = (out.array().colwise() * layer.norm.scale.array()).colwise() + layer.norm.offset.array();
        layer.activation->Apply (out);
        layerInput = &layer.output;
    }

    auto headOut = head_output.leftCols (n);
    // layers is never empty, since at least one dilation is required.
    headOut.noalias() = head.weight * layers.back().output.leftCols (n);
    headOut.colwise() += head.bias;
    for (int c = 0; c < out_channels; ++c)
        for (int j = 0; j < n; ++j)
            output[c][j] = static_cast<double> (headOut (c, j));

    // Must follow the read above, so that the next block is written just after this one.
    AdvanceInputBufferIndex (n);
}
} // namespace convnet
} // namespace nam
