/*
 * Implements dilated one-dimensional convolution over blocks stored column-major as channels by
 * frames. RingBuffer keeps each input block after enough earlier frames that every tap can read
 * one contiguous window. Conv1D writes the block, multiplies each tap's weights by its shifted
 * window, adds the bias and calls Advance; Conv1x1 is the single-tap pointwise case. When the
 * input and output channel counts both equal the group count, weights are stored as per-channel
 * vectors rather than dense matrices. Callers set sizes and weights first, then call
 * SetMaxBufferSize, and must keep every block within that size.
 */
#include "nam/conv.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace nam
{
namespace
{
// numGroups must divide both channel counts evenly: 8 in and 16 out with 4 groups passes, while 6
// in with 4 groups throws.
void checkGroups (int in_channels, int out_channels, int groups)
{
    if (groups < 1)
        throw std::runtime_error ("numGroups (" + std::to_string (groups) + ") must be at least 1");
    if (in_channels % groups != 0)
        throw std::runtime_error ("in_channels (" + std::to_string (in_channels) + ") must be divisible by numGroups (" + std::to_string (groups) + ")");
    if (out_channels % groups != 0)
        throw std::runtime_error ("out_channels (" + std::to_string (out_channels) + ") must be divisible by numGroups (" + std::to_string (groups) + ")");
}
// Eigen packs the operands of a large product into two workspaces, which it takes from
// the heap once one passes its stack limit (EIGEN_STACK_ALLOCATION_LIMIT, 128 KiB). A
// wide layer's product is split into pieces whose workspaces stay below this many
// floats each (64 KiB), so that it neither allocates nor asks much of the audio
// thread's stack; the pieces cost only some repacking.
constexpr Eigen::Index kProductPieceFloats = 16384;
// With 256-deep pieces, the rows and columns per piece are capped at 16384 / 256 = 64, so each
// packed operand holds at most 16384 floats.
constexpr Eigen::Index kProductPieceDepth = 256;

// dest = weight x source, or dest += weight x source when accumulate.
template <typename Dest, typename Source>
void multiply (Dest dest, const Eigen::MatrixXf& weight, const Source& source, bool accumulate)
{
    // Small products run whole. Larger ones are split: a 512 x 512 weight on 64 frames (262144
    // weight floats) becomes two depth slices of 256 times eight row pieces of 64, and each piece
    // stays within the limit.
    const Eigen::Index rows = weight.rows(), depth = weight.cols(), cols = dest.cols();
    if (rows * depth <= kProductPieceFloats && depth * cols <= kProductPieceFloats)
    {
        if (accumulate)
            dest.noalias() += weight * source;
        else
            dest.noalias() = weight * source;
        return;
    }
    const Eigen::Index pieceDepth = std::min (depth, kProductPieceDepth);
    const Eigen::Index pieceRows = std::max<Eigen::Index> (1, std::min (rows, kProductPieceFloats / pieceDepth));
    const Eigen::Index pieceCols = std::max<Eigen::Index> (1, std::min (cols, kProductPieceFloats / pieceDepth));
    // Depth slices form the outer loop, so the first slice assigns every output piece before later
    // slices add into it; when accumulate is set, even the first slice adds.
    for (Eigen::Index k = 0; k < depth; k += pieceDepth)
    {
        const Eigen::Index kd = std::min (pieceDepth, depth - k);
        for (Eigen::Index c = 0; c < cols; c += pieceCols)
        {
            const Eigen::Index nc = std::min (pieceCols, cols - c);
            for (Eigen::Index r = 0; r < rows; r += pieceRows)
            {
                const Eigen::Index nr = std::min (pieceRows, rows - r);
                auto out = dest.block (r, c, nr, nc);
                if (accumulate || k > 0)
                    out.noalias() += weight.block (r, k, nr, kd) * source.block (k, c, kd, nc);
                else
                    out.noalias() = weight.block (r, k, nr, kd) * source.block (k, c, kd, nc);
            }
        }
    }
}
} // namespace

// ---------------------------------------------------------------------------

void RingBuffer::Reset (int channels, int max_buffer_size_)
{
    max_buffer_size = max_buffer_size_;
    // Columns are the block size plus twice the look-back. Writing starts after look-back zeroed
    // columns, so the first block sees silence as its history; look-back 4 with 64 frames gives 72
    // columns, written from column 4.
    storage.setZero (channels, static_cast<Eigen::Index> (max_buffer_size_) + 2 * static_cast<Eigen::Index> (lookback));
    write_pos = lookback;
}

void RingBuffer::Write (const ConstFrames& input, int num_frames)
{
    // Rewinds when the block would run past the end: the look-back columns just before write_pos
    // move to the front and writing resumes after them. With look-back 4, 72 columns, write_pos 70
    // and 8 frames, columns 66 to 69 go to 0 to 3 and the block lands in 4 to 11. Provided
    // num_frames is at most the size given to Reset, a rewind only happens once write_pos is past
    // twice the look-back, so the copy's source and target never overlap.
    if (storage.cols() < static_cast<Eigen::Index> (write_pos) + num_frames)
    {
        if (lookback > 0)
            storage.leftCols (lookback) = storage.middleCols (write_pos - lookback, lookback);
        write_pos = lookback;
    }
    storage.middleCols (write_pos, num_frames) = input.leftCols (num_frames);
}

Eigen::Block<Eigen::MatrixXf> RingBuffer::Read (int num_frames, int lookback_)
{
    // Returns a view of num_frames columns starting lookback_ frames before write_pos; lookback_
    // must not exceed the configured look-back.
    return storage.block (0, write_pos - lookback_, storage.rows(), num_frames);
}

void RingBuffer::GetLastFrame (Eigen::VectorXf& out) const
{
    if (out.size() != storage.rows())
        out.resize (storage.rows());
    // Copies the column just before write_pos.
    out = storage.col (write_pos - 1);
}

// Overwrites every column with frame, as if the input had held that value all along, and restarts
// writing after the look-back. A resize here loses nothing, because every column is filled
// straight after.
void RingBuffer::FillAllFrames (const Eigen::VectorXf& frame)
{
    if (storage.rows() != frame.size())
        storage.resize (frame.size(), storage.cols());
    storage.colwise() = frame;
    write_pos = lookback;
}

// ---------------------------------------------------------------------------

long long Conv1D::CountWeights (long long in_channels, long long out_channels, long long kernel_size, bool do_bias, long long groups)
{
    // Depthwise layers have one weight per channel per tap; dense ones have out_channels times
    // in_channels / groups. For 8 in, 16 out, 2 groups and kernel 3 with bias, that is 16 * 4 * 3
    // + 16 = 208; a depthwise 8-channel kernel 3 with bias gives 8 * 3 + 8 = 32.
    const long long taps = (in_channels == groups && in_channels == out_channels) ? in_channels : out_channels * (in_channels / groups);
    return taps * kernel_size + (do_bias ? out_channels : 0);
}

void Conv1D::SetSize (int in_channels, int out_channels, int kernel_size, bool do_bias, int dilation_, int groups)
{
    checkGroups (in_channels, out_channels, groups);
    // A kernel size of 0 is accepted and yields no taps. The look-back is (kernel_size - 1) *
    // dilation, e.g. 4 for kernel 3 with dilation 2.
    if (kernel_size < 0 || dilation_ < 1)
        throw std::invalid_argument ("Conv1D: kernel size (" + std::to_string (kernel_size) + ") and dilation (" + std::to_string (dilation_)
                                     + ") must be positive");
    // The ring holds the block plus twice the look-back in 32-bit column counts.
    if (kernel_size > 0 && static_cast<long long> (kernel_size - 1) * dilation_ > (1LL << 28))
        throw std::length_error ("Conv1D: look-back of kernel size " + std::to_string (kernel_size) + " and dilation " + std::to_string (dilation_)
                                 + " is too long");
    num_groups = groups;
    dilation = dilation_;
    is_depthwise = in_channels == groups && in_channels == out_channels;
    if (is_depthwise)
    {
        channels = in_channels;
        depthwise_weight.assign (static_cast<size_t> (kernel_size), Eigen::VectorXf::Zero (channels));
        weight.clear();
    }
    else
    {
        channels = 0;
        // Entries outside each group's diagonal block stay zero, since SetWeights fills only those
        // blocks.
        weight.assign (static_cast<size_t> (kernel_size), Eigen::MatrixXf::Zero (out_channels, in_channels));
        depthwise_weight.clear();
    }
    bias = do_bias ? Eigen::VectorXf::Zero (out_channels) : Eigen::VectorXf();
    // Sized to the input channels and cleared; it holds a frame only after SnapshotHistory.
    history_snapshot = Eigen::VectorXf::Zero (in_channels);
    has_snapshot = false;
}

void Conv1D::SetSizeAndWeights (int in_channels, int out_channels, int kernel_size, int dilation_, bool do_bias, int groups, const float*& weights)
{
    SetSize (in_channels, out_channels, kernel_size, do_bias, dilation_, groups);
    SetWeights (weights);
}

void Conv1D::SetWeights (const float*& weights)
{
    // New weights make any earlier snapshot stale. The stream order is: depthwise weights channel
    // by channel with taps innermost, or dense weights by group, output row, input column, then
    // tap; the bias comes last. The weights pointer is advanced past everything read, so it ends
    // on the caller's next data, and the number read equals CountWeights.
    has_snapshot = false;
    const int kernel_size = GetKernelSize();
    if (is_depthwise)
    {
        for (int c = 0; c < channels; ++c)
            for (int k = 0; k < kernel_size; ++k)
                depthwise_weight[static_cast<size_t> (k)] (c) = *weights++;
    }
    else if (! weight.empty())
    {
        const int in_per_group = GetInChannels() / num_groups;
        const int out_per_group = GetOutChannels() / num_groups;
        for (int g = 0; g < num_groups; ++g)
            for (int r = 0; r < out_per_group; ++r)
                for (int i = 0; i < in_per_group; ++i)
                    for (int k = 0; k < kernel_size; ++k)
                        weight[static_cast<size_t> (k)] (g * out_per_group + r, g * in_per_group + i) = *weights++;
    }
    for (Eigen::Index i = 0; i < bias.size(); ++i)
        bias (i) = *weights++;
}

void Conv1D::SetMaxBufferSize (int max_buffer_size_)
{
    max_buffer_size = max_buffer_size_;
    const int kernel_size = GetKernelSize();
    // Must run after SetSize and before Process, and no Process block may exceed max_buffer_size_.
    input_buffer.SetLookback (kernel_size > 0 ? (kernel_size - 1) * dilation : 0);
    input_buffer.Reset (GetInChannels(), max_buffer_size_);
    output.setZero (GetOutChannels(), max_buffer_size_);
}

void Conv1D::Process (const ConstFrames& input, int num_frames)
{
    input_buffer.Write (input, num_frames);
    const int kernel_size = GetKernelSize();
    auto out = output.leftCols (num_frames);

    if (is_depthwise)
    {
        out.setZero();
        // Tap k reads (kernel_size - 1 - k) * dilation frames back, so tap 0 is the oldest; kernel
        // 3 with dilation 2 reads offsets 4, 2 and 0.
        for (int k = 0; k < kernel_size; ++k)
        {
            const auto window = input_buffer.Read (num_frames, (kernel_size - 1 - k) * dilation);
            out.array() += window.array().colwise() * depthwise_weight[static_cast<size_t> (k)].array();
        }
    }
    else if (kernel_size == 1)
    {
        // A single tap needs no history window; the bias is added after the branch.
        multiply (out, weight[0], input_buffer.Read (num_frames, 0), false);
    }
    else if (kernel_size > 0)
    {
        // Start from the bias and accumulate every tap: one pass fewer than adding it after.
        if (bias.size() > 0)
            out.colwise() = bias;
        else
            out.setZero();
        for (int k = 0; k < kernel_size; ++k)
            multiply (out, weight[static_cast<size_t> (k)], input_buffer.Read (num_frames, (kernel_size - 1 - k) * dilation), true);
        // Returns early so the bias, already in out, is not added a second time below.
        input_buffer.Advance (num_frames);
        return;
    }
    else
    {
        // With no taps, the output is the bias alone, or zero when there is no bias.
        out.setZero();
    }

    if (bias.size() > 0)
        out.colwise() += bias;
    input_buffer.Advance (num_frames);
}

int Conv1D::GetInChannels() const
{
    if (is_depthwise)
        return channels;
    // On the dense path with no taps, this reports 0 channels.
    return weight.empty() ? 0 : static_cast<int> (weight[0].cols());
}

int Conv1D::GetOutChannels() const
{
    if (is_depthwise)
        return channels;
    return weight.empty() ? 0 : static_cast<int> (weight[0].rows());
}

int Conv1D::GetKernelSize() const
{
    return static_cast<int> (is_depthwise ? depthwise_weight.size() : weight.size());
}

Eigen::MatrixXf Conv1D::DenseTap (int k) const
{
    // The depthwise vector becomes a diagonal matrix, so callers can treat both storage forms
    // alike.
    if (is_depthwise)
        return depthwise_weight[static_cast<size_t> (k)].asDiagonal();
    return weight[static_cast<size_t> (k)];
}

void Conv1D::SnapshotHistory()
{
    // Records the newest input frame, so RestoreHistory can later refill the whole history with
    // it.
    input_buffer.GetLastFrame (history_snapshot);
    has_snapshot = true;
}

// Refills every column of the ring with the saved frame and restarts writing after the look-back.
void Conv1D::RestoreHistory() { input_buffer.FillAllFrames (history_snapshot); }

// ---------------------------------------------------------------------------

long long Conv1x1::CountWeights (long long in_channels, long long out_channels, bool do_bias, long long groups)
{
    const long long taps = (in_channels == groups && in_channels == out_channels) ? in_channels : out_channels * (in_channels / groups);
    // Same count as Conv1D with a single tap: 8 in, 16 out and 2 groups with bias give 64 + 16 =
    // 80.
    return taps + (do_bias ? out_channels : 0);
}

Conv1x1::Conv1x1 (int in_channels, int out_channels, bool do_bias_, int groups)
{
    checkGroups (in_channels, out_channels, groups);
    num_groups = groups;
    do_bias = do_bias_;
    is_depthwise = in_channels == groups && in_channels == out_channels;
    if (is_depthwise)
    {
        channels = in_channels;
        depthwise_weight = Eigen::VectorXf::Zero (channels);
    }
    else
    {
        weight = Eigen::MatrixXf::Zero (out_channels, in_channels);
        channels = 0;
    }
    if (do_bias)
        bias = Eigen::VectorXf::Zero (out_channels);
}

void Conv1x1::SetWeights (const float*& weights)
{
    // Reads weights in the same order as Conv1D minus the tap loop: per-channel values, or group,
    // output row, input column; then the bias when enabled, advancing the caller's pointer.
    if (is_depthwise)
    {
        for (int c = 0; c < channels; ++c)
            depthwise_weight (c) = *weights++;
    }
    else if (weight.size() > 0)
    {
        const int in_per_group = static_cast<int> (weight.cols()) / num_groups;
        const int out_per_group = static_cast<int> (weight.rows()) / num_groups;
        for (int g = 0; g < num_groups; ++g)
            for (int r = 0; r < out_per_group; ++r)
                for (int i = 0; i < in_per_group; ++i)
                    weight (g * out_per_group + r, g * in_per_group + i) = *weights++;
    }
    if (do_bias)
        for (Eigen::Index i = 0; i < bias.size(); ++i)
            bias (i) = *weights++;
}

Eigen::MatrixXf Conv1x1::DenseWeight() const
{
    if (is_depthwise)
        return depthwise_weight.asDiagonal();
    return weight;
}

// resize leaves the contents unset, which is acceptable because Process assigns every column it
// uses before anything reads it.
void Conv1x1::SetMaxBufferSize (int max_buffer_size) { output.resize (GetOutChannels(), max_buffer_size); }

void Conv1x1::Process (const ConstFrames& input, int num_frames)
{
    auto out = output.leftCols (num_frames);
    if (is_depthwise)
        out = input.leftCols (num_frames).array().colwise() * depthwise_weight.array();
    else if (weight.cols() == 1)
    {
        // A mono condition: an outer product, not a matrix product.
        const float* x = input.data();
        // Reads row 0 of each frame through the outer stride, so the input may be a block of a
        // taller matrix; each output column is the weight column times one sample.
        const Eigen::Index stride = input.outerStride();
        for (int t = 0; t < num_frames; ++t)
            out.col (t) = weight.col (0) * x[t * stride];
    }
    else
        multiply (out, weight, input.leftCols (num_frames), false);
    if (do_bias)
        out.colwise() += bias;
}
} // namespace nam
