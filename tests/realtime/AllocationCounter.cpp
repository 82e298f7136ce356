/*
 * Replaces the program's heap functions with ones that count calls, so that a test can see how
 * often a stretch of code allocates or frees. Constructing the scoped counter zeroes and arms the
 * calling thread's counters, and destroying it disarms them. Each replaced function first notes
 * the call, which has an effect only while armed, then hands the work to glibc. The C++ operators
 * go straight to glibc's entry points too, so one new or delete is counted once, not again in
 * malloc or free.
 */
#include "AllocationCounter.h"

#include <cstddef>
#include <cstdlib>
#include <new>

// JUCE's buffers allocate through malloc, not operator new, so both are counted: operator new is
// replaced below, and the C allocator is interposed for the whole program (the plug-in's shared code
// included) by forwarding to glibc's own entry points.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);
}

namespace
{
// Per thread, so allocations on other threads neither disturb the count nor appear in it.
thread_local bool armed = false;
thread_local realtime::AllocationCounts counted;

// Runs before the allocator is called, so a request that then fails is counted too.
void noteAllocation() noexcept
{
    if (armed)
        ++counted.allocations;
}

// Freeing null does nothing, so it is not counted.
void noteFree (const void* pointer) noexcept
{
    if (armed && pointer != nullptr)
        ++counted.frees;
}
} // namespace

namespace realtime
{
// One scope at a time per thread: a second one would zero the first one's counts, and its end
// would disarm both.
ScopedAllocationCounter::ScopedAllocationCounter() noexcept
{
    counted = {};
    armed = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter() noexcept
{
    armed = false;
}

// Reads the calling thread's counters, so call it on the thread that made the scope.
AllocationCounts ScopedAllocationCounter::counts() const noexcept
{
    return counted;
}
} // namespace realtime

extern "C"
{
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

    // Counts as one allocation and no free, even when the block moves and glibc releases the old
    // one.
    void* realloc (void* pointer, std::size_t size)
    {
        noteAllocation();
        return __libc_realloc (pointer, size);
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

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : 12; // ENOMEM
    }

    void free (void* pointer)
    {
        noteFree (pointer);
        __libc_free (pointer);
    }
}

namespace
{
// A size of 0 becomes 1 because new must return a non-null pointer, while malloc(0) may return
// null, which would be thrown here as a failure.
void* allocate (std::size_t size)
{
    noteAllocation();

    if (void* pointer = __libc_malloc (size == 0 ? 1 : size))
        return pointer;

    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    noteAllocation();

    if (void* pointer = __libc_memalign ((std::size_t) alignment, size == 0 ? 1 : size))
        return pointer;

    throw std::bad_alloc();
}

void release (void* pointer) noexcept
{
    noteFree (pointer);
    __libc_free (pointer);
}
} // namespace

void* operator new (std::size_t size)
{
    return allocate (size);
}
void* operator new[] (std::size_t size)
{
    return allocate (size);
}
// Reports failure by returning null, so it cannot go through allocate, which throws.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return __libc_malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return __libc_malloc (size == 0 ? 1 : size);
}
void* operator new (std::size_t size, std::align_val_t alignment)
{
    return allocateAligned (size, alignment);
}
void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    return allocateAligned (size, alignment);
}

void operator delete (void* pointer) noexcept
{
    release (pointer);
}
void operator delete[] (void* pointer) noexcept
{
    release (pointer);
}
void operator delete (void* pointer, std::size_t) noexcept
{
    release (pointer);
}
void operator delete[] (void* pointer, std::size_t) noexcept
{
    release (pointer);
}
// The alignment can be ignored: glibc's free takes blocks from both its malloc and its memalign.
void operator delete (void* pointer, std::align_val_t) noexcept
{
    release (pointer);
}
void operator delete[] (void* pointer, std::align_val_t) noexcept
{
    release (pointer);
}
void operator delete (void* pointer, std::size_t, std::align_val_t) noexcept
{
    release (pointer);
}
void operator delete[] (void* pointer, std::size_t, std::align_val_t) noexcept
{
    release (pointer);
}
void operator delete (void* pointer, const std::nothrow_t&) noexcept
{
    release (pointer);
}
void operator delete[] (void* pointer, const std::nothrow_t&) noexcept
{
    release (pointer);
}
