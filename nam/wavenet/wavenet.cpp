/*
 * Builds and runs a WaveNet model: the constructor checks the layer arrays, the optional
 * post-stack head and the condition model against one another and against fixed size limits, in
 * 64-bit or double arithmetic, before anything is allocated. It then builds the arrays and head,
 * consumes the flat weight vector in one fixed order, and attaches fast kernels to each array for
 * which FastLayerArray::Create returns any. SetMaxBufferSize sizes every buffer and must come
 * before Process. Process converts the host's doubles to float, optionally runs the condition
 * model, and chains each array's residual output and head sum into the next. It then scales the
 * last head output and optionally passes it through the post-stack head. Prewarm reuses saved
 * histories where it can.
 */
#include "nam/wavenet/wavenet.h"

#include <algorithm>
#include <climits>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <string>

namespace nam
{
namespace wavenet
{
namespace
{
// Upper bounds that no real capture comes near, checked before anything is
// allocated so that a damaged or hostile file cannot exhaust memory.
constexpr long long kMaxParameterFloats = 1LL << 26; // 256 MiB of weight storage
constexpr long long kMaxHistoryFloats = 1LL << 26; // 256 MiB of convolution history
constexpr long long kMaxReceptiveField = 1LL << 20; // about 22 s at 48 kHz
// Keeps every product of two sizes (2 x bottleneck and the like) inside 32 bits.
constexpr long long kMaxDimension = 1LL << 24;

// Takes long long so that every int field compares without narrowing; both ends are rejected, zero
// and negatives as well as anything above 2^24.
void requirePositive (long long value, const std::string& what)
{
    if (value < 1)
        throw std::runtime_error ("WaveNet: " + what + " must be at least 1 (got " + std::to_string (value) + ")");
    if (value > kMaxDimension)
        throw std::runtime_error ("WaveNet: " + what + " is too large (" + std::to_string (value) + ")");
}

// Each message carries the array index so that a bad file points at its entry. Inactive head1x1
// and FiLM entries are skipped, so their fields are never checked.
void checkValueRanges (int in_channels, const std::vector<LayerArrayParams>& arrays, const std::optional<PostStackHeadConfig>& head)
{
    requirePositive (in_channels, "in_channels");
    for (size_t i = 0; i < arrays.size(); ++i)
    {
        const auto& a = arrays[i];
        const std::string P = "layer array " + std::to_string (i) + " ";
        requirePositive (a.input_size, P + "input_size");
        requirePositive (a.condition_size, P + "condition_size");
        requirePositive (a.channels, P + "channels");
        requirePositive (a.bottleneck, P + "bottleneck");
        requirePositive (a.head_size, P + "head_size");
        requirePositive (a.head_dilation, P + "head_dilation");
        requirePositive (a.groups_input, P + "groups_input");
        requirePositive (a.groups_input_mixin, P + "groups_input_mixin");
        requirePositive (a.layer1x1.groups, P + "layer1x1 groups");
        if (a.head1x1.active)
        {
            requirePositive (a.head1x1.out_channels, P + "head1x1 out_channels");
            requirePositive (a.head1x1.groups, P + "head1x1 groups");
        }
        for (const auto* film : { &a.conv_pre_film, &a.conv_post_film, &a.input_mixin_pre_film, &a.input_mixin_post_film, &a.activation_pre_film,
                                  &a.activation_post_film, &a.layer1x1_post_film, &a.head1x1_post_film })
            if (film->active)
                requirePositive (film->groups, P + "FiLM groups");
        for (const int k : a.kernel_sizes)
            requirePositive (k, P + "kernel size");
        for (const int d : a.dilations)
            requirePositive (d, P + "dilation");
    }
    if (head)
    {
        requirePositive (head->channels, "head channels");
        requirePositive (head->out_channels, "head out_channels");
    }
}

// Floats the dense layers store (grouped taps keep the zeros between the groups) and
// floats of history besides the block; in double, so that no product can overflow.
struct StorageEstimate
{
    double parameters = 0;
    double history = 0;
    double receptive_field = 0;

