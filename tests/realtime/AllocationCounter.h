#pragma once

// Counts heap calls made by the current thread while armed. The counting versions of operator
// new/delete and of the C allocator are in AllocationCounter.cpp, linked only into this test program.

namespace realtime
{
struct AllocationCounts
{
    long allocations = 0;
    long frees = 0;
};

// Arms the counter on this thread for its lifetime; counts() reads what happened meanwhile.
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter() noexcept;
    ~ScopedAllocationCounter() noexcept;

    AllocationCounts counts() const noexcept;

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;
};
} // namespace realtime
