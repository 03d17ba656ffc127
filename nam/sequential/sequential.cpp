/*
 * Chains complete models so that each one's output feeds the next one's input.
 * create_sequential_config keeps only the address of the caller's configuration.
 * SequentialConfig::Create refuses top-level weights and builds every child as a full model
 * through create_child_dsp. The constructor checks that neighbouring channel counts and all known
 * sample rates agree. SetMaxBufferSize, called directly or through Reset, allocates the buffers
 * between neighbours and sizes every child, so it must run before Process. Reset resets the
 * children with their own prewarm switched off, then prewarms the whole chain once if asked.
 */
#include "nam/sequential/sequential.h"

#include <algorithm>
#include <climits>
#include <sstream>
#include <stdexcept>

namespace nam
{
namespace sequential
{
namespace
{
// Stream formatting prints 48000 as "48000", where std::to_string would print "48000.000000",
// which keeps the mismatch message readable.
std::string formatRate (double rate)
{
    std::ostringstream text;
    text << rate;
    return text.str();
}

// Runs before the DSP part is built: the channel counts come from the children.
double agreedSampleRate (const std::vector<std::unique_ptr<DSP>>& children, double rate)
{
    // This runs inside the base-class initialiser, before the children member exists, so it must
    // reject an empty or null list itself.
    if (children.empty())
        throw std::runtime_error ("Sequential: 'models' must be a non-empty array");
    for (const auto& child : children)
        if (! child)
            throw std::runtime_error ("SequentialModel: null model provided");
    for (const auto& child : children)
    {
        const double childRate = child->GetExpectedSampleRate();
        // A rate of -1.0 means the child states no rate, so it neither sets nor contradicts the
        // agreed rate.
        if (childRate == -1.0)
            continue;
        // The rate passed in counts as a claim too. For example, a top level of -1 with children
        // of 48000, -1 and 48000 gives 48000, while a top level of 44100 with a child of 48000
        // throws.
        if (rate == -1.0)
            rate = childRate;
        else if (childRate != rate)
            throw std::runtime_error ("SequentialModel: submodel sample rate mismatch (expected " + formatRate (rate) + ", got "
                                      + formatRate (childRate) + ")");
    }
    return rate;
}

// This is only reached once the caller has ruled out an empty list and a null front.
int firstInChannels (const std::vector<std::unique_ptr<DSP>>& children) { return children.front()->NumInputChannels(); }
} // namespace

std::unique_ptr<ModelConfig> create_sequential_config (const json& config, double)
{
    auto result = std::make_unique<SequentialConfig>();
    // The configuration is not copied, so the document must stay alive until Create runs.
    result->config = &config;
    return result;
}

void SequentialConfig::Create (std::unique_ptr<DSP>& out, std::vector<float>&& weights, double expected_sample_rate)
{
    if (! weights.empty())
        throw std::runtime_error ("Sequential: top-level weights must be empty; weights belong to the child models");
    out = std::make_unique<SequentialModel> (build_sequential_children (*config), expected_sample_rate);
}

std::vector<std::unique_ptr<DSP>> build_sequential_children (const json& config)
{
    if (! config.is_object() || ! config.contains ("models"))
        throw std::runtime_error ("Sequential: config must contain a 'models' array");
    const auto& models = config["models"];
    if (! models.is_array() || models.empty())
        throw std::runtime_error ("Sequential: 'models' must be a non-empty array");

    std::vector<std::unique_ptr<DSP>> children;
    for (const auto& model : models)
    {
        if (! model.is_object() || ! model.contains ("version") || ! model.contains ("architecture") || ! model.contains ("config")
            || ! model.contains ("weights"))
            throw std::runtime_error ("Sequential: each child must be a complete NAM model with version, architecture, config, and weights");
        // With no prewarm override, the chain sets its children's flags afterwards through
        // SetPrewarmOnReset.
        children.push_back (create_child_dsp (model, std::nullopt));
    }
    return children;
}

// The guards keep the channel expressions from dereferencing an empty or null list, whatever order
// the base arguments are evaluated in; agreedSampleRate then throws for those cases.
SequentialModel::SequentialModel (std::vector<std::unique_ptr<DSP>> children_, double expected_sample_rate_)
    : DSP (children_.empty() || ! children_.front() ? 1 : firstInChannels (children_),
           children_.empty() || ! children_.back() ? 1 : children_.back()->NumOutputChannels(),
           agreedSampleRate (children_, expected_sample_rate_)),
      children (std::move (children_))
{
    // For example, a first child with 2 outputs followed by one with 1 input throws, naming
    // submodels 0 and 1.
    for (size_t i = 1; i < children.size(); ++i)
    {
        const int produced = children[i - 1]->NumOutputChannels();
        const int consumed = children[i]->NumInputChannels();
        if (produced != consumed)
            throw std::runtime_error ("SequentialModel: channel mismatch between submodels " + std::to_string (i - 1) + " and "
                                      + std::to_string (i) + " (" + std::to_string (produced) + " output channels versus "
                                      + std::to_string (consumed) + " input channels)");
    }
    // N children need N - 1 links. The list cannot be empty here, because the base initialiser
    // would already have thrown.
    intermediate_buffers.resize (children.size() - 1);
    intermediate_pointers.resize (children.size() - 1);
}

void SequentialModel::SetMaxBufferSize (int max_buffer_size_)
{
    DSP::SetMaxBufferSize (max_buffer_size_);
    // A negative size is clamped to zero frames.
    const auto frames = static_cast<size_t> (std::max (0, max_buffer_size_));
    for (size_t i = 0; i + 1 < children.size(); ++i)
    {
        auto& buffers = intermediate_buffers[i];
        // The output count of child i equals the input count of child i + 1, which the constructor
        // checked.
        buffers.resize (static_cast<size_t> (children[i]->NumOutputChannels()));
        // Resizing can move the buffers, so the pointer table is rebuilt on every call.
        intermediate_pointers[i].clear();
        for (auto& buffer : buffers)
        {
            buffer.resize (frames, 0.0);
            intermediate_pointers[i].push_back (buffer.data());
        }
    }
    // A prewarm before any Reset sizes the chain through here; every child must be
    // sized with it or it would run with unsized buffers.
    for (auto& child : children)
        child->SetMaxBufferSize (max_buffer_size_);
}

void SequentialModel::Process (double** input, double** output, int num_frames)
{
    if (num_frames < 0)
        throw std::runtime_error ("SequentialModel: num_frames cannot be negative");
    if (num_frames > max_buffer_size)
        throw std::runtime_error ("SequentialModel: num_frames exceeds the maximum buffer size provided to Reset");

    const size_t last = children.size() - 1;
    for (size_t i = 0; i <= last; ++i)
    {
        // With three children, child 0 writes link 0, child 1 reads link 0 and writes link 1, and
        // child 2 reads link 1 and writes the output. A single child reads the input and writes
        // the output directly.
        double** in = i == 0 ? input : intermediate_pointers[i - 1].data();
        double** out = i == last ? output : intermediate_pointers[i].data();
        children[i]->Process (in, out, num_frames);
    }
}

void SequentialModel::Reset (double sample_rate, int max_buffer_size_)
{
    external_sample_rate = sample_rate;
    have_external_sample_rate = true;
    SetMaxBufferSize (max_buffer_size_);

    // The chain prewarms as a whole, so its children must not prewarm one by one.
    std::vector<bool> flags;
    flags.reserve (children.size());
    for (auto& child : children)
    {
        flags.push_back (child->GetPrewarmOnReset());
        child->SetPrewarmOnReset (false);
    }
    // The flags are put back on success and on failure alike, so flags the caller set survive a
    // throwing child Reset.
    auto restoreFlags = [&] {
        for (size_t i = 0; i < children.size(); ++i)
            children[i]->SetPrewarmOnReset (flags[i]);
    };
    try
    {
        for (auto& child : children)
            child->Reset (sample_rate, max_buffer_size_);
    }
    catch (...)
    {
        restoreFlags();
        throw;
    }
    restoreFlags();

    if (prewarm_on_reset)
        Prewarm();
}

int SequentialModel::PrewarmSamples()
{
    // Negative child counts add nothing, and the sum saturates at INT_MAX. The running total is a
    // long long so that adding to INT_MAX cannot overflow.
    long long total = 0;
    for (auto& child : children)
        total = std::min<long long> (INT_MAX, total + std::max (0, child->PrewarmSamples()));
    return static_cast<int> (total);
}

// The flag goes to the chain and to every child, so each child stays consistent with the chain.
void SequentialModel::SetPrewarmOnReset (bool value)
{
    DSP::SetPrewarmOnReset (value);
    for (auto& child : children)
        child->SetPrewarmOnReset (value);
}

// The base prewarm runs on the chain as a whole, through this class's Process and PrewarmSamples.
void SequentialModel::Prewarm() { DSP::Prewarm(); }
} // namespace sequential
} // namespace nam
