#pragma once

#include <cstdint>

// Counts heap calls (malloc, calloc, realloc, aligned allocations, free; operator new
// and delete go through them) made by the calling thread while a scope is active.
// Other threads (message thread, background builders) are never counted.
//
// Besides heap calls it counts mutex locks (pthread_mutex_lock and _trylock, which
// std::mutex and juce::CriticalSection use) and calls of the C library's wrappers for
// system calls that block or wake another thread (write, read, syscall, poll, nanosleep,
// usleep, sched_yield, sem_post, sem_wait, pthread_cond_signal, _broadcast, _wait).
//
//     vorn::test::AllocationScope scope;
//     engine.process (...);
//     EXPECT_EQ (scope.allocations(), 0);
//     EXPECT_EQ (scope.frees(), 0);
//
// In sanitizer trees the sanitizer owns malloc, so counting is unavailable and the
// counts stay at 0; tests should GTEST_SKIP when !allocationCountingAvailable().
namespace vorn::test
{
bool allocationCountingAvailable();

// Called on a counting thread for every counted allocation or free, never re-entered;
// lets a test look at the call stack to attribute the call to a module.
using AllocationHook = void (*) (bool isAllocation);
void setAllocationHook (AllocationHook hook);

// The same for locks and system calls; `mutex` is the lock's address (null for a system call).
enum class BlockingCall { lock, systemCall };
using BlockingCallHook = void (*) (BlockingCall kind, const void* mutex);
void setBlockingCallHook (BlockingCallHook hook);

// True for a code address inside this library's own allocation functions.
bool isAllocatorFrame (const void* address);

class AllocationScope
{
public:
    AllocationScope();
    ~AllocationScope();

    AllocationScope (const AllocationScope&) = delete;
    AllocationScope& operator= (const AllocationScope&) = delete;

    std::int64_t allocations() const;
    std::int64_t frees() const;
    std::int64_t locks() const;
    std::int64_t systemCalls() const;

private:
    std::int64_t startAllocations, startFrees, startLocks, startSystemCalls;
    bool wasActive;
};
} // namespace vorn::test
