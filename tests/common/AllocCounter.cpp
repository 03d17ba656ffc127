#include "AllocCounter.h"

#include <cstddef>
#include <cstdlib>

extern "C" int vorn_alloc_counter_anchor = 0;

// The allocation functions live in their own section so that a stack walk can tell
// them apart from their callers.
#define VORN_ALLOCATOR __attribute__ ((section ("vorn_alloc_text"), noinline))

extern "C" char __start_vorn_alloc_text[] __attribute__ ((weak));
extern "C" char __stop_vorn_alloc_text[] __attribute__ ((weak));

namespace
{
thread_local bool counting = false;
thread_local bool inHook = false;
thread_local std::int64_t allocationCount = 0;
thread_local std::int64_t freeCount = 0;
vorn::test::AllocationHook allocationHook = nullptr;

VORN_ALLOCATOR void callHook (bool isAllocation) noexcept
{
    if (allocationHook != nullptr && ! inHook)
    {
        inHook = true;
        allocationHook (isAllocation);
        inHook = false;
    }
}

VORN_ALLOCATOR void noteAllocation() noexcept
{
    if (! counting)
        return;

    ++allocationCount;
    callHook (true);
}

VORN_ALLOCATOR void noteFree (void* p) noexcept
{
    if (! counting || p == nullptr)
        return;

    ++freeCount;
    callHook (false);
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

VORN_ALLOCATOR void* malloc (std::size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

VORN_ALLOCATOR void* calloc (std::size_t count, std::size_t size)
{
    noteAllocation();
    return __libc_calloc (count, size);
}

VORN_ALLOCATOR void* realloc (void* p, std::size_t size)
{
    noteAllocation();
    return __libc_realloc (p, size);
}

VORN_ALLOCATOR void free (void* p)
{
    noteFree (p);
    __libc_free (p);
}

VORN_ALLOCATOR void* memalign (std::size_t alignment, std::size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

VORN_ALLOCATOR void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

VORN_ALLOCATOR int posix_memalign (void** out, std::size_t alignment, std::size_t size)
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
void setAllocationHook (AllocationHook hook) { allocationHook = hook; }

bool isAllocatorFrame (const void* address)
{
    const auto* a = static_cast<const char*> (address);
    return __start_vorn_alloc_text != nullptr && a >= __start_vorn_alloc_text && a < __stop_vorn_alloc_text;
}

AllocationScope::AllocationScope()
    : startAllocations (allocationCount), startFrees (freeCount), wasActive (counting)
{
    counting = true;
}

AllocationScope::~AllocationScope() { counting = wasActive; }

std::int64_t AllocationScope::allocations() const { return allocationCount - startAllocations; }
std::int64_t AllocationScope::frees() const { return freeCount - startFrees; }
} // namespace vorn::test
