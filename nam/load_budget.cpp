/*
 * Keeps a per-thread record of the model build in progress and charges each model's estimated cost
 * against that build's limits. A BuildScope installs its State in the thread-local pointer, a
 * nested scope only raises the depth, and each destructor restores the pointer or the depth, so
 * scopes must end in the reverse order they began. Families call check_model_channels and
 * charge_model_cost while building; both read the running State, or use the default limits when no
 * build runs.
 */
#include "nam/load_budget.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>

namespace nam
{
namespace
{
// Null when no build runs on this thread; otherwise it points at the State of the scope that
// opened the running build.
thread_local BuildScope::State* currentBuild = nullptr;

const LoadLimits& defaultLimits()
{
    static const LoadLimits limits;
    return limits;
}

std::string formatWhole (double value)
{
    std::ostringstream text;
    text.precision (0);
    text << std::fixed << value;
    return text.str();
}

std::string formatBillions (double value)
{
    std::ostringstream text;
    text.precision (1);
    text << std::fixed << value / 1.0e9 << " billion";
    return text.str();
}

// Rounds up to whole mebibytes, so 1.5 MiB prints as 2 MB.
std::string formatMegabytes (double bytes) { return formatWhole (std::ceil (bytes / (1024.0 * 1024.0))) + " MB"; }

// A NaN estimate (from sizes no real file has) counts as over every limit.
bool over (double value, double limit) { return ! (value <= limit); }
} // namespace

const LoadLimits& current_load_limits() { return currentBuild != nullptr ? currentBuild->limits : defaultLimits(); }

int current_model_nesting() { return currentBuild != nullptr ? currentBuild->nesting : 0; }

BuildCost current_build_cost() { return currentBuild != nullptr ? currentBuild->total : BuildCost(); }

double run_rate (double expected_sample_rate)
{
    // For example -1 (a file with no rate) or NaN gives 48000, and 1e6 gives 768000.
    return std::isfinite (expected_sample_rate) && expected_sample_rate > 0.0 ? std::min (expected_sample_rate, kMaxModelSampleRate) : 48000.0;
}

void check_model_channels (int in_channels, int out_channels)
{
    // Only the file's own model, at depth 0, is held to mono; nested models may have any channel
    // count.
    if (current_load_limits().mono_only && current_model_nesting() == 0 && (in_channels != 1 || out_channels != 1))
        throw UnsupportedChannels();
}

void charge_model_cost (const ModelCost& cost)
{
    if (currentBuild == nullptr)
    {
        // A model built outside create_dsp is checked on its own.
        BuildScope scope (defaultLimits());
        // The recursive call finds the temporary build. The scope's destructor clears it again,
        // also when a limit throws, so these totals are discarded.
        charge_model_cost (cost);
        return;
    }

    auto& total = currentBuild->total;
    // std::max (0.0, NaN) yields 0.0, so a NaN size adds nothing here; the NaN check below marks
    // the total instead.
    const double multiplyAdds = std::max (0.0, cost.multiply_adds);
    total.bytes += std::max (0.0, cost.bytes);
    total.multiply_adds += multiplyAdds;
    total.multiply_adds_per_second += multiplyAdds * run_rate (cost.sample_rate);
    total.prewarm_samples += std::max (0.0, cost.prewarm_samples);
    if (std::isnan (cost.bytes) || std::isnan (cost.multiply_adds) || std::isnan (cost.prewarm_samples))
        total.bytes = NAN;

    const auto& limits = currentBuild->limits;
    if (over (total.multiply_adds_per_second, limits.max_multiply_adds_per_second))
        throw std::runtime_error ("This capture is too large to run in real time (" + formatBillions (total.multiply_adds_per_second)
                                  + " multiply-adds a second, at most " + formatBillions (limits.max_multiply_adds_per_second) + ")");
    if (over (total.bytes, limits.max_bytes))
        throw std::runtime_error ("This capture needs too much memory (" + formatMegabytes (total.bytes) + ", at most "
                                  + formatMegabytes (limits.max_bytes) + ")");
    // The second test bounds total warm-up work: 24000 samples through 1e6 multiply-adds a sample
    // is 2.4e10, over the default 1e10.
    if (over (total.prewarm_samples, limits.max_prewarm_samples)
        || over (total.prewarm_samples * total.multiply_adds, limits.max_prewarm_multiply_adds))
        throw std::runtime_error ("This capture takes too long to warm up (" + formatWhole (total.prewarm_samples)
                                  + " samples through " + formatWhole (total.multiply_adds) + " multiply-adds a sample)");
}

BuildScope::BuildScope (const LoadLimits& limits)
{
    own.limits = limits;
    previous = currentBuild;
    // The destructor restores previous, so a fresh build can run inside another and leave it as it
    // was.
    currentBuild = &own;
}

BuildScope::BuildScope()
{
    if (currentBuild == nullptr)
    {
        own.limits = defaultLimits();
        currentBuild = &own;
        return;
    }
    // Throws before anything changes, so a refused scope leaves the depth as it was and no
    // destructor runs for it.
    if (currentBuild->nesting >= kMaxModelNesting)
        throw std::runtime_error ("Models are nested too deeply (more than " + std::to_string (kMaxModelNesting) + " levels)");
    ++currentBuild->nesting;
    nested = true;
}

BuildScope::~BuildScope()
{
    if (nested)
        --currentBuild->nesting;
    else
        currentBuild = previous;
}
} // namespace nam
