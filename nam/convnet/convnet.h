#pragma once

#include "nam/activations.h"
#include "nam/conv.h"
#include "nam/dsp.h"
#include "nam/model_loading.h"

#include <Eigen/Dense>

#include <memory>
#include <vector>

namespace nam
{
namespace convnet
{
// The input ring and every layer's history hold 2 x dilation frames per channel;
// a file must not be able to ask for gigabytes through one number.
constexpr int kMaxConvNetDilation = 1 << 16;

struct ConvNetConfig : public ModelConfig
{
    int channels = 0;
    std::vector<int> dilations;
    bool batchnorm = false;
    ActivationConfig activation;
    int groups = 1;
    int in_channels = 1;
    int out_channels = 1;

    void Create (std::unique_ptr<DSP>& out, std::vector<float>&& weights, double expected_sample_rate) override;
};

ConvNetConfig parse_convnet_config (const json& config);
// Registered as "ConvNet".
std::unique_ptr<ModelConfig> create_convnet_config (const json& config, double expected_sample_rate);

// Batch normalisation folded into one scale and offset per channel.
struct FoldedBatchNorm
{
    Eigen::VectorXf scale;
    Eigen::VectorXf offset;
};

struct ConvNetLayer
{
    Conv1D conv;
    FoldedBatchNorm norm;
    bool batchnorm = false;
    std::shared_ptr<activations::Activation> activation;
    Eigen::MatrixXf output; // channels x max_buffer_size
};

struct ConvNetHead
{
    Eigen::MatrixXf weight; // out_channels x channels
    Eigen::VectorXf bias;
};

// A stack of dilated kernel-size-2 convolutions, each with optional folded batch
// normalisation and an activation, followed by a dense head.
class ConvNet : public Buffer
{
public:
    ConvNet (int in_channels, int out_channels, int channels, const std::vector<int>& dilations, bool batchnorm,
             const ActivationConfig& activation, const std::vector<float>& weights, double expected_sample_rate, int groups = 1);

    void Process (double** input, double** output, int num_frames) override;
    int PrewarmSamples() override { return prewarm_samples; }
    void SetMaxBufferSize (int max_buffer_size) override;

private:
    std::vector<ConvNetLayer> layers;
    // The block's input frames gathered from the rings, in_channels x max_buffer_size.
    Eigen::MatrixXf block_input;
    Eigen::MatrixXf head_output; // out_channels x max_buffer_size
    ConvNetHead head;
    int prewarm_samples = 0;
};
} // namespace convnet
} // namespace nam
