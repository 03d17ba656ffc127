#pragma once

#include <Eigen/Dense>

#include <vector>

namespace nam
{
// Column-major float matrices (one row per channel, one column per frame) whose
// columns are contiguous; taken by the layers without copying.
using ConstFrames = Eigen::Ref<const Eigen::MatrixXf, 0, Eigen::OuterStride<>>;
using Frames = Eigen::Ref<Eigen::MatrixXf, 0, Eigen::OuterStride<>>;

// Input history of one Conv1D: the largest block plus twice the furthest look-back,
// so that a rewind copies only the history and never the block itself.
class RingBuffer
{
public:
    void Reset (int channels, int max_buffer_size);
    void Write (const ConstFrames& input, int num_frames);
    // num_frames columns starting lookback frames before the write position.
    Eigen::Block<Eigen::MatrixXf> Read (int num_frames, int lookback);
    void Advance (int num_frames) { write_pos += num_frames; }
    void GetLastFrame (Eigen::VectorXf& out) const;
    void FillAllFrames (const Eigen::VectorXf& frame);

    void SetLookback (int value) { lookback = value; }
    int GetLookback() const { return lookback; }
    int GetWritePos() const { return write_pos; }
    const Eigen::MatrixXf& GetStorage() const { return storage; }

private:
    Eigen::MatrixXf storage;
    int write_pos = 0;
    int lookback = 0;
    int max_buffer_size = 0;
};

// Causal, dilated, grouped 1-D convolution; output frame t =
// sum_k W_k * x[t - (K-1-k) * dilation] (+ bias).
class Conv1D
{
public:
    void SetSize (int in_channels, int out_channels, int kernel_size, bool do_bias, int dilation, int groups);
    void SetSizeAndWeights (int in_channels, int out_channels, int kernel_size, int dilation, bool do_bias, int groups, const float*& weights);
    void SetWeights (const float*& weights);
    void SetMaxBufferSize (int max_buffer_size);
    void Process (const ConstFrames& input, int num_frames);

    int GetInChannels() const;
    int GetOutChannels() const;
    int GetKernelSize() const;
    int GetDilation() const { return dilation; }
    bool HasBias() const { return bias.size() > 0; }
    const Eigen::VectorXf& GetBias() const { return bias; }
    int GetNumGroups() const { return num_groups; }
    // Tap k as a full out_channels x in_channels matrix (zeros outside the groups or
    // off the diagonal when depthwise).
    Eigen::MatrixXf DenseTap (int k) const;
    // Weights a file supplies for this layout, counted without building it.
    static long long CountWeights (long long in_channels, long long out_channels, long long kernel_size, bool do_bias, long long groups);

    void SnapshotHistory();
    void RestoreHistory();
    bool HasSnapshot() const { return has_snapshot; }

    Eigen::MatrixXf output;

private:
    std::vector<Eigen::MatrixXf> weight;
    std::vector<Eigen::VectorXf> depthwise_weight;
    bool is_depthwise = false;
    int channels = 0;
    Eigen::VectorXf bias;
    int dilation = 1;
    int num_groups = 1;
    RingBuffer input_buffer;
    Eigen::VectorXf history_snapshot;
    bool has_snapshot = false;
    int max_buffer_size = 0;
};

// Pointwise grouped convolution without history.
class Conv1x1
{
public:
    Conv1x1 (int in_channels, int out_channels, bool do_bias, int groups);

    void SetWeights (const float*& weights);
    void SetMaxBufferSize (int max_buffer_size);
    void Process (const ConstFrames& input, int num_frames);
    int GetInChannels() const { return is_depthwise ? channels : static_cast<int> (weight.cols()); }
    int GetOutChannels() const { return is_depthwise ? channels : static_cast<int> (weight.rows()); }
    // The weights as a full out_channels x in_channels matrix; the bias is empty without one.
    Eigen::MatrixXf DenseWeight() const;
    const Eigen::VectorXf& GetBias() const { return bias; }
    static long long CountWeights (long long in_channels, long long out_channels, bool do_bias, long long groups);

    Eigen::MatrixXf output;

private:
    Eigen::MatrixXf weight;
    Eigen::VectorXf depthwise_weight;
    bool is_depthwise = false;
    int channels = 0;
    Eigen::VectorXf bias;
    int num_groups = 1;
    bool do_bias = false;
};
} // namespace nam
