#pragma once

#include "nam/conv.h"
#include "nam/wavenet/params.h"

#include <memory>
#include <vector>

namespace nam
{
namespace wavenet
{
class LayerArray;

// A whole layer array computed with register-blocked kernels on planar signals (each
// channel's frames contiguous, so one register holds consecutive frames of a channel
// and every channel count fills the registers). It serves the shapes captures
// commonly use and computes the same function as the layers it was built from; the
// layers' own path serves the rest (FiLM, widths above kMaxChannels, activations it
// does not know).
class FastLayerArray
{
public:
    static constexpr int kMaxChannels = 32;

    // Built once the array's weights are set; empty when the array needs the layers' path.
    static std::unique_ptr<FastLayerArray> Create (const LayerArrayParams& params, LayerArray& array);
    ~FastLayerArray();

    void SetMaxBufferSize (int max_buffer_size);
    // Inputs: the array input and the condition, and the head sum to start from (the
    // previous array's head output; nullptr: zeros). A preceding fast array (`previous`)
    // hands over its input and head sum without conversion instead. The outputs are
    // written as matrices only when asked for: array_output (channels x num_frames) and
    // HeadOutput().
    void Process (const ConstFrames& input,
                  const ConstFrames& condition,
                  const ConstFrames* head_sum,
                  const FastLayerArray* previous,
                  int num_frames,
                  bool array_columns,
                  bool head_columns,
                  Eigen::MatrixXf& array_output);
    const Eigen::MatrixXf& HeadOutput() const { return head_output; }

    bool HasSnapshot() const { return has_snapshot; }
    void SnapshotHistory();
    void RestoreHistory();

    struct Projection;
    struct History;
    struct Layer;

private:
    FastLayerArray();

    int input_size = 0, condition_size = 0, channels = 0, bottleneck = 0, head_width = 0, head_size = 0;
    std::unique_ptr<Projection> rechannel;
    std::vector<Layer> layers;
    std::unique_ptr<Projection> head_rechannel;
    int head_kernel_size = 1, head_dilation = 1;
    std::unique_ptr<History> head_history;
    std::vector<float> head_snapshot;

    // Planar buffers of plane_stride floats per channel.
    std::vector<float> input_planes, condition_planes, residual, head_out;
    // One step of activated frames, bottleneck rows.
    std::vector<float> activated;
    size_t plane_stride = 0;
    Eigen::MatrixXf head_output;
    bool has_snapshot = false;
};
} // namespace wavenet
} // namespace nam
