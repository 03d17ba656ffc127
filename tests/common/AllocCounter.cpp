/*
 * Counts, per thread, heap calls, mutex locks and blocking C library calls by defining malloc,
 * free, pthread_mutex_lock, write, syscall and the like itself, so every caller in the process
 * lands here before the real definition runs. Each wrapper first calls noteAllocation, noteFree or
 * noteBlockingCall. These bump thread_local counters only while an AllocationScope on that thread
 * has set counting, then call an optional test hook that inHook keeps from re-entering.
 * AllocationScope snapshots the counters when built, reports differences, and restores the
 * previous counting flag when destroyed, so scopes nest. Every wrapper sits in one linker section
 * whose bounds isAllocatorFrame checks.
 */
#include "AllocCounter.h"

#include <cstdarg>
#include <cstddef>
#include <cstdlib>

#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <time.h>
#include <unistd.h>

extern "C" int vorn_alloc_counter_anchor = 0;

// The allocation functions live in their own section so that a stack walk can tell
// them apart from their callers.
#define VORN_ALLOCATOR __attribute__ ((section ("vorn_alloc_text"), noinline))

// Weak, so both resolve to null when the linker made no such section; isAllocatorFrame tests that
// before comparing.
extern "C" char __start_vorn_alloc_text[] __attribute__ ((weak));
extern "C" char __stop_vorn_alloc_text[] __attribute__ ((weak));

namespace
{
// Per-thread, so calls from threads without an active scope never touch these counters. inHook
// stops a hook from being re-entered. For locks and system calls it also stops counting while a
// hook runs, but allocations a hook makes still count.
thread_local bool counting = false;
thread_local bool inHook = false;
thread_local std::int64_t allocationCount = 0;
thread_local std::int64_t freeCount = 0;
thread_local std::int64_t lockCount = 0;
thread_local std::int64_t systemCallCount = 0;
// Shared by all threads and read without synchronisation; only threads with counting set ever call
// them.
vorn::test::AllocationHook allocationHook = nullptr;
vorn::test::BlockingCallHook blockingCallHook = nullptr;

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
    // free(nullptr) does nothing, so it is not counted as a free.
    if (! counting || p == nullptr)
        return;

    ++freeCount;
    callHook (false);
}

// A stack walk inside the hook may itself lock (the unwinder does): that is not counted.
VORN_ALLOCATOR void noteBlockingCall (vorn::test::BlockingCall kind, const void* mutex) noexcept
{
    if (! counting || inHook)
        return;

    // The counter is chosen by reference: lockCount for the two mutex wrappers, systemCallCount
    // for every other wrapper.
    ++(kind == vorn::test::BlockingCall::lock ? lockCount : systemCallCount);
    if (blockingCallHook != nullptr)
    {
        inHook = true;
        blockingCallHook (kind, mutex);
        inHook = false;
    }
}

// The C library's own definition of an interposed function, found once.
template <typename Function>
Function nextDefinition (Function& cached, const char* name) noexcept
{
    // RTLD_NEXT finds the next definition after this object in lookup order. The caller's static
    // pointer caches it, so each function is looked up once.
    if (cached == nullptr)
        cached = reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
    return cached;
}
} // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)

namespace vorn::test
{
// Under a sanitizer none of the wrappers below are defined, so every count stays 0.
bool allocationCountingAvailable() { return false; }
} // namespace vorn::test

#else

// glibc's own entry points; defining malloc & co. here interposes them for the
// whole process, so JUCE, Eigen and the standard library are all counted.
extern "C"
{
// Called directly, so the allocation wrappers reach glibc's allocator without any dlsym lookup.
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
    // Counts as one allocation whatever happens to the old block; realloc never adds to the free
    // count.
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
    // aligned_alloc and posix_memalign both go through __libc_memalign and each counts once, like
    // memalign.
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

// Locks and system-call wrappers, interposed the same way.
extern "C"
{
// The C library's own entry points, by their versioned names (they take no lock themselves).
int vorn_next_mutex_lock (pthread_mutex_t*);
int vorn_next_mutex_trylock (pthread_mutex_t*);
// .symver binds these declarations to glibc's versioned mutex entry points, so the wrappers reach
// the real lock without calling their own pthread_mutex_lock symbol.
__asm__ (".symver vorn_next_mutex_lock, __pthread_mutex_lock@GLIBC_2.2.5");
__asm__ (".symver vorn_next_mutex_trylock, __pthread_mutex_trylock@GLIBC_2.2.5");

VORN_ALLOCATOR int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    // Counted before the lock is tried, so a trylock that fails still counts once.
    noteBlockingCall (vorn::test::BlockingCall::lock, mutex);
    return vorn_next_mutex_lock (mutex);
}

VORN_ALLOCATOR int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    noteBlockingCall (vorn::test::BlockingCall::lock, mutex);
    return vorn_next_mutex_trylock (mutex);
}

