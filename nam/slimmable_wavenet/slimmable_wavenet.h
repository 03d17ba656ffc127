#pragma once

#include "nam/dsp.h"
#include "nam/model_loading.h"
#include "nam/slimmable_wavenet/slimmable_model.h"
#include "nam/wavenet/params.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace nam
{
namespace slimmable_wavenet
{
struct SlimmableWavenetConfig : public ModelConfig
{
    // The caller's configuration, which outlives Create (create_dsp holds it): a
    // composite's configuration holds its nested models, and is not copied.
    const json* config = nullptr;
    double expected_sample_rate = -1.0;

    void Create (std::unique_ptr<DSP>& out, std::vector<float>&& weights, double expected_sample_rate) override;
};

// Handed to the WaveNet parser for configurations whose layer arrays ask to be slimmed.
std::unique_ptr<ModelConfig> create_slimmable_wavenet_config (const json& config, double expected_sample_rate);

// A WaveNet whose layer arrays can run with fewer channels, using the leading rows and
// columns of every weight block. Runs an ordinary WaveNet built for one set of channel
// counts; a smaller one is built on request and handed to Process.
class SlimmableWavenet : public DSP, public SlimmableModel
{
public:
    SlimmableWavenet (std::vector<wavenet::LayerArrayParams> layer_array_params,
                      std::vector<std::vector<int>> per_array_allowed_channels,
                      int in_channels,
                      float head_scale,
                      bool with_head,
                      json condition_dsp_config,
                      std::vector<float> weights,
                      double expected_sample_rate);

    void Prewarm() override;
    void Process (double** input, double** output, int num_frames) override;
    void Reset (double sample_rate, int max_buffer_size) override;
    void SetPrewarmOnReset (bool prewarm_on_reset) override;
    void SetMaxBufferSize (int max_buffer_size) override;

    void SetSlimmableSize (double size) override;
    std::vector<double> GetSizeBoundaries() override;

    // The counts of the network Process runs (read between blocks only).
    const std::vector<int>& CurrentChannels() const { return current_channels; }

    struct StagedSlimModel
    {
        std::shared_ptr<DSP> network;
        std::vector<int> channels;
    };

private:
    std::vector<int> FullChannels() const;
    void ApplyChannels (const std::vector<int>& counts);
    void StageChannels (const std::vector<int>& counts);
    std::shared_ptr<DSP> BuildNetwork (const std::vector<int>& counts);
    void PrepareNetwork (DSP& network);
    std::vector<wavenet::LayerArrayParams> SliceLayerArrayParams (const std::vector<int>& counts) const;
    std::vector<float> SliceWeights (const std::vector<int>& counts) const;

    std::vector<wavenet::LayerArrayParams> layer_array_params;
    std::vector<std::vector<int>> allowed_channels;
    int wavenet_in_channels;
    float head_scale;
    bool with_head;
    json condition_dsp_config;
    std::vector<float> full_weights;
    std::shared_ptr<DSP> current_network;
    // The staged network waits here for Process. Process only looks when the flag is
    // set and never waits for the lock: a builder holding it delays the hand-over by a
    // block instead of blocking the audio thread.
    std::shared_ptr<StagedSlimModel> staged;
    std::atomic<bool> has_staged { false };
    std::mutex staged_lock;
    // Written by Process only while it holds staged_lock, so the builder reads it there.
    std::vector<int> current_channels;
    int remembered_max_buffer_size = 0;
    double remembered_sample_rate = 0.0;
};
} // namespace slimmable_wavenet
} // namespace nam
