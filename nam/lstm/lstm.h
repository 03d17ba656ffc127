#pragma once

#include "nam/dsp.h"
#include "nam/model_loading.h"

#include <Eigen/Dense>

#include <memory>
#include <vector>

namespace nam
{
namespace lstm
{
// The input vector is not bounded by the weight count when there are no layers.
constexpr int kMaxLstmInputSize = 1 << 12;

struct LSTMConfig : public ModelConfig
{
    int num_layers = 0;
    int input_size = 0;
    int hidden_size = 0;
    int in_channels = 1;
    int out_channels = 1;

    void Create (std::unique_ptr<DSP>& out, std::vector<float>&& weights, double expected_sample_rate) override;
};

// Registered as "LSTM".
std::unique_ptr<ModelConfig> create_lstm_config (const json& config, double expected_sample_rate);

class LSTMLayer
{
public:
    LSTMLayer (int input_size, int hidden_size, const float*& weights);
    void Step (const Eigen::Ref<const Eigen::VectorXf>& x);
    Eigen::Map<const Eigen::VectorXf> Hidden() const { return { xh.data() + input_size, hidden_size }; }

private:
    int input_size;
    int hidden_size;
    Eigen::MatrixXf weight; // 4H x (I + H): input, forget, cell candidate, output gates
    Eigen::VectorXf bias;
    Eigen::VectorXf xh; // layer input followed by the hidden state
    Eigen::VectorXf gates;
    Eigen::VectorXf cell;
};

// A stack of LSTM layers run sample by sample, then a dense head. The initial hidden
// and cell states come from the file.
class LSTM : public DSP
{
public:
    LSTM (int in_channels, int out_channels, int num_layers, int input_size, int hidden_size, const std::vector<float>& weights,
          double expected_sample_rate);

    void Process (double** input, double** output, int num_frames) override;
    int PrewarmSamples() override;

private:
    void ProcessSample();

    Eigen::MatrixXf head_weight;
    Eigen::VectorXf head_bias;
    std::vector<LSTMLayer> layers;
    Eigen::VectorXf input;
    Eigen::VectorXf output;
};
} // namespace lstm
} // namespace nam