// Each expansion defines a wrapper with its own static cache; the trailing argument list is
// applied to whatever nextDefinition returns.
#define VORN_SYSTEM_CALL(result, name, parameters, arguments)                        \
    VORN_ALLOCATOR result name parameters                                               \
    {                                                                                   \
        static result (*next) parameters = nullptr;                                     \
        noteBlockingCall (vorn::test::BlockingCall::systemCall, nullptr);               \
        return nextDefinition (next, #name) arguments;                                  \
    }

VORN_SYSTEM_CALL (ssize_t, write, (int fd, const void* data, size_t size), (fd, data, size))
VORN_SYSTEM_CALL (ssize_t, read, (int fd, void* data, size_t size), (fd, data, size))
VORN_SYSTEM_CALL (int, poll, (struct pollfd* fds, nfds_t count, int timeout), (fds, count, timeout))
VORN_SYSTEM_CALL (int, nanosleep, (const struct timespec* duration, struct timespec* remaining), (duration, remaining))
VORN_SYSTEM_CALL (int, usleep, (useconds_t microseconds), (microseconds))
VORN_SYSTEM_CALL (int, sched_yield, (void), ())
VORN_SYSTEM_CALL (int, sem_post, (sem_t* semaphore), (semaphore))
VORN_SYSTEM_CALL (int, sem_wait, (sem_t* semaphore), (semaphore))
VORN_SYSTEM_CALL (int, pthread_cond_signal, (pthread_cond_t* condition), (condition))
VORN_SYSTEM_CALL (int, pthread_cond_broadcast, (pthread_cond_t* condition), (condition))
VORN_SYSTEM_CALL (int, pthread_cond_wait, (pthread_cond_t* condition, pthread_mutex_t* mutex), (condition, mutex))
#undef VORN_SYSTEM_CALL

// Futexes and other raw calls.
VORN_ALLOCATOR long syscall (long number, ...)
{
    // The variadic arguments cannot be forwarded as they are, so six longs are read and passed on,
    // the most a Linux system call takes.
    static long (*next) (long, ...) = nullptr;
    noteBlockingCall (vorn::test::BlockingCall::systemCall, nullptr);

    va_list list;
    va_start (list, number);
    long a[6];
    for (auto& argument : a)
        argument = va_arg (list, long);
    va_end (list);
    return nextDefinition (next, "syscall") (number, a[0], a[1], a[2], a[3], a[4], a[5]);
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
void setBlockingCallHook (BlockingCallHook hook) { blockingCallHook = hook; }

bool isAllocatorFrame (const void* address)
{
    const auto* a = static_cast<const char*> (address);
    return __start_vorn_alloc_text != nullptr && a >= __start_vorn_alloc_text && a < __stop_vorn_alloc_text;
}

// Remembers whether counting was already on. An inner scope's destructor therefore leaves an outer
// scope counting. Example: outer starts at 0, inner at 3, then 2 more allocations; inner reports 2
// and outer 5.
AllocationScope::AllocationScope()
    : startAllocations (allocationCount), startFrees (freeCount), startLocks (lockCount),
      startSystemCalls (systemCallCount), wasActive (counting)
{
    counting = true;
}

AllocationScope::~AllocationScope() { counting = wasActive; }

// The counters only grow, so each difference is this thread's calls since the scope began, nested
// scopes included. Read the counts on the thread that built the scope.
std::int64_t AllocationScope::allocations() const { return allocationCount - startAllocations; }
std::int64_t AllocationScope::frees() const { return freeCount - startFrees; }
std::int64_t AllocationScope::locks() const { return lockCount - startLocks; }
std::int64_t AllocationScope::systemCalls() const { return systemCallCount - startSystemCalls; }
} // namespace vorn::test
