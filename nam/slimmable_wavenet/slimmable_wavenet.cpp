/*
 * Runs a WaveNet that can be swapped at run time for a narrower network cut from the same weights.
 * Create reads each layer array's "slimmable" block into a list of allowed channel counts, charges
 * the full network's cost, and constructs SlimmableWavenet, which keeps the full parameters and
 * weights and builds the full network at once. SetSlimmableSize turns a size into per-array
 * counts, and StageChannels builds and sizes that network under staged_lock. Process adopts a
 * staged network only if its try-lock succeeds, so it never waits for a build. Reset,
 * SetMaxBufferSize and Prewarm record their values under the lock and apply them to both the
 * current and the staged network; PrepareNetwork applies the recorded values to each newly built
 * one.
 */
#include "nam/slimmable_wavenet/slimmable_wavenet.h"

#include "nam/json_util.h"
#include "nam/wavenet/config.h"
#include "nam/wavenet/wavenet.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace nam
{
namespace slimmable_wavenet
{
using wavenet::GatingMode;
using wavenet::LayerArrayParams;

// Only the address of config is kept, so the document must outlive Create.
std::unique_ptr<ModelConfig> create_slimmable_wavenet_config (const json& config, double expected_sample_rate)
{
    auto result = std::make_unique<SlimmableWavenetConfig>();
    result->config = &config;
    result->expected_sample_rate = expected_sample_rate;
    return result;
}

void SlimmableWavenetConfig::Create (std::unique_ptr<DSP>& out, std::vector<float>&& weights, double expected_sample_rate_)
{
    // The WaveNet configuration may be wrapped under "model"; otherwise the whole configuration is
    // used as it stands.
    const json& wavenetConfig = config->is_object() && config->contains ("model") ? config->at ("model") : *config;
    auto parsed = wavenet::parse_wavenet_config (wavenetConfig, expected_sample_rate_);

    std::vector<std::vector<int>> allowed;
    // One list is built per layer array, in order. An empty list marks an array that never slims.
    for (const auto& layerArray : wavenetConfig.at ("layers"))
    {
        std::vector<int> list;
        const auto slimmable = layerArray.find ("slimmable");
        if (slimmable != layerArray.end() && slimmable->is_object())
        {
            // A missing method reads as an empty string and is refused like any other unsupported
            // method.
            const std::string method = slimmable->value ("method", std::string());
            if (method != "slice_channels_uniform")
                throw std::runtime_error ("SlimmableWavenet: unsupported slimmable method '" + method + "'");
            const auto kwargs = slimmable->find ("kwargs");
            if (kwargs != slimmable->end() && kwargs->is_object() && kwargs->contains ("allowed_channels"))
            {
                // An explicit list is taken as given. The constructor later checks its order and
                // its last entry.
                for (const auto& entry : kwargs->at ("allowed_channels").get<std::vector<json>>())
                    list.push_back (json_to_int (entry, "allowed_channels"));
            }
            else
            {
                // Without an explicit list, every width is allowed; for example, 4 channels gives
                // {1, 2, 3, 4}.
                const int channels = read_int (layerArray, "channels");
                for (int c = 1; c <= channels; ++c)
                    list.push_back (c);
            }
        }
        allowed.push_back (std::move (list));
    }

    // The channel layout is checked before the cost is estimated.
    wavenet::check_wavenet_channels (parsed.in_channels, parsed.layer_array_params, false, std::nullopt);
    // The full network, and the full weights it keeps for building narrower ones.
    auto cost = wavenet::estimate_wavenet_cost (parsed.in_channels, parsed.layer_array_params, std::nullopt);
    // At 4 bytes per float, this adds the copy of the full weights that stays alive for building
    // narrower networks.
    cost.bytes += 4.0 * static_cast<double> (weights.size());
    cost.sample_rate = expected_sample_rate_;
    // The cost is charged before any network is built.
    charge_model_cost (cost);

    json conditionConfig;
    // A null condition_dsp counts as absent. The configuration then stays null, and BuildNetwork
    // creates no condition model.
    if (wavenetConfig.contains ("condition_dsp") && ! wavenetConfig["condition_dsp"].is_null())
        conditionConfig = wavenetConfig["condition_dsp"];

    out = std::make_unique<SlimmableWavenet> (std::move (parsed.layer_array_params), std::move (allowed), parsed.in_channels,
                                              parsed.head_scale, parsed.with_head, std::move (conditionConfig), std::move (weights),
                                              expected_sample_rate_);
}

// The output count is the last array's head_size, or 1 when there are no arrays.
SlimmableWavenet::SlimmableWavenet (std::vector<LayerArrayParams> layer_array_params_,
                                    std::vector<std::vector<int>> per_array_allowed_channels,
                                    int in_channels_,
                                    float head_scale_,
                                    bool with_head_,
                                    json condition_dsp_config_,
                                    std::vector<float> weights,
                                    double expected_sample_rate_)
    : DSP (in_channels_, layer_array_params_.empty() ? 1 : layer_array_params_.back().head_size, expected_sample_rate_),
      layer_array_params (std::move (layer_array_params_)),
      allowed_channels (std::move (per_array_allowed_channels)),
      wavenet_in_channels (in_channels_),
      head_scale (head_scale_),
      with_head (with_head_),
      condition_dsp_config (std::move (condition_dsp_config_)),
      full_weights (std::move (weights))
{
    if (allowed_channels.size() != layer_array_params.size())
        throw std::runtime_error ("SlimmableWavenet: per_array_allowed_channels size must match number of layer arrays");
    bool anySlimmable = false;
    for (size_t i = 0; i < allowed_channels.size(); ++i)
    {
        const auto& list = allowed_channels[i];
        if (list.empty())
            continue;
        anySlimmable = true;
        // Each non-empty list must start at 1 or more, rise strictly, and end at the array's full
        // width. With 8 channels, {2, 4, 8} passes, {4, 2, 8} fails the order check, and {2, 4}
        // fails the last-entry check.
        if (list.front() < 1)
            throw std::runtime_error ("SlimmableWavenet: allowed_channels entries must be at least 1");
        for (size_t j = 1; j < list.size(); ++j)
            if (list[j] <= list[j - 1])
                throw std::runtime_error ("SlimmableWavenet: allowed_channels must be sorted ascending");
        if (list.back() != layer_array_params[i].channels)
            throw std::runtime_error ("SlimmableWavenet: last allowed_channels entry must equal the full channel count for that array");
    }
    if (! anySlimmable)
        throw std::runtime_error ("SlimmableWavenet: at least one layer array must have allowed_channels");
    if (with_head)
        throw std::runtime_error ("SlimmableWavenet: post-stack head is not supported");

    // The full network is built eagerly, so current_network is set for Reset, Prewarm and the
    // setters that dereference it.
    ApplyChannels (FullChannels());
}

std::vector<int> SlimmableWavenet::FullChannels() const
{
    std::vector<int> counts;
    for (const auto& params : layer_array_params)
        counts.push_back (params.channels);
    return counts;
}

void SlimmableWavenet::ApplyChannels (const std::vector<int>& counts)
{
    // An unchanged request keeps the existing network.
    if (counts == current_channels && current_network)
        return;
    {
        // Any staged network is dropped first, so Process cannot later replace the rebuilt network
        // with it.
        std::lock_guard<std::mutex> guard (staged_lock);
        staged.reset();
        has_staged.store (false);
    }
    current_network = BuildNetwork (counts);
    current_channels = counts;
    PrepareNetwork (*current_network);
}

std::shared_ptr<DSP> SlimmableWavenet::BuildNetwork (const std::vector<int>& counts)
{
    // The full width skips slicing and uses a copy of the stored weights and parameters.
    const bool full = counts == FullChannels();
    auto weights = full ? full_weights : SliceWeights (counts);
    auto params = full ? layer_array_params : SliceLayerArrayParams (counts);

    std::unique_ptr<DSP> condition;
    // Every network gets its own condition model, built fresh from the saved configuration.
    if (! condition_dsp_config.is_null())
        condition = create_child_dsp (condition_dsp_config, std::nullopt);

    // A rate from an earlier Reset takes precedence over the file's expected rate.
    const double rate = remembered_sample_rate > 0.0 ? remembered_sample_rate : expected_sample_rate;
    std::shared_ptr<DSP> network = std::make_shared<wavenet::WaveNet> (wavenet_in_channels, params, head_scale, with_head, std::nullopt,
                                                                        std::move (weights), std::move (condition), rate);
    // The new network inherits this model's current prewarm flag.
    network->SetPrewarmOnReset (prewarm_on_reset);
    return network;
}

void SlimmableWavenet::PrepareNetwork (DSP& network)
{
    // A new network takes the size the running one was given, by a Reset or, before
    // any Reset, by SetMaxBufferSize or a prewarm.
    if (remembered_max_buffer_size <= 0)
        return;
    // When a rate is known, the network is fully reset; when only a size is known, it is only
    // sized.
    if (remembered_sample_rate > 0.0)
        network.Reset (remembered_sample_rate, remembered_max_buffer_size);
    else
        network.SetMaxBufferSize (remembered_max_buffer_size);
}

void SlimmableWavenet::SetSlimmableSize (double size)
{
    // Outside [0, 1] (or not a number) the nearest end of the range applies; NaN runs
    // the full network.
    if (! (size >= 0.0))
        size = std::isnan (size) ? 1.0 : 0.0;
    size = std::min (size, 1.0);

    std::vector<int> counts;
    for (size_t i = 0; i < layer_array_params.size(); ++i)
    {
        const auto& list = allowed_channels[i];
        if (list.empty())
        {
            // Arrays without a list always run at full width.
            counts.push_back (layer_array_params[i].channels);
            continue;
        }
        const double n = static_cast<double> (list.size());
        // With the list {2, 4, 8}, size 0.2 gives floor(0.6) = 0, which picks 2; size 0.5 gives
        // floor(1.5) = 1, which picks 4; size 1.0 gives floor(3) = 3, clamped to 2, which picks 8.
        const auto index = std::min (list.size() - 1, static_cast<size_t> (std::floor (n * size)));
        counts.push_back (list[index]);
    }
    StageChannels (counts);
}

void SlimmableWavenet::StageChannels (const std::vector<int>& counts)
{
    std::lock_guard<std::mutex> guard (staged_lock);
    // Asking for the running widths cancels any pending swap.
    if (counts == current_channels && current_network)
    {
        staged.reset();
        has_staged.store (false);
        return;
    }
    // A repeat of the widths already staged does not rebuild.
    if (staged && staged->channels == counts)
        return;

    auto next = std::make_shared<StagedSlimModel>();
    // The build happens while the lock is held, so Process's try-lock fails meanwhile and the
    // current network keeps running.
    next->network = BuildNetwork (counts);
    next->channels = counts;
    PrepareNetwork (*next->network);
    staged = std::move (next);
    // The release store pairs with the acquire load in Process, so the staged network is fully
    // built before Process can see the flag.
    has_staged.store (true, std::memory_order_release);
}

std::vector<double> SlimmableWavenet::GetSizeBoundaries()
{
    // A list of n entries changes its pick at j / n for j from 1 to n - 1. The points from all
    // arrays are sorted and merged; for example, lists of 2 and 4 entries give {0.25, 0.5, 0.75}.
    std::vector<double> boundaries;
    for (const auto& list : allowed_channels)
        for (size_t j = 1; j < list.size(); ++j)
            boundaries.push_back (static_cast<double> (j) / static_cast<double> (list.size()));
    std::sort (boundaries.begin(), boundaries.end());
    boundaries.erase (std::unique (boundaries.begin(), boundaries.end()), boundaries.end());
    return boundaries;
}

void SlimmableWavenet::Process (double** input, double** output, int num_frames)
{
    // A cheap atomic check comes first. The try-lock makes a busy lock postpone the swap to a
    // later block instead of blocking the audio thread.
    if (has_staged.load (std::memory_order_acquire))
    {
        std::unique_lock<std::mutex> guard (staged_lock, std::try_to_lock);
        if (guard.owns_lock() && staged)
        {
            current_network = std::move (staged->network);
            current_channels = std::move (staged->channels);
            staged.reset();
            has_staged.store (false);
        }
    }
    // Without a network, the output buffers are left untouched.
    if (current_network)
        current_network->Process (input, output, num_frames);
}

void SlimmableWavenet::Reset (double sample_rate, int max_buffer_size_)
{
    // The values are recorded under the lock so that networks built later by StageChannels or
    // ApplyChannels receive them too.
    std::lock_guard<std::mutex> guard (staged_lock);
    remembered_sample_rate = sample_rate;
    remembered_max_buffer_size = max_buffer_size_;
    current_network->Reset (sample_rate, max_buffer_size_);
    if (staged)
        staged->network->Reset (sample_rate, max_buffer_size_);
}

void SlimmableWavenet::Prewarm()
{
    // Only the check holds the lock, because SetMaxBufferSize takes the same non-recursive mutex.
    bool unsized = false;
    {
        std::lock_guard<std::mutex> guard (staged_lock);
        unsized = remembered_max_buffer_size == 0;
    }
    if (unsized)
        SetMaxBufferSize (kPrewarmBufferSize); // as every model's prewarm does before any size is set
    std::lock_guard<std::mutex> guard (staged_lock);
    current_network->Prewarm();
    if (staged)
        staged->network->Prewarm();
}

void SlimmableWavenet::SetPrewarmOnReset (bool value)
{
    DSP::SetPrewarmOnReset (value);
    std::lock_guard<std::mutex> guard (staged_lock);
    current_network->SetPrewarmOnReset (value);
    if (staged)
        staged->network->SetPrewarmOnReset (value);
}

void SlimmableWavenet::SetMaxBufferSize (int max_buffer_size_)
{
    DSP::SetMaxBufferSize (max_buffer_size_);
    // A chain that prewarms before any Reset sizes its members through here; the
    // network that runs next must be sized with it.
    std::lock_guard<std::mutex> guard (staged_lock);
    // A positive size recorded here lets PrepareNetwork size networks built later.
    remembered_max_buffer_size = max_buffer_size_;
    current_network->SetMaxBufferSize (max_buffer_size_);
    if (staged)
        staged->network->SetMaxBufferSize (max_buffer_size_);
}

// Each array keeps its leading k channels. Its input is the previous array's kept width, and its
// head output is the next array's kept width; the last array keeps its head_size.
std::vector<LayerArrayParams> SlimmableWavenet::SliceLayerArrayParams (const std::vector<int>& counts) const
{
    std::vector<LayerArrayParams> sliced;
    const size_t arrays = layer_array_params.size();
    for (size_t i = 0; i < arrays; ++i)
    {
        const auto& p = layer_array_params[i];
        const int k = counts[i];
        // The bottleneck scales with the width and never drops below 1. For example, bottleneck
        // 16, channels 8 and k = 4 gives 8, while bottleneck 4 with k = 1 gives 0, which is raised
        // to 1. Without layer1x1, the bottleneck equals k.
        const int bottleneck = p.layer1x1.active ? std::max (1, static_cast<int> (static_cast<long long> (p.bottleneck) * k / p.channels)) : k;
        sliced.emplace_back (i == 0 ? p.input_size : counts[i - 1], p.condition_size, i + 1 == arrays ? p.head_size : counts[i + 1],
                             p.head_dilation, p.head_kernel_size, k, bottleneck, p.kernel_sizes, p.dilations, p.activation_configs,
                             p.gating_modes, p.head_bias, p.groups_input, p.groups_input_mixin, p.layer1x1, p.head1x1,
                             p.secondary_activation_configs, p.conv_pre_film, p.conv_post_film, p.input_mixin_pre_film,
                             p.input_mixin_post_film, p.activation_pre_film, p.activation_post_film, p.layer1x1_post_film,
                             p.head1x1_post_film);
    }
    return sliced;
}

namespace
{
// Walks the full weight stream block by block and keeps the leading part of each.
class WeightSlicer
{
public:
    // The slicer holds references only, so both vectors must outlive it.
    WeightSlicer (const std::vector<float>& source_, std::vector<float>& target_) : source (source_), target (target_) {}

    // rows x cols x taps (taps fastest), then rows biases when biased.
    void Block (long long rows, long long cols, long long taps, long long keptRows, long long keptCols, bool biased)
    {
        // The weights are read row by row, column by column, with taps fastest. The kept values
        // are appended in the same order, so the target holds the leading keptRows x keptCols
        // sub-block in the source layout.
        Need (rows * cols * taps + (biased ? rows : 0));
        for (long long r = 0; r < rows; ++r)
            for (long long c = 0; c < cols; ++c)
                for (long long t = 0; t < taps; ++t)
                {
                    const float value = source[position++];
                    if (r < keptRows && c < keptCols)
                        target.push_back (value);
                }
        if (biased)
            for (long long r = 0; r < rows; ++r)
            {
                const float value = source[position++];
                if (r < keptRows)
                    target.push_back (value);
            }
    }

    void Dense (long long rows, long long cols, long long keptRows, long long keptCols, bool biased)
    {
        Block (rows, cols, 1, keptRows, keptCols, biased);
    }

    // This copies one value unchanged, advancing the same cursor.
    void CopyOne()
    {
        Need (1);
        target.push_back (source[position++]);
    }

private:
    void Need (long long count)
    {
        // The bounds are checked in signed arithmetic, so a negative or overlong request throws
        // before any read past the end.
        if (count < 0 || static_cast<long long> (source.size()) - static_cast<long long> (position) < count)
            throw std::runtime_error ("SlimmableWavenet: weight stream is shorter than the layer arrays need");
    }

    const std::vector<float>& source;
    std::vector<float>& target;
    size_t position = 0;
};
} // namespace

std::vector<float> SlimmableWavenet::SliceWeights (const std::vector<int>& counts) const
{
    std::vector<float> sliced;
    WeightSlicer slicer (full_weights, sliced);
    const size_t arrays = layer_array_params.size();

    for (size_t i = 0; i < arrays; ++i)
    {
        const auto& p = layer_array_params[i];
        // Only layouts whose blocks can be cut as dense leading sub-blocks are accepted; anything
        // else throws here.
        if (p.head_kernel_size != 1)
            throw std::runtime_error ("SlimmableWavenet: head rechannel kernel_size must be 1 (slimming with head kernel_size > 1 is not implemented)");
        if (p.groups_input != 1)
            throw std::runtime_error ("SlimmableWavenet: groups_input > 1 not supported");
        if (p.groups_input_mixin != 1)
            throw std::runtime_error ("SlimmableWavenet: groups_input_mixin > 1 not supported");
        if (p.layer1x1.active && p.layer1x1.groups != 1)
            throw std::runtime_error ("SlimmableWavenet: layer1x1 groups > 1 not supported");
        if (p.head1x1.active && p.head1x1.groups != 1)
            throw std::runtime_error ("SlimmableWavenet: head1x1 groups > 1 not supported");
        // Grouped FiLM blocks are stored block-diagonally; cutting them as dense blocks
        // would misread the stream.
        for (const auto* film : { &p.conv_pre_film, &p.conv_post_film, &p.input_mixin_pre_film, &p.input_mixin_post_film,
                                  &p.activation_pre_film, &p.activation_post_film, &p.layer1x1_post_film, &p.head1x1_post_film })
            if (film->active && film->groups != 1)
                throw std::runtime_error ("SlimmableWavenet: FiLM groups > 1 not supported");

        const long long C = p.channels, B = p.bottleneck, k = counts[i], cs = p.condition_size, H1 = p.head1x1.out_channels;
        // This must match the bottleneck rule in SliceLayerArrayParams, or the sliced weights
        // would not fit the sliced parameters.
        const long long b = p.layer1x1.active ? std::max (1LL, B * k / C) : k;
        const long long keptInput = i == 0 ? p.input_size : counts[i - 1];

        // The rechannel block keeps k output rows and the columns the previous array still
        // produces.
        slicer.Dense (C, p.input_size, k, keptInput, false); // rechannel
        for (size_t layer = 0; layer < p.dilations.size(); ++layer)
        {
            // A gated layer stores twice the rows. For example, with B = 16, b = 8 and gating, 32
            // rows are read and the leading 16 are kept.
            const long long g = p.gating_modes[layer] != GatingMode::NONE ? 2 : 1;
            slicer.Block (g * B, C, p.kernel_sizes[layer], g * b, k, true); // dilated conv
            // Condition columns are never slimmed, so all cs columns are kept.
            slicer.Dense (g * B, cs, g * b, cs, false); // input mixin
            if (p.layer1x1.active)
                slicer.Dense (C, B, k, b, true);
            if (p.head1x1.active)
                slicer.Dense (H1, B, H1, b, true);

            // A FiLM with shift stores two sets of rows. Passing present = false skips a FiLM
            // attached to an inactive 1x1 block, which has no weights in the stream.
            auto film = [&] (const wavenet::FiLMParams& f, long long rows, long long keptRows, bool present = true)
            {
                if (! f.active || ! present)
                    return;
                const long long s = f.shift ? 2 : 1;
                slicer.Dense (s * rows, cs, s * keptRows, cs, true);
            };
            film (p.conv_pre_film, C, k);
            film (p.conv_post_film, g * B, g * b);
            film (p.input_mixin_pre_film, cs, cs);
            film (p.input_mixin_post_film, g * B, g * b);
            film (p.activation_pre_film, g * B, g * b);
            film (p.activation_post_film, B, b);
            film (p.layer1x1_post_film, C, k, p.layer1x1.active);
            film (p.head1x1_post_film, H1, H1, p.head1x1.active);
        }
        // The head reads the head1x1 output when that block is active, and the bottleneck
        // otherwise.
        const long long headIn = p.head1x1.active ? H1 : B;
        const long long keptHeadIn = p.head1x1.active ? H1 : b;
        const long long keptHeadOut = i + 1 == arrays ? p.head_size : counts[i + 1];
        slicer.Dense (p.head_size, headIn, keptHeadOut, keptHeadIn, p.head_bias); // head rechannel
    }
    // The final value in the stream is copied as it is.
    slicer.CopyOne(); // head scale
    return sliced;
}
} // namespace slimmable_wavenet
} // namespace nam
