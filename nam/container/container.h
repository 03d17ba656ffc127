#pragma once

#include "nam/dsp.h"
#include "nam/model_loading.h"
#include "nam/slimmable_wavenet/slimmable_model.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace nam
{
namespace container
{
struct ContainerConfig : public ModelConfig
{
    // The caller's configuration, which outlives Create (create_dsp holds it): a
    // composite's configuration holds its nested models, and is not copied.
    const json* config = nullptr;
    double expected_sample_rate = -1.0;

    void Create (std::unique_ptr<DSP>& out, std::vector<float>&& weights, double expected_sample_rate) override;
};

// Registered as "SlimmableContainer".
std::unique_ptr<ModelConfig> create_container_config (const json& config, double expected_sample_rate);

struct ContainerSubmodel
{
    double max_value = 1.0; // the largest size this submodel serves
    std::unique_ptr<DSP> model;
};

// Complete models of increasing size; a size value picks the one that runs.
class ContainerModel : public DSP, public SlimmableModel
{
public:
    ContainerModel (std::vector<ContainerSubmodel> submodels, double expected_sample_rate);

    void Prewarm() override;
    void Process (double** input, double** output, int num_frames) override;
    int PrewarmSamples() override;
    void Reset (double sample_rate, int max_buffer_size) override;
    void SetPrewarmOnReset (bool prewarm_on_reset) override;
    void SetMaxBufferSize (int max_buffer_size) override;

    void SetSlimmableSize (double size) override;
    std::vector<double> GetSizeBoundaries() override;

    size_t ActiveIndex() const { return active_index.load(); }

private:
    std::vector<ContainerSubmodel> submodels;
    std::atomic<std::uint64_t> active_index { 0 };
    std::mutex lock;
};
} // namespace container
} // namespace nam
