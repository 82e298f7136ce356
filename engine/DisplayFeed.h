#pragma once

#include <algorithm>
#include <array>
#include <atomic>

// Values the audio thread publishes for the editor. Elements are relaxed atomics so the
// editor may read while a block is written; a copy that mixes two blocks is acceptable.
inline constexpr int displayRingSize = 512;

using DisplayRing = std::array<std::atomic<float>, displayRingSize>;

class KestrelProcessor;

// What one tick of the editor's timer takes from the feed. The gain reductions are loaded once; the
// rings are the processor's own, copied element by element by the display they are handed to.
struct DisplayFeedReading
{
    float fetGainReductionDb;
    float optoGainReductionDb;
    const DisplayRing& preWidthLeft;
    const DisplayRing& preWidthRight;
    const DisplayRing& postWidthLeft;
    const DisplayRing& postWidthRight;
    const DisplayRing& satScopeRing;
    int satScopeWriteIndex; // the next slot to be written, so also the oldest sample
    int satScopeBlockCounter;
};

// The reader's side of the feed, for the editor's timer and for whatever checks it: never waits, and
// loads the scope's counter before its index, so that a count that moved comes with that block's samples.
DisplayFeedReading readDisplayFeed (const KestrelProcessor& processor) noexcept;

// Gathers one block's samples at their ring positions on the stack, then publishes them in one pass.
class RingStaging
{
public:
    explicit RingStaging (int startIndex) noexcept
        : start (startIndex)
        , position (startIndex)
    {
    }

    void push (float value) noexcept
    {
        values[(size_t) position] = value;
        position = (position + 1) & (displayRingSize - 1);
        ++written;
    }

    // The same as pushing each value in turn.
    void push (const float* source, int count) noexcept
    {
        // Of more than a ring's worth, only the last ring's worth would remain.
        if (count > displayRingSize)
        {
            const int skipped = count - displayRingSize;
            position = (position + skipped) & (displayRingSize - 1);
            written += skipped;
            source += skipped;
            count = displayRingSize;
        }

        while (count > 0)
        {
            const int run = std::min (count, displayRingSize - position);
            std::copy (source, source + run, values.begin() + position);
            position = (position + run) & (displayRingSize - 1);
            written += run;
            source += run;
            count -= run;
        }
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
