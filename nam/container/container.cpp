/*
 * Builds a model that owns several complete submodels, sorted by a size threshold, and runs
 * exactly one of them at a time. create_container_config only records a pointer to the JSON;
 * Create later builds each child from its nested config. Process reads the active index from an
 * atomic without locking. Size changes, resets and buffer changes are serialised by a mutex, and a
 * newly chosen submodel is reset before its index is published.
 */
#include "nam/container/container.h"

#include <sstream>
#include <stdexcept>

namespace nam
{
namespace container
{
namespace
{
// Uses default stream formatting, so 48000 prints as "48000" and 44100.5 as "44100.5" in the
// mismatch message.
std::string formatRate (double rate)
{
    std::ostringstream text;
    text << rate;
    return text.str();
}
} // namespace

std::unique_ptr<ModelConfig> create_container_config (const json& config, double expected_sample_rate)
{
    auto result = std::make_unique<ContainerConfig>();
    result->config = &config;
    result->expected_sample_rate = expected_sample_rate;
    return result;
}

void ContainerConfig::Create (std::unique_ptr<DSP>& out, std::vector<float>&& weights, double expected_sample_rate_)
{
    // Swapping with an empty vector releases the flat weights' storage; the container reads no
    // weights of its own.
    std::vector<float>().swap (weights);
    const auto& list = config->at ("submodels");
    if (! list.is_array() || list.empty())
        throw std::runtime_error ("SlimmableContainer: 'submodels' must be a non-empty array");

    std::vector<ContainerSubmodel> submodels;
    for (const auto& entry : list)
    {
        ContainerSubmodel submodel;
        submodel.max_value = entry.at ("max_value").get<double>();
        submodel.model = create_child_dsp (entry.at ("model"), std::nullopt);
        submodels.push_back (std::move (submodel));
    }
    out = std::make_unique<ContainerModel> (std::move (submodels), expected_sample_rate_);
}

ContainerModel::ContainerModel (std::vector<ContainerSubmodel> submodels_, double expected_sample_rate_)
    : DSP (1, 1, expected_sample_rate_), submodels (std::move (submodels_))
{
    if (submodels.empty())
        throw std::runtime_error ("ContainerModel: no submodels provided");
    // Thresholds must rise strictly and the last must reach 1.0: {0.5, 1.0} passes, while {0.5,
    // 0.5} and {0.3, 0.8} throw. A rate of -1.0 on either side counts as unspecified and matches
    // anything.
    for (size_t i = 1; i < submodels.size(); ++i)
        if (submodels[i - 1].max_value >= submodels[i].max_value)
            throw std::runtime_error ("ContainerModel: submodels must be sorted by ascending max_value");
    if (submodels.back().max_value < 1.0)
        throw std::runtime_error ("ContainerModel: last submodel max_value must be >= 1.0");
    for (const auto& submodel : submodels)
    {
        if (! submodel.model)
            throw std::runtime_error ("ContainerModel: null submodel provided");
        const double rate = submodel.model->GetExpectedSampleRate();
        if (rate != -1.0 && expected_sample_rate != -1.0 && rate != expected_sample_rate)
            throw std::runtime_error ("ContainerModel: submodel sample rate mismatch (expected " + formatRate (expected_sample_rate)
                                      + ", got " + formatRate (rate) + ")");
        // The caller's channel arrays go to the submodel unchanged.
        if (submodel.model->NumInputChannels() != 1 || submodel.model->NumOutputChannels() != 1)
            throw std::runtime_error ("ContainerModel: every submodel must have one input and one output channel");
    }
    // Starts on the largest submodel.
    active_index.store (submodels.size() - 1);
}

void ContainerModel::Prewarm() { submodels[active_index.load()].model->Prewarm(); }

void ContainerModel::Process (double** input, double** output, int num_frames)
{
    // The acquire load pairs with the release store in SetSlimmableSize, so the audio thread sees
    // a newly chosen submodel only after its Reset has finished.
    submodels[active_index.load (std::memory_order_acquire)].model->Process (input, output, num_frames);
}

int ContainerModel::PrewarmSamples() { return submodels[active_index.load()].model->PrewarmSamples(); }

// Only the active submodel is reset now. The rate is remembered so that a later switch can reset
// the newly chosen submodel at the host's rate.
void ContainerModel::Reset (double sample_rate, int max_buffer_size_)
{
    std::lock_guard<std::mutex> guard (lock);
    external_sample_rate = sample_rate;
    have_external_sample_rate = true;
    DSP::SetMaxBufferSize (max_buffer_size_);
    submodels[active_index.load()].model->Reset (sample_rate, max_buffer_size_);
}

void ContainerModel::SetMaxBufferSize (int max_buffer_size_)
{
    // A chain that prewarms before any Reset sizes its members through here; the
    // active submodel runs next and must be sized with it.
    std::lock_guard<std::mutex> guard (lock);
    DSP::SetMaxBufferSize (max_buffer_size_);
    submodels[active_index.load()].model->SetMaxBufferSize (max_buffer_size_);
}

// Forwarded to every submodel, not just the active one, since any of them may be reset when it
// becomes active.
void ContainerModel::SetPrewarmOnReset (bool value)
{
    DSP::SetPrewarmOnReset (value);
    for (auto& submodel : submodels)
        submodel.model->SetPrewarmOnReset (value);
}

// Picks the first submodel whose max_value is strictly above size, or the last one if none is.
// With thresholds {0.5, 1.0}, 0.3 picks 0, 0.5 picks 1, and 1.0 or more also picks 1.
void ContainerModel::SetSlimmableSize (double size)
{
    size_t chosen = submodels.size() - 1;
    for (size_t i = 0; i < submodels.size(); ++i)
        if (submodels[i].max_value > size)
        {
            chosen = i;
            break;
        }
    // An unlocked early return covers the common case of no change. The check is repeated under
    // the lock because another caller may have switched in between.
    if (chosen == active_index.load())
        return;

    std::lock_guard<std::mutex> guard (lock);
    if (chosen == active_index.load())
        return;
    // Uses the host's rate once Reset has run, otherwise the rate given at construction, together
    // with the buffer size last set on this container.
    const double rate = have_external_sample_rate ? external_sample_rate : expected_sample_rate;
    submodels[chosen].model->Reset (rate, max_buffer_size);
    active_index.store (chosen, std::memory_order_release);
}

// Returns every threshold except the last, which only caps the range, so {0.5, 1.0} yields {0.5}.
std::vector<double> ContainerModel::GetSizeBoundaries()
{
    std::vector<double> boundaries;
    for (size_t i = 0; i + 1 < submodels.size(); ++i)
        boundaries.push_back (submodels[i].max_value);
    return boundaries;
}
} // namespace container
} // namespace nam
