#pragma once

#include <array>
#include <atomic>

// Values the audio thread publishes for the editor. Elements are relaxed atomics so the
// editor may read while a block is written; a copy that mixes two blocks is acceptable.
inline constexpr int displayRingSize = 512;

using DisplayRing = std::array<std::atomic<float>, displayRingSize>;

// Gathers one block's samples at their ring positions on the stack, then publishes them in one pass.
class RingStaging
{
public:
    explicit RingStaging (int startIndex) noexcept : start (startIndex), position (startIndex) {}

    void push (float value) noexcept
    {
        values[(size_t) position] = value;
        position = (position + 1) & (displayRingSize - 1);
        ++written;
    }

    // Copies the touched positions into the shared ring; returns the new write index.
    int publishTo (DisplayRing& ring) const noexcept
    {
        const int count = written < displayRingSize ? written : displayRingSize;
        int p = written < displayRingSize ? start : position;

        for (int i = 0; i < count; ++i)
        {
            ring[(size_t) p].store (values[(size_t) p], std::memory_order_relaxed);
            p = (p + 1) & (displayRingSize - 1);
        }

        return position;
    }

private:
    std::array<float, displayRingSize> values;
    int start = 0;
    int position = 0;
    int written = 0;
};
