#pragma once

#include <cstddef>
#include <stdexcept>

// What one model file may cost its host. Files are downloaded from strangers: every
// size a file names is charged here, before it is allocated or run, so that a file
// cannot exhaust memory, take minutes to load or ask for more work than a processor
// could do in real time.
namespace nam
{
struct LoadLimits
{
    // Refuse an outermost model whose configuration names other than one input and one
    // output channel (the plug-in runs mono captures only).
    bool mono_only = false;
    // The rate the model will run at, in Hz; 0 for its own training rate. Only the
    // Linear family follows the host rate and so depends on it.
    double sample_rate = 0.0;
    // The largest block Process will be given.
    int max_block_size = 4096;

    // Memory the model holds at that rate and block size, weights included.
    double max_bytes = 256.0 * 1024.0 * 1024.0;
    // Multiply-adds a second at the rate the model runs at, as computed (grouped
    // convolutions run dense): a million a sample at 48 kHz, beyond what a core does.
    double max_multiply_adds_per_second = 48.0e9;
    // Samples a prewarm runs through the model, and the work that takes.
    double max_prewarm_samples = 524288.0;
    double max_prewarm_multiply_adds = 1.0e10;
};

// Composite models (Sequential, the slimmable container, a WaveNet's condition model)
// may nest this deep below the file's own model.
constexpr int kMaxModelNesting = 8;
// JSON arrays and objects may nest this deep (a model file needs a few levels a model).
constexpr int kMaxJsonDepth = 64;
// The highest rate a model runs or was trained at, in Hz: what any audio interface runs at.
constexpr double kMaxModelSampleRate = 768000.0;
// Longest version text that is parsed at all.
constexpr std::size_t kMaxVersionLength = 32;

// One model's cost, estimated from its configuration (nested models charge their own).
struct ModelCost
{
    double bytes = 0.0;
    double multiply_adds = 0.0; // per processed sample
    double prewarm_samples = 0.0;
    // The rate the model runs at, in Hz (see run_rate).
    double sample_rate = 48000.0;
};

// The rate a model trained at expected_sample_rate runs at: that rate (at most
// 768 kHz, higher rates are refused elsewhere), or 48 kHz when the file names none.
double run_rate (double expected_sample_rate);

// The build's running totals.
struct BuildCost
{
    double bytes = 0.0;
    double multiply_adds = 0.0; // per sample, all models together
    double multiply_adds_per_second = 0.0;
    double prewarm_samples = 0.0;
};

// Multiply-adds a convolution does per frame: a depthwise one per channel, any other
// grouping as the dense product it is computed with.
inline double convolution_multiply_adds (double in_channels, double out_channels, double kernel_size, double groups)
{
    const bool depthwise = in_channels == groups && in_channels == out_channels;
    return depthwise ? in_channels * kernel_size : in_channels * out_channels * kernel_size;
}

// The limits of the build running on this thread; the defaults outside a build.
const LoadLimits& current_load_limits();
// Nesting depth of the model being built: 0 for the file's own model.
int current_model_nesting();
// Thrown when a file's own model has channel counts the limits refuse.
class UnsupportedChannels : public std::runtime_error
{
public:
    UnsupportedChannels() : std::runtime_error ("Only mono captures are supported") {}
};

// With mono_only, the file's own model must have one input and one output channel;
// throws UnsupportedChannels otherwise.
void check_model_channels (int in_channels, int out_channels);
// Adds a model's cost to the build's total; throws std::runtime_error when the total
// passes a limit. Families call it before they allocate anything of the model.
void charge_model_cost (const ModelCost& cost);

// The total charged so far by the build running on this thread.
BuildCost current_build_cost();

// Runs a model build with the given limits on this thread (create_dsp opens one; a
// nested model joins the build of its parent, one level deeper). Not copyable.
class BuildScope
{
public:
    explicit BuildScope (const LoadLimits& limits);
    // A nested model: joins the running build one level deeper (checked against
    // kMaxModelNesting), or opens one with the default limits when none runs.
    BuildScope();
    ~BuildScope();

    BuildScope (const BuildScope&) = delete;
    BuildScope& operator= (const BuildScope&) = delete;

    struct State
    {
        LoadLimits limits;
        BuildCost total;
        int nesting = 0;
    };

private:
    State own;
    State* previous = nullptr;
    bool nested = false;
};
} // namespace nam
