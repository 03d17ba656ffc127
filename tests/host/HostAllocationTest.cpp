#include "AllocCounter.h"
#include "HostFixture.h"
#include "MessageQueue.h"

#include "core/FactoryPresets.h"

#include <gtest/gtest.h>

#include <execinfo.h>
#include <link.h>

#include <array>
#include <iostream>
#include <atomic>
#include <cmath>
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

// True when the call that led to the hook calling this was made by the plug-in's code.
__attribute__ ((noinline)) bool calledFromPlugin()
{
    void* frames[48];
    const int n = backtrace (frames, 48);

    // Frame 0 is this function, frame 1 the hook.
    for (int i = 2; i < n; ++i)
    {
        const auto a = reinterpret_cast<std::uintptr_t> (frames[i]);
        if (vorn::test::isAllocatorFrame (frames[i]) || runtimeCode.contains (a))
            continue;

        return pluginCode.contains (a);
    }
    return false;
}

void attribute (bool isAllocation)
{
    if (calledFromPlugin())
        ++(isAllocation ? pluginAllocations : pluginFrees);
    else
        ++(isAllocation ? hostAllocations : hostFrees);
}

// The mutexes the plug-in locked, each with its count, and its system calls.
struct LockTally
{
    std::array<const void*, 16> mutexes {};
    std::array<int, 16> counts {};
    int distinct = 0, overflow = 0, systemCalls = 0;

    int total() const
    {
        int sum = overflow;
        for (int i = 0; i < distinct; ++i)
            sum += counts[(size_t) i];
        return sum;
    }
};

LockTally pluginLocks;

void attributeBlockingCall (vorn::test::BlockingCall kind, const void* mutex)
{
    if (! calledFromPlugin())
        return;

    if (kind == vorn::test::BlockingCall::systemCall)
    {
        ++pluginLocks.systemCalls;
        return;
    }

    for (int i = 0; i < pluginLocks.distinct; ++i)
        if (pluginLocks.mutexes[(size_t) i] == mutex)
        {
            ++pluginLocks.counts[(size_t) i];
            return;
        }

    if (pluginLocks.distinct < (int) pluginLocks.mutexes.size())
    {
        pluginLocks.mutexes[(size_t) pluginLocks.distinct] = mutex;
        pluginLocks.counts[(size_t) pluginLocks.distinct++] = 1;
    }
    else
    {
        ++pluginLocks.overflow;
    }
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

// Quality changes, chain edits and preset loads reach the plug-in between blocks, through
// restored states as a host delivers them; each changes the rig's latency. The audio callback
// itself may take only the VST3 wrapper's callback lock, once per block and uncontended: no
// other lock, no system call (the latency report, which locks and writes to the message
// queue, belongs on the message thread), no heap call.
TEST (HostAllocation, PluginTakesNoLockAndMakesNoSystemCallWhileProcessing)
{
    if (! vorn::test::allocationCountingAvailable())
        GTEST_SKIP() << "call counting is not available in this build";

    const double rate = 48000.0;

    for (const int blockSize : { 1, 64, 2048 })
    {
        SCOPED_TRACE (blockSize);
        auto plugin = vorn::host::instantiate (rate, blockSize);
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (rate, blockSize);
        findModules();
        ASSERT_GT (pluginCode.count, 0) << "Vorn.so is not loaded";

        // The states: every quality with the default chain, chain edits with latent blocks
        // moving in and out, and factory presets (defaults with the preset written in).
        const auto defaults = vorn::host::hostedStateOf (*plugin);
        std::vector<juce::MemoryBlock> states;
        const auto edited = [&] (auto&& edit)
        {
            vorn::host::HostedState state (defaults);
            EXPECT_TRUE (state.isValid());
            if (state.isValid())
            {
                edit (*state.tree);
                states.push_back (state.encode());
            }
        };
        const auto setValue = [] (juce::XmlElement& tree, const juce::String& id, double value)
        {
            if (auto* parameter = tree.getChildByAttribute ("id", id))
                parameter->setAttribute ("value", value);
        };

        for (const int quality : { 2, 0, 1 })
            edited ([&] (juce::XmlElement& tree) { setValue (tree, "quality", quality); });
        for (const char* chain : { "pre=;a=;b=;post=", "pre=gate;a=grind,warm;b=fuzz;post=amp,cab",
                                   "pre=comp,oct;a=;b=;post=amp,cab,eq,chorus,delay,reverb" })
            edited ([&] (juce::XmlElement& tree) { tree.setAttribute ("chain", chain); setValue (tree, "quality", 2); });
        for (const int index : { 3, 15, 28, 0 })
            edited ([&] (juce::XmlElement& tree)
            {
                const auto& preset = factoryPresets()[(size_t) index];
                for (const auto& v : preset.values)
                    setValue (tree, v.id, v.value);
                if (preset.chain.isNotEmpty())
                    tree.setAttribute ("chain", preset.chain);
                tree.setAttribute ("preset", index);
            });

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        const auto play = [&] (int blocks, bool counted)
        {
            for (int b = 0; b < blocks; ++b)
            {
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (0, i, 0.3f * std::sin (0.01f * (float) (b * blockSize + i)));
                buffer.copyFrom (1, 0, buffer, 0, 0, blockSize);
                if (counted)
                {
                    vorn::test::AllocationScope scope;
                    plugin->processBlock (buffer, midi);
                }
                else
                {
                    plugin->processBlock (buffer, midi);
                }
            }
        };
        play (4, false); // the host side sizes its own buffers on the first calls

        pluginAllocations = hostAllocations = pluginFrees = hostFrees = 0;
        pluginLocks = {};
        std::vector<int> latencies { plugin->getLatencySamples() };
        const int blocksPerState = juce::jmax (2, 4096 / blockSize);
        int countedBlocks = 0;

        for (const auto& state : states)
        {
            plugin->setStateInformation (state.getData(), (int) state.getSize());

            vorn::test::setAllocationHook (attribute);
            vorn::test::setBlockingCallHook (attributeBlockingCall);
            play (blocksPerState, true);
            vorn::test::setBlockingCallHook (nullptr);
            vorn::test::setAllocationHook (nullptr);
            countedBlocks += blocksPerState;

            // The plug-in's timer reports the latency; the host hears of it on its message queue.
            for (int i = 0; i < 30 && plugin->getLatencySamples() == latencies.back(); ++i)
            {
                vorn::test::dispatchPendingMessages();
                juce::Thread::sleep (10);
            }
            if (plugin->getLatencySamples() != latencies.back())
                latencies.push_back (plugin->getLatencySamples());
        }

        EXPECT_GE (latencies.size(), 3u) << "the states should have changed the latency";
        EXPECT_EQ (pluginAllocations.load(), 0);
        EXPECT_EQ (pluginFrees.load(), 0);
        EXPECT_EQ (pluginLocks.systemCalls, 0);

        // One lock per block, always the same one: the callback lock.
        EXPECT_EQ (pluginLocks.total(), countedBlocks);
        EXPECT_EQ (pluginLocks.distinct, 1);
        for (int i = 0; i < pluginLocks.distinct; ++i)
            std::cout << "[ plug-in lock " << pluginLocks.mutexes[(size_t) i] << " ] taken " << pluginLocks.counts[(size_t) i]
                      << " times in " << countedBlocks << " blocks\n";
        plugin->releaseResources();
    }
}
