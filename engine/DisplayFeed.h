#pragma once

#include <algorithm>
#include <array>
#include <atomic>

// Values the audio thread publishes for the editor. Elements are relaxed atomics so the
// editor may read while a block is written; a copy that mixes two blocks is acceptable.
inline constexpr int displayRingSize = 512;

using DisplayRing = std::array<std::atomic<float>, displayRingSize>;

class KestrelProcessor;

// The level meters' channels: a mono signal is shown on both.
inline constexpr int levelChannels = 2;

// The largest |sample| of each channel since the reader last took it. The audio thread raises it once a
// block; the editor's timer takes it, which leaves zero, so a peak between two ticks is never lost.
class PeakFeed
{
public:
    void raise (int channel, float peak) noexcept
    {
        auto& slot = peaks[(size_t) channel];
        auto current = slot.load (std::memory_order_relaxed);

        // Retried only when the reader took the value in between.
        while (peak > current && !slot.compare_exchange_weak (current, peak, std::memory_order_relaxed))
        {
        }
    }

    float take (int channel) noexcept
    {
        return peaks[(size_t) channel].exchange (0.0f, std::memory_order_relaxed);
    }

private:
    std::array<std::atomic<float>, levelChannels> peaks{};
};

// What the level meters take at one tick: linear peaks, channel by channel.
struct LevelPeaks
{
    std::array<float, levelChannels> input, output;
};

// Empties both peak feeds: the one reader there is, the editor's timer.
LevelPeaks takeLevelPeaks (KestrelProcessor& processor) noexcept;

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

// Held by an open editor: while a processor feeds only open editors (see KestrelProcessor::
// feedDisplayOnlyToEditors), its blocks write the rings while at least one of these lives.
class DisplayFeedSubscription
{
public:
    explicit DisplayFeedSubscription (KestrelProcessor& processor) noexcept;
    ~DisplayFeedSubscription();
    DisplayFeedSubscription (const DisplayFeedSubscription&) = delete;
    DisplayFeedSubscription& operator= (const DisplayFeedSubscription&) = delete;

private:
    KestrelProcessor& processor;
};

// The reader's side of the feed, for the editor's timer and for whatever checks it: never waits, and
// loads the scope's counter before its index, so that a count that moved comes with that block's samples.
DisplayFeedReading readDisplayFeed (const KestrelProcessor& processor) noexcept;

// Writes a block's samples into a ring from startIndex on, as if each were written in turn: of more than a
// ring's worth only the last ring's worth remains. Returns the new write index. Called once a stage has
// finished its block, so the editor sees whole blocks; in contiguous runs, which cost a load and a store
// a sample.
inline int publishToRing (DisplayRing& ring, int startIndex, const float* source, int count) noexcept
{
    constexpr int mask = displayRingSize - 1;
    int position = startIndex & mask;

    if (count > displayRingSize)
    {
        const int skipped = count - displayRingSize;
        position = (position + skipped) & mask;
        source += skipped;
        count = displayRingSize;
    }

    while (count > 0)
    {
        const int run = std::min (count, displayRingSize - position);
        auto* destination = ring.data() + position;

        for (int k = 0; k < run; ++k)
            destination[k].store (source[k], std::memory_order_relaxed);

        position = (position + run) & mask;
        source += run;
        count -= run;
    }

    return position;
}
