#include "engine/DisplayFeed.h"

#include "engine/KestrelProcessor.h"

DisplayFeedReading readDisplayFeed (const KestrelProcessor& p) noexcept
{
    // Acquire pairs with the writer's release increment after it published the ring and its index.
    const auto blockCounter = p.satScopeBlockCounter.load (std::memory_order_acquire);

    return {.fetGainReductionDb = p.fetGainReductionDb.load (std::memory_order_relaxed),
            .optoGainReductionDb = p.optoGainReductionDb.load (std::memory_order_relaxed),
            .preWidthLeft = p.preWidthRingL,
            .preWidthRight = p.preWidthRingR,
            .postWidthLeft = p.postWidthRingL,
            .postWidthRight = p.postWidthRingR,
            .satScopeRing = p.satScopeRing,
            .satScopeWriteIndex = p.satScopeWriteIndex.load (std::memory_order_relaxed),
            .satScopeBlockCounter = blockCounter};
}

LevelPeaks takeLevelPeaks (KestrelProcessor& p) noexcept
{
    LevelPeaks peaks{};

    for (int c = 0; c < levelChannels; ++c)
    {
        peaks.input[(size_t) c] = p.inputPeaks.take (c);
        peaks.output[(size_t) c] = p.outputPeaks.take (c);
    }

    return peaks;
}

DisplayFeedSubscription::DisplayFeedSubscription (KestrelProcessor& p) noexcept
    : processor (p)
{
    // Rings left from before a gap in the feed would show a picture of then, and, refilled block by
    // block, one with a seam: the first editor in starts from silence, as a new processor does. The
    // blocks write again only once they see the count, after these stores.
    if (p.displayOpenEditors.load() == 0 && p.displayFeedOnlyToEditors.load())
    {
        for (auto* ring :
             {&p.satScopeRing, &p.preWidthRingL, &p.preWidthRingR, &p.postWidthRingL, &p.postWidthRingR})
            for (auto& value : *ring)
                value.store (0.0f, std::memory_order_relaxed);
    }

    p.displayOpenEditors.fetch_add (1);
}

DisplayFeedSubscription::~DisplayFeedSubscription()
{
    processor.displayOpenEditors.fetch_sub (1);
}
