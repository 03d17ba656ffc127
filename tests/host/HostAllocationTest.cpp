#include "AllocCounter.h"
#include "HostFixture.h"

#include <gtest/gtest.h>

#include <execinfo.h>
#include <link.h>

#include <array>
#include <iostream>
#include <atomic>
#include <vector>

// Counts heap calls made on the processing thread while the hosted bundle processes, and
// attributes each to the plug-in module or to the host by walking the call stack: the
// first frame outside the allocator and the C/C++ runtime decides.
namespace
{
struct Range
{
    std::uintptr_t begin = 0, end = 0;
    bool contains (std::uintptr_t a) const { return a >= begin && a < end; }
};

constexpr int maxRanges = 32;

struct ModuleRanges
{
    std::array<Range, maxRanges> ranges {};
    int count = 0;

    bool contains (std::uintptr_t a) const
    {
        for (int i = 0; i < count; ++i)
            if (ranges[(size_t) i].contains (a))
                return true;
        return false;
    }
};

ModuleRanges pluginCode, runtimeCode;

int collectRanges (dl_phdr_info* info, size_t, void*)
{
    const juce::String name (info->dlpi_name != nullptr ? info->dlpi_name : "");
    ModuleRanges* target = nullptr;

    if (name.endsWith ("/Vorn.so"))
        target = &pluginCode;
    else if (name.contains ("libstdc++") || name.contains ("/libc.so") || name.contains ("libgcc_s") || name.contains ("/libm.so"))
        target = &runtimeCode;

    if (target == nullptr)
        return 0;

    for (int i = 0; i < info->dlpi_phnum && target->count < maxRanges; ++i)
    {
        const auto& ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_LOAD && (ph.p_flags & PF_X) != 0)
            target->ranges[(size_t) target->count++] = { info->dlpi_addr + ph.p_vaddr, info->dlpi_addr + ph.p_vaddr + ph.p_memsz };
    }
    return 0;
}

std::atomic<int> pluginAllocations { 0 }, hostAllocations { 0 }, pluginFrees { 0 }, hostFrees { 0 };

void attribute (bool isAllocation)
{
    void* frames[48];
    const int n = backtrace (frames, 48);

    // Frame 0 is this function.
    for (int i = 1; i < n; ++i)
    {
        const auto a = reinterpret_cast<std::uintptr_t> (frames[i]);
        if (vorn::test::isAllocatorFrame (frames[i]) || runtimeCode.contains (a))
            continue;

        if (pluginCode.contains (a))
            ++(isAllocation ? pluginAllocations : pluginFrees);
        else
            ++(isAllocation ? hostAllocations : hostFrees);
        return;
    }
    ++(isAllocation ? hostAllocations : hostFrees);
}

void findModules()
{
    pluginCode = {};
    runtimeCode = {};
    dl_iterate_phdr (collectRanges, nullptr);

    // The first stack walk loads the unwinder; do it before anything is counted.
    void* warm[4];
    backtrace (warm, 4);
}
} // namespace

TEST (HostAllocation, PluginAllocatesNothingWhileProcessing)
{
    if (! vorn::test::allocationCountingAvailable())
        GTEST_SKIP() << "allocation counting is not available in this build";

    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (const int blockSize : { 1, 32, 333, 512, 2048 })
        {
            auto plugin = vorn::host::instantiate (rate, blockSize);
            ASSERT_NE (plugin, nullptr);
            plugin->prepareToPlay (rate, blockSize);
            findModules();
            ASSERT_GT (pluginCode.count, 0) << "Vorn.so is not loaded";

            // Warm up: the host side sizes its own buffers on the first calls.
            vorn::host::processIsClean (*plugin, rate, blockSize, 4);

            pluginAllocations = hostAllocations = pluginFrees = hostFrees = 0;
            vorn::test::setAllocationHook (attribute);
            {
                vorn::test::AllocationScope scope;
                vorn::host::processIsClean (*plugin, rate, blockSize, juce::jmax (8, (int) (0.1 * rate) / blockSize));
            }
            vorn::test::setAllocationHook (nullptr);

            EXPECT_EQ (pluginAllocations.load(), 0) << rate << " Hz, block " << blockSize;
            EXPECT_EQ (pluginFrees.load(), 0) << rate << " Hz, block " << blockSize;
            if (rate == 48000.0 && blockSize == 512)
                std::cout << "[ host side ] " << hostAllocations.load() << " allocations, " << hostFrees.load()
                          << " frees while processing (JUCE's hosting, not the plug-in)\n";
            plugin->releaseResources();
        }
    }
}
