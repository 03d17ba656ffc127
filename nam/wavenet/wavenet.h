#pragma once

#include "nam/dsp.h"
#include "nam/wavenet/fast_array.h"
#include "nam/wavenet/layer.h"
#include "nam/wavenet/params.h"

#include <memory>
#include <optional>
#include <vector>

namespace nam
{
namespace wavenet
{
class LayerArray
{
public:
    explicit LayerArray (const LayerArrayParams& params);

    void SetWeights (const float*& weights);
    void SetMaxBufferSize (int max_buffer_size);
    // head_sum must already hold the previous array's head output (or zeros), except
    // when the fast kernels run this array: they start from zeros without a previous
    // array and take a fast previous array's outputs directly. next: the array that
    // reads this one's outputs (nullptr for the last).
    void Process (const ConstFrames& input, const ConstFrames& condition, int num_frames, const LayerArray* previous, const LayerArray* next);

    const Eigen::MatrixXf& HeadOutput() const { return fast ? fast->HeadOutput() : head_rechannel.output; }
    template <typename Visit>
    void ForEachHistoryConv (Visit&& visit)
    {
        for (auto& layer : layers)
            visit (layer.GetConv());
        visit (head_rechannel);
    }
    // The histories: the fast kernels' own when they run the array, else the convolutions'.
    bool HasSnapshot();
    void SnapshotHistory();
    void RestoreHistory();

    Conv1x1 rechannel;
    std::vector<WaveNetLayer> layers;
    Eigen::MatrixXf array_output;
    Eigen::MatrixXf head_sum;
    Conv1D head_rechannel;
    int head_width;
    // Runs the array instead of the layers when its shape allows (set once the weights are).
    std::unique_ptr<FastLayerArray> fast;
};

class PostStackHead
{
public:
    explicit PostStackHead (const PostStackHeadConfig& config);

    std::vector<Conv1D> convs;
    std::vector<std::shared_ptr<activations::Activation>> activations;
    int in_channels;
    int out_channels;
};

class WaveNet : public DSP
{
public:
    WaveNet (int in_channels,
             const std::vector<LayerArrayParams>& layer_array_params,
             float head_scale,
             bool with_head,
             std::optional<PostStackHeadConfig> head_config,
             std::vector<float>&& weights,
             std::unique_ptr<DSP> condition_dsp,
             double expected_sample_rate);

    void Prewarm() override;
    void Process (double** input, double** output, int num_frames) override;
    int PrewarmSamples() override { return prewarm_samples; }
    void SetPrewarmOnReset (bool prewarm_on_reset) override;
    void SetMaxBufferSize (int max_buffer_size) override;

    virtual void ProcessCondition (int num_frames);
    virtual void SetConditionInput (double** input, int num_frames);
    virtual int NumConditionInputChannels() { return in_channels; }

    // Weights a model of this shape consumes, head scale included, counted in 64 bits
    // without building anything.
    static long long CountWeights (const std::vector<LayerArrayParams>& layer_array_params, const std::optional<PostStackHeadConfig>& head_config);
    // Layer arrays that the register-blocked kernels run.
    int NumFastLayerArrays() const;

private:
    void SetWeights (std::vector<float>& weights);
    template <typename Visit>
    void ForEachHistoryConv (Visit&& visit);
    // What holds a prewarmed history: each layer array (the fast kernels' own histories
    // or its convolutions') and the post-stack head's convolutions.
    template <typename Visit>
    void ForEachHistory (Visit&& visit);

    Eigen::MatrixXf condition_input;
    Eigen::MatrixXf condition_output;
    std::unique_ptr<DSP> condition_dsp;
    std::vector<std::vector<double>> condition_dsp_inputs;
    std::vector<std::vector<double>> condition_dsp_outputs;
    std::vector<double*> condition_dsp_input_ptrs, condition_dsp_output_ptrs;
    std::vector<LayerArray> layer_arrays;
    float head_scale;
    std::unique_ptr<PostStackHead> post_stack_head;
    Eigen::MatrixXf head_input;
    int prewarm_samples = 0;
};
} // namespace wavenet
} // namespace nam