    // A kernel k at dilation d looks back (k-1)*d samples. For example, kernel 3, dilation 8 and
    // 16 input channels give a lookback of 16, 512 history floats and 48*out weights. Lookbacks
    // add up because the convolutions run in series.
    void AddConv (double in, double out, double kernel, double dilation)
    {
        parameters += kernel * in * out;
        const double lookback = (kernel - 1) * dilation;
        history += 2 * in * lookback;
        receptive_field += lookback;
    }
};

StorageEstimate estimateStorage (const std::vector<LayerArrayParams>& arrays, const std::optional<PostStackHeadConfig>& head)
{
    StorageEstimate estimate;
    for (const auto& a : arrays)
    {
        // Expects gating_modes and kernel_sizes to have an entry for every dilation, since all
        // three are indexed by the same k.
        const double C = a.channels, B = a.bottleneck, S = a.condition_size;
        estimate.parameters += a.input_size * C;
        for (size_t k = 0; k < a.dilations.size(); ++k)
        {
            // Every gating mode except NONE doubles the convolution's output to 2*B.
            const double GB = a.gating_modes[k] == GatingMode::NONE ? B : 2 * B;
            estimate.AddConv (C, GB, a.kernel_sizes[k], a.dilations[k]);
            estimate.parameters += S * GB + B * C + B * (a.head1x1.active ? a.head1x1.out_channels : 0);
            // A generous allowance: all eight FiLM slots are counted at the widest of the layer's
            // channel counts, whether they are active or not.
            estimate.parameters += 8 * S * 2 * std::max ({ C, GB, S, static_cast<double> (a.head1x1.out_channels) });
        }
        estimate.AddConv (a.HeadWidth(), a.head_size, a.head_kernel_size, a.head_dilation);
    }
    if (head)
    {
        double width = head->in_channels;
        for (size_t k = 0; k < head->kernel_sizes.size(); ++k)
        {
            const double out = k + 1 == head->kernel_sizes.size() ? head->out_channels : head->channels;
            // Kernels below 1 count as 1 here; the PostStackHead constructor rejects them later.
            estimate.AddConv (width, out, std::max (1, head->kernel_sizes[k]), 1);
            width = head->channels;
        }
    }
    return estimate;
}

std::string formatCount (double value)
{
    std::ostringstream stream;
    // With 15 significant digits, integral counts up to 10^15 print in full, so 100000000 shows as
    // such rather than as 1e+08.
    stream << std::setprecision (15) << value;
    return stream.str();
}

void checkStorage (const StorageEstimate& estimate)
{
    if (estimate.parameters > kMaxParameterFloats)
        throw std::runtime_error ("WaveNet: layer sizes are too large (" + formatCount (estimate.parameters) + " weight values)");
    // Adds 1 for the current sample: a single kernel-3, dilation-1 convolution gives a receptive
    // field of 2, which reports as 3 samples.
    if (estimate.history > kMaxHistoryFloats || estimate.receptive_field + 1 > kMaxReceptiveField)
        throw std::runtime_error ("WaveNet: receptive field is too large (" + formatCount (estimate.receptive_field + 1) + " samples)");
}

// Runs in the WaveNet member-initializer list, so an empty array list is rejected before
// arrays.back() is touched anywhere. with_head without a head config falls through to the last
// head_size here and is rejected later in the constructor body.
int outChannelsOf (const std::vector<LayerArrayParams>& arrays, bool with_head, const std::optional<PostStackHeadConfig>& head)
{
    if (arrays.empty())
        throw std::runtime_error ("WaveNet requires at least one layer array");
    if (with_head && head)
        return head->out_channels;
    return arrays.back().head_size;
}
} // namespace

// ---------------------------------------------------------------------------

LayerArray::LayerArray (const LayerArrayParams& p)
    : rechannel (p.input_size, p.channels, false, 1), head_width (p.HeadWidth())
{
    // The head convolution maps the summed head width to head_size, using the array's own kernel,
    // bias and dilation.
    head_rechannel.SetSize (head_width, p.head_size, p.head_kernel_size, p.head_bias, p.head_dilation, 1);
    layers.reserve (p.dilations.size());
    for (size_t k = 0; k < p.dilations.size(); ++k)
        layers.emplace_back (WaveNetLayerParams::FromArray (p, k));
}

// The pointer is advanced past what each part consumes. This order must match CountWeights' sums
// and the layout of the weight vector.
void LayerArray::SetWeights (const float*& weights)
{
    rechannel.SetWeights (weights);
    for (auto& layer : layers)
        layer.SetWeights (weights);
    head_rechannel.SetWeights (weights);
}

void LayerArray::SetMaxBufferSize (int n)
{
    // Needs at least one layer. array_output and head_sum are sized even on the fast path, because
    // Process still writes the one and may pass the other as a seed.
    array_output.resize (layers.front().GetConv().GetInChannels(), n);
    head_sum.resize (head_width, n);
    if (fast)
    {
        fast->SetMaxBufferSize (n);
        return;
    }
    rechannel.SetMaxBufferSize (n);
    head_rechannel.SetMaxBufferSize (n);
    for (auto& layer : layers)
        layer.SetMaxBufferSize (n);
}

void LayerArray::Process (const ConstFrames& input, const ConstFrames& condition, int n, const LayerArray* previous, const LayerArray* next)
{
    if (fast)
    {
        // Chains directly onto a previous array only when that array also runs fast kernels.
        const FastLayerArray* chained = previous != nullptr ? previous->fast.get() : nullptr;
        const ConstFrames startSum (head_sum);
        // A fast next array takes the planes; matrices only for the layers' path and the output.
        const bool nextTakesPlanes = next != nullptr && next->fast != nullptr;
        // The head-sum seed is passed only when a previous array exists but is not fast;
        // WaveNet::Process has then copied that array's head output into head_sum. The first array
        // gets no seed and starts from zeros.
        fast->Process (input, condition, previous != nullptr && chained == nullptr ? &startSum : nullptr, chained, n, next != nullptr && ! nextTakesPlanes,
                       ! nextTakesPlanes, array_output);
        return;
    }
    // Slow path: the input is rechanneled and then run through the layers in series. Each layer's
    // residual output feeds the next, and each layer's head output is added to head_sum.
    rechannel.Process (input, n);
    for (size_t k = 0; k < layers.size(); ++k)
    {
        if (k == 0)
            layers[k].Process (rechannel.output, condition, n);
        else
            layers[k].Process (layers[k - 1].ResidualOutput(), condition, n);
        // head_sum must already hold the previous array's head output, or zeros, because it is
        // added to here rather than assigned.
        head_sum.leftCols (n) += layers[k].HeadOutput().leftCols (n);
    }
    // Copied out so that the next array reads its input from this array's own matrix.
    array_output.leftCols (n) = layers.back().ResidualOutput().leftCols (n);
    head_rechannel.Process (head_sum, n);
}

bool LayerArray::HasSnapshot()
{
    if (fast)
        return fast->HasSnapshot();
    // True only when every history convolution has a snapshot; an array with no layers would still
    // check head_rechannel.
    bool all = true;
    ForEachHistoryConv ([&all] (Conv1D& conv) { all = all && conv.HasSnapshot(); });
    return all;
}

void LayerArray::SnapshotHistory()
{
    if (fast)
        fast->SnapshotHistory();
    else
        ForEachHistoryConv ([] (Conv1D& conv) { conv.SnapshotHistory(); });
}

void LayerArray::RestoreHistory()
{
    if (fast)
        fast->RestoreHistory();
    else
        ForEachHistoryConv ([] (Conv1D& conv) { conv.RestoreHistory(); });
}

// ---------------------------------------------------------------------------

PostStackHead::PostStackHead (const PostStackHeadConfig& c) : in_channels (c.in_channels), out_channels (c.out_channels)
{
    // Each stage applies its own activation instance and then its convolution. Widths run
    // in_channels, then channels, and the last stage outputs out_channels. For example,
    // kernel_sizes {3, 1} with 8 in, 16 channels and 1 out give 8 to 16 at kernel 3, then 16 to 1
    // at kernel 1. A single entry maps in_channels straight to out_channels.
    if (c.kernel_sizes.empty())
        throw std::runtime_error ("WaveNet Head: kernel_sizes must be non-empty");
    int width = c.in_channels;
    for (size_t k = 0; k < c.kernel_sizes.size(); ++k)
    {
        if (c.kernel_sizes[k] < 1)
            throw std::runtime_error ("WaveNet Head: kernel_sizes entries must be >= 1");
        // A null activation means the configured name is not supported, so construction stops
        // here.
        auto activation = create_activation (c.activation);
        if (activation == nullptr)
            throw std::runtime_error ("WaveNet Head: unsupported activation for post-stack head");
        activations.push_back (std::move (activation));
        const int out = k + 1 == c.kernel_sizes.size() ? c.out_channels : c.channels;
        convs.emplace_back();
        convs.back().SetSize (width, out, c.kernel_sizes[k], true, 1, 1);
        width = c.channels;
    }
}

// ---------------------------------------------------------------------------

long long WaveNet::CountWeights (const std::vector<LayerArrayParams>& arrays, const std::optional<PostStackHeadConfig>& head)
{
    // Sums the parts in the same order SetWeights consumes them, without building anything.
    long long count = 0;
    for (const auto& a : arrays)
    {
        count += Conv1x1::CountWeights (a.input_size, a.channels, false, 1);
        for (size_t k = 0; k < a.dilations.size(); ++k)
            count += WaveNetLayer::CountWeights (WaveNetLayerParams::FromArray (a, k));
        count += Conv1D::CountWeights (a.HeadWidth(), a.head_size, a.head_kernel_size, a.head_bias, 1);
    }
    if (head)
    {
        long long width = head->in_channels;
        for (size_t k = 0; k < head->kernel_sizes.size(); ++k)
        {
            const long long out = k + 1 == head->kernel_sizes.size() ? head->out_channels : head->channels;
            count += Conv1D::CountWeights (width, out, head->kernel_sizes[k], true, 1);
            width = head->channels;
        }
    }
    // The head scale is the final value of the weight vector.
    return count + 1; // the head scale
}

WaveNet::WaveNet (int in_channels_,
                  const std::vector<LayerArrayParams>& arrays,
                  float head_scale_,
                  bool with_head,
                  std::optional<PostStackHeadConfig> head_config,
                  std::vector<float>&& weights,
                  std::unique_ptr<DSP> condition_dsp_,
                  double expected_sample_rate_)
    : DSP (in_channels_, outChannelsOf (arrays, with_head, head_config), expected_sample_rate_),
      condition_dsp (std::move (condition_dsp_)),
      head_scale (head_scale_)
{
    // The condition model reads the same input channels as this model.
    if (condition_dsp && condition_dsp->NumInputChannels() != in_channels)
        throw std::runtime_error ("input channels of WaveNet (" + std::to_string (in_channels) + ") don't match input channels of condition DSP ("
                                  + std::to_string (condition_dsp->NumInputChannels()) + "!\n");

    if (with_head)
    {
        if (! head_config)
            throw std::runtime_error ("WaveNet: with_head is true but head configuration is missing");
        if (head_config->in_channels != arrays.back().head_size)
            throw std::runtime_error ("WaveNet head in_channels (" + std::to_string (head_config->in_channels) + ") must match last layer array head_size ("
                                      + std::to_string (arrays.back().head_size) + ")");
    }
    else if (head_config)
        throw std::runtime_error ("WaveNet: head configuration provided but with_head is false");

    // Without a condition model, the condition is the raw input itself, so its rows equal
    // in_channels.
    const int conditionRows = condition_dsp ? condition_dsp->NumOutputChannels() : in_channels;
    for (size_t i = 0; i < arrays.size(); ++i)
    {
        const auto& a = arrays[i];
        if (condition_dsp && a.condition_size != conditionRows)
            throw std::runtime_error ("condition_size of layer " + std::to_string (i) + " (" + std::to_string (a.condition_size)
                                      + ") doesn't match output channels of condition DSP (" + std::to_string (conditionRows) + "!\n");
        if (i > 0 && arrays[i - 1].head_size != a.channels)
            throw std::runtime_error ("channels of layer " + std::to_string (i) + " (" + std::to_string (a.channels)
                                      + ") doesn't match head_size of preceding layer (" + std::to_string (arrays[i - 1].head_size) + "!\n");
    }

    // Shapes the data flow needs but the checks above leave open.
    for (size_t i = 0; i < arrays.size(); ++i)
    {
        const auto& a = arrays[i];
        const std::string P = "Layer array " + std::to_string (i) + ": ";
        // The first array reads the converted input. Each later array reads the previous array's
        // residual output, whose width is that array's channels.
        const int expectedInput = i == 0 ? in_channels : arrays[i - 1].channels;
        if (a.input_size != expectedInput)
            throw std::runtime_error (P + "input_size (" + std::to_string (a.input_size) + ") must be " + std::to_string (expectedInput));
        if (a.condition_size != conditionRows)
            throw std::runtime_error (P + "condition_size (" + std::to_string (a.condition_size) + ") must equal the condition's channels ("
                                      + std::to_string (conditionRows) + ")");
        // Each array's head sum starts from the previous array's head output, so the widths must
        // agree.
        if (i > 0 && a.HeadWidth() != arrays[i - 1].head_size)
            throw std::runtime_error (P + "head width (" + std::to_string (a.HeadWidth()) + ") must equal the preceding head_size ("
                                      + std::to_string (arrays[i - 1].head_size) + ")");
    }

    // Everything below allocates: check the sizes and the weight count first, in 64 bits.
    checkValueRanges (in_channels, arrays, head_config);
    const auto storage = estimateStorage (arrays, head_config);
    checkStorage (storage);
    const long long expectedWeights = CountWeights (arrays, head_config);
    const long long provided = static_cast<long long> (weights.size());
    // The count must match exactly; a surplus and a shortfall are reported separately.
    if (expectedWeights < provided)
        throw std::runtime_error ("Weight mismatch: assigned " + std::to_string (expectedWeights) + " weights, but " + std::to_string (provided) + " were provided.");
    if (expectedWeights > provided)
        throw std::runtime_error ("Weight mismatch: provided " + std::to_string (provided) + " weights, but the model expects more.");

    if (with_head)
        post_stack_head = std::make_unique<PostStackHead> (*head_config);
    // Reserving means the vector is not relocated while the arrays are built.
    layer_arrays.reserve (arrays.size());
    for (const auto& a : arrays)
        layer_arrays.emplace_back (a);

    // Weights go in first, because fast kernels are created from arrays that already hold their
    // weights. A null result leaves that array on its layers.
    SetWeights (weights);
    for (size_t i = 0; i < arrays.size(); ++i)
        layer_arrays[i].fast = FastLayerArray::Create (arrays[i], layer_arrays[i]);

    // Starts from the condition model's own prewarm length, or 1 without one, then adds each
    // convolution's lookback. For example, kernels of 3 at dilations 1 and 2 give 1 + 2 + 4 = 7.
    // The slow convolutions are counted even for arrays that run fast kernels.
    long long samples = condition_dsp ? condition_dsp->PrewarmSamples() : 1;
    ForEachHistoryConv ([&samples] (Conv1D& conv) { samples += static_cast<long long> (conv.GetKernelSize() - 1) * conv.GetDilation(); });
    if (samples > INT_MAX)
        throw std::length_error ("WaveNet prewarm length overflows a 32-bit count");
    prewarm_samples = static_cast<int> (samples);
}

template <typename Visit>
void WaveNet::ForEachHistoryConv (Visit&& visit)
{
    for (auto& array : layer_arrays)
        array.ForEachHistoryConv (visit);
    if (post_stack_head)
        for (auto& conv : post_stack_head->convs)
            visit (conv);
}

template <typename Visit>
void WaveNet::ForEachHistory (Visit&& visit)
{
    for (auto& array : layer_arrays)
        visit (array);
    if (post_stack_head)
        for (auto& conv : post_stack_head->convs)
            visit (conv);
}

void WaveNet::SetWeights (std::vector<float>& weights)
{
    const float* position = weights.data();
    for (auto& array : layer_arrays)
        array.SetWeights (position);
    if (post_stack_head)
        for (auto& conv : post_stack_head->convs)
            conv.SetWeights (position);
    // Overwrites the head_scale passed to the constructor with the last value of the vector. The
    // exact count check earlier keeps this read in range.
    head_scale = *position++;
}

void WaveNet::SetPrewarmOnReset (bool value)
{
    DSP::SetPrewarmOnReset (value);
    // Passed on so that the condition model follows the same setting.
    if (condition_dsp)
        condition_dsp->SetPrewarmOnReset (value);
}

void WaveNet::SetMaxBufferSize (int n)
{
    // Zero is accepted; only negative sizes are rejected.
    if (n < 0)
        throw std::invalid_argument ("WaveNet maximum buffer size must be non-negative");
    DSP::SetMaxBufferSize (n);
    condition_input.resize (in_channels, n);
    if (condition_dsp)
    {
        // A full Reset sizes the condition model's whole tree (composite models size
        // their children only there); it is prewarmed with this model, not on its own.
        const double rate = have_external_sample_rate ? external_sample_rate : (expected_sample_rate > 0.0 ? expected_sample_rate : 48000.0);
        const bool conditionPrewarms = condition_dsp->GetPrewarmOnReset();
        // Prewarm is switched off for this Reset and restored afterwards, on the error path too,
        // so the caller's setting survives.
        condition_dsp->SetPrewarmOnReset (false);
        try
        {
            condition_dsp->Reset (rate, n);
        }
        catch (...)
        {
            condition_dsp->SetPrewarmOnReset (conditionPrewarms);
            throw;
        }
        condition_dsp->SetPrewarmOnReset (conditionPrewarms);

        condition_output.resize (condition_dsp->NumOutputChannels(), n);
        condition_dsp_inputs.assign (static_cast<size_t> (in_channels), std::vector<double> (static_cast<size_t> (std::max (0, n)), 0.0));
        condition_dsp_outputs.assign (static_cast<size_t> (condition_dsp->NumOutputChannels()), std::vector<double> (static_cast<size_t> (std::max (0, n)), 0.0));
        // The pointer tables are rebuilt because assign has just replaced the inner vectors they
        // pointed into.
        condition_dsp_input_ptrs.clear();
        condition_dsp_output_ptrs.clear();
        for (auto& buffer : condition_dsp_inputs)
            condition_dsp_input_ptrs.push_back (buffer.data());
        for (auto& buffer : condition_dsp_outputs)
            condition_dsp_output_ptrs.push_back (buffer.data());
    }
    else
        condition_output.resize (in_channels, n);

    for (auto& array : layer_arrays)
        array.SetMaxBufferSize (n);
    if (post_stack_head)
    {
        for (auto& conv : post_stack_head->convs)
            conv.SetMaxBufferSize (n);
        head_input.resize (post_stack_head->in_channels, n);
    }
}

// n must not exceed the size given to SetMaxBufferSize; the values are narrowed to float.
void WaveNet::SetConditionInput (double** input, int n)
{
    for (int c = 0; c < in_channels; ++c)
        for (int j = 0; j < n; ++j)
            condition_input (c, j) = static_cast<float> (input[c][j]);
}

void WaveNet::ProcessCondition (int n)
{
    // Without a condition model the condition is a copy of the input.
    if (! condition_dsp)
    {
        condition_output.leftCols (n) = condition_input.leftCols (n);
        return;
    }
    for (int c = 0; c < in_channels; ++c)
        for (int j = 0; j < n; ++j)
            condition_dsp_inputs[static_cast<size_t> (c)][static_cast<size_t> (j)] = condition_input (c, j);
    // The condition model works in doubles, so the samples are copied out and back around the
    // call.
    condition_dsp->Process (condition_dsp_input_ptrs.data(), condition_dsp_output_ptrs.data(), n);
    for (Eigen::Index c = 0; c < condition_output.rows(); ++c)
        for (int j = 0; j < n; ++j)
            condition_output (c, j) = static_cast<float> (condition_dsp_outputs[static_cast<size_t> (c)][static_cast<size_t> (j)]);
}

void WaveNet::Process (double** input, double** output, int n)
{
    SetConditionInput (input, n);
    ProcessCondition (n);

    for (size_t i = 0; i < layer_arrays.size(); ++i)
    {
        auto& array = layer_arrays[i];
        const LayerArray* next = i + 1 < layer_arrays.size() ? &layer_arrays[i + 1] : nullptr;
        if (i == 0)
        {
            // The first array's head sum starts at zero; fast kernels start from zeros themselves.
            if (! array.fast)
                array.head_sum.leftCols (n).setZero();
            array.Process (condition_input, condition_output, n, nullptr, next);
        }
        else
        {
            const auto& previous = layer_arrays[i - 1];
            // When both arrays are fast, the head output passes between their kernels directly, so
            // the copy is skipped.
            if (! (array.fast && previous.fast))
                array.head_sum.leftCols (n) = previous.HeadOutput().leftCols (n);
            array.Process (previous.array_output, condition_output, n, &previous, next);
        }
    }

    const auto& head = layer_arrays.back().HeadOutput();
    if (! post_stack_head)
    {
        for (int c = 0; c < out_channels; ++c)
            for (int j = 0; j < n; ++j)
                output[c][j] = static_cast<double> (head_scale * head (c, j));
        return;
    }

    // Scaled into head_input so that the activation can work in place without touching the array's
    // output.
    head_input.leftCols (n) = head_scale * head.leftCols (n);
    Eigen::MatrixXf* x = &head_input;
    for (size_t k = 0; k < post_stack_head->convs.size(); ++k)
    {
        // Eigen matrices are column-major by default, so the first rows*n floats are the first n
        // columns: 8 rows and 64 frames give 512 values. From the second stage on, this rewrites
        // the previous convolution's output in place.
        post_stack_head->activations[k]->Apply (x->data(), static_cast<int> (x->rows()) * n);
        post_stack_head->convs[k].Process (*x, n);
        x = &post_stack_head->convs[k].output;
    }
    for (int c = 0; c < out_channels; ++c)
        for (int j = 0; j < n; ++j)
            output[c][j] = static_cast<double> ((*x) (c, j));
}

int WaveNet::NumFastLayerArrays() const
{
    return static_cast<int> (std::count_if (layer_arrays.begin(), layer_arrays.end(), [] (const LayerArray& a) { return a.fast != nullptr; }));
}

void WaveNet::Prewarm()
{
    // Restoring is used only when every history already holds a snapshot and there is no condition
    // model; ForEachHistory does not reach the condition model's state.
    bool allSnapshots = true;
    ForEachHistory ([&allSnapshots] (auto& history) { allSnapshots = allSnapshots && history.HasSnapshot(); });
    if (! condition_dsp && allSnapshots)
    {
        ForEachHistory ([] (auto& history) { history.RestoreHistory(); });
        return;
    }

    DSP::Prewarm();

    // The snapshot is taken after a full prewarm, so a later Prewarm can restore it instead of
    // running the samples again.
    if (! condition_dsp)
        ForEachHistory ([] (auto& history) { history.SnapshotHistory(); });
}
} // namespace wavenet
} // namespace nam
