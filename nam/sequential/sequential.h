#pragma once

#include "nam/dsp.h"
#include "nam/model_loading.h"

#include <memory>
#include <vector>

namespace nam
{
namespace sequential
{
struct SequentialConfig : public ModelConfig
{
    // The caller's configuration, which outlives Create (create_dsp holds it): a
    // composite's configuration holds its nested models, and is not copied.
    const json* config = nullptr;

    void Create (std::unique_ptr<DSP>& out, std::vector<float>&& weights, double expected_sample_rate) override;
};

// Registered as "Sequential".
std::unique_ptr<ModelConfig> create_sequential_config (const json& config, double expected_sample_rate);
std::vector<std::unique_ptr<DSP>> build_sequential_children (const json& config);

// A chain of complete models, each feeding the next.
class SequentialModel : public DSP
{
public:
    SequentialModel (std::vector<std::unique_ptr<DSP>> children, double expected_sample_rate);

    void Prewarm() override;
    void Process (double** input, double** output, int num_frames) override;
    int PrewarmSamples() override;
    void Reset (double sample_rate, int max_buffer_size) override;
    void SetPrewarmOnReset (bool prewarm_on_reset) override;
    void SetMaxBufferSize (int max_buffer_size) override;

    size_t NumChildren() const { return children.size(); }
    DSP& Child (size_t index) { return *children[index]; }

private:
    std::vector<std::unique_ptr<DSP>> children;
    // Between child i and child i + 1: one buffer per output channel of child i.
    std::vector<std::vector<std::vector<double>>> intermediate_buffers;
    std::vector<std::vector<double*>> intermediate_pointers;
};
} // namespace sequential
} // namespace nam
