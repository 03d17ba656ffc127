/*
 * Declares the WaveNet layer and its parts: a FiLM that modulates a signal from the condition, two
 * activations that fold 2B rows into B, and the layer that chains convolution, condition mixin,
 * activation and 1x1 projections. Each follows the same order: construct, SetWeights,
 * SetMaxBufferSize, then Process, with results left in public matrices or behind accessors.
 */
#pragma once

#include "nam/activations.h"
#include "nam/conv.h"
#include "nam/wavenet/params.h"

#include <memory>

namespace nam
{
namespace wavenet
{
// Scales (and shifts) a signal by a 1x1 projection of the condition.
class FiLM
{
public:
    FiLM (int condition_size, int width, bool shift, int groups);

    // Advances the shared weight cursor past the projection's parameters.
    void SetWeights (const float*& weights) { scale_shift.SetWeights (weights); }
    void SetMaxBufferSize (int max_buffer_size);
    void Process (const ConstFrames& x, const ConstFrames& condition, int num_frames);
    void ProcessInPlace (Frames x, const ConstFrames& condition, int num_frames);
    static long long CountWeights (long long condition_size, long long width, bool shift, long long groups);

    // width rows; only the first num_frames columns are valid after Process.
    Eigen::MatrixXf output;

private:
    Conv1x1 scale_shift;
    int width;
    bool shift;
};

class GatingActivation
{
public:
    GatingActivation (std::shared_ptr<activations::Activation> primary, std::shared_ptr<activations::Activation> secondary, int channels);
    void SetMaxBufferSize (int max_buffer_size);
    // input: 2B rows; output: B rows, may be the top half of input.
    void Apply (const ConstFrames& input, Frames output);

private:
    std::shared_ptr<activations::Activation> primary, secondary;
    int channels;
    // One column until SetMaxBufferSize; Apply takes its frame count from the input, which must
    // fit.
    Eigen::MatrixXf primary_scratch, secondary_scratch;
};

class BlendedActivation
{
public:
    BlendedActivation (std::shared_ptr<activations::Activation> primary, std::shared_ptr<activations::Activation> secondary, int channels);
    void SetMaxBufferSize (int max_buffer_size);
    // input: 2B rows, the top half being the signal and the bottom half the blend weights; output:
    // B rows.
    void Apply (const ConstFrames& input, Frames output);

private:
    std::shared_ptr<activations::Activation> primary, secondary;
    int channels;
    Eigen::MatrixXf primary_scratch, secondary_scratch, raw_scratch;
};

class WaveNetLayer
{
public:
    explicit WaveNetLayer (const WaveNetLayerParams& params);

    void SetWeights (const float*& weights);
    void SetMaxBufferSize (int max_buffer_size);
    void Process (const ConstFrames& input, const ConstFrames& condition, int num_frames);

    // Weights the layer consumes, counted from its parameters without building it.
    static long long CountWeights (const WaveNetLayerParams& params);

    // What the layer array adds to its head sum.
    const Eigen::MatrixXf& HeadOutput() const { return head_is_mixed ? mixed : head_out; }
    // Input plus layer1x1 output, with channels rows.
    const Eigen::MatrixXf& ResidualOutput() const { return residual_out; }
    Conv1D& GetConv() { return conv; }
    const Conv1x1& GetInputMixin() const { return input_mixin; }
    const Conv1x1* GetLayer1x1() const { return layer1x1.get(); }
    const Conv1x1* GetHead1x1() const { return head1x1.get(); }

private:
    Conv1D conv;
    Conv1x1 input_mixin;
    std::unique_ptr<Conv1x1> layer1x1;
    std::unique_ptr<Conv1x1> head1x1;
    // GB rows; after Process, all of its rows when ungated, or its top B rows when gated, hold the
    // activated signal.
    Eigen::MatrixXf mixed;
    Eigen::MatrixXf residual_out;
    Eigen::MatrixXf head_out;
    std::shared_ptr<activations::Activation> activation;
    GatingMode gating_mode;
    int bottleneck;
    // Set when HeadOutput should return mixed in place of head_out.
    bool head_is_mixed;
    std::unique_ptr<GatingActivation> gating_activation;
    std::unique_ptr<BlendedActivation> blended_activation;
    std::unique_ptr<FiLM> conv_pre_film, conv_post_film, input_mixin_pre_film, input_mixin_post_film,
        activation_pre_film, activation_post_film, layer1x1_post_film, head1x1_post_film;
};
} // namespace wavenet
} // namespace nam
