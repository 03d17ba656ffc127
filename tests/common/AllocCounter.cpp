#include "AllocCounter.h"

#include <cstddef>
#include <cstdlib>

extern "C" int vorn_alloc_counter_anchor = 0;

namespace
{
thread_local bool counting = false;
thread_local std::int64_t allocationCount = 0;
thread_local std::int64_t freeCount = 0;

inline void noteAllocation() noexcept
{
    if (counting)
        ++allocationCount;
}

inline void noteFree (void* p) noexcept
{
    if (counting && p != nullptr)
        ++freeCount;
}
} // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)

namespace vorn::test
{
bool allocationCountingAvailable() { return false; }
} // namespace vorn::test

#else

// glibc's own entry points; defining malloc & co. here interposes them for the
// whole process, so JUCE, Eigen and the standard library are all counted.
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);

void* malloc (std::size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    noteAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t size)
{
    noteAllocation();
    return __libc_realloc (p, size);
}

void free (void* p)
{
    noteFree (p);
    __libc_free (p);
}

void* memalign (std::size_t alignment, std::size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** out, std::size_t alignment, std::size_t size)
{
    noteAllocation();
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return 12; // ENOMEM
    *out = p;
    return 0;
}
}

namespace vorn::test
{
bool allocationCountingAvailable() { return true; }
} // namespace vorn::test

#endif

namespace vorn::test
{
AllocationScope::AllocationScope()
    : startAllocations (allocationCount), startFrees (freeCount), wasActive (counting)
{
    counting = true;
}

AllocationScope::~AllocationScope() { counting = wasActive; }

std::int64_t AllocationScope::allocations() const { return allocationCount - startAllocations; }
std::int64_t AllocationScope::frees() const { return freeCount - startFrees; }
} // namespace vorn::test
