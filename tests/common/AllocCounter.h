#pragma once

#include <cstdint>

// Counts heap calls (malloc, calloc, realloc, aligned allocations, free; operator new
// and delete go through them) made by the calling thread while a scope is active.
// Other threads (message thread, background builders) are never counted.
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

private:
    std::int64_t startAllocations, startFrees;
    bool wasActive;
};
} // namespace vorn::test
