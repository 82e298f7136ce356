// The display feed is shared without locks: the audio thread writes it in processBlock while the
// editor's timer reads it. This runs both at once, the reader following the editor's reading rules
// into the real display components; under ThreadSanitizer it proves the sharing free of data races.

#include "editor/DisplayComponents.h"
#include "editor/VUMeter.h"
#include "engine/KestrelProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 64;

// What one tick of the editor's timer does with the feed.
struct DisplayReader
{
    VUMeter fetMeter, optoMeter;
    Goniometer preWidthGoniometer, postWidthGoniometer;
    WaveformScope scope;
    int scopeCopies = 0;

    void tick (const KestrelProcessor& processor)
    {
        fetMeter.setLevel (processor.fetGainReductionDb.load());
        optoMeter.setLevel (processor.optoGainReductionDb.load());
        preWidthGoniometer.update (processor.preWidthRingL, processor.preWidthRingR);
        postWidthGoniometer.update (processor.postWidthRingL, processor.postWidthRingR);

        const int counter = processor.satScopeBlockCounter.load (std::memory_order_acquire);
        if (scope.showNewBlock (processor.satScopeRing,
                                processor.satScopeWriteIndex.load (std::memory_order_relaxed), counter))
            ++scopeCopies;
    }
};

TEST (DisplayFeed, EditorReadsWhileTheAudioThreadWrites)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    KestrelProcessor processor;
    for (const auto* id : {ParamIDs::drive, ParamIDs::optoPeak})
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (0.6f);
    }

    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    std::atomic<long> blocks{0};
    std::jthread audio (
        [&] (std::stop_token stop)
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            long phase = 0;

            while (!stop.stop_requested())
            {
                for (int i = 0; i < blockSize; ++i, ++phase)
                {
                    const auto x = 0.8f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 330.0 *
                                                            (double) phase / sampleRate);
                    buffer.setSample (0, i, x);
                    buffer.setSample (1, i, 0.3f * x);
                }

                processor.processBlock (buffer, midi);
                ++blocks;
            }
        });

    DisplayReader reader;

    constexpr int ticks = 300;

    for (int tick = 0; tick < ticks; ++tick)
    {
        reader.tick (processor);

        // Let a few blocks run between ticks, as the 33 ms timer would.
        const long seen = blocks.load();
        while (blocks.load() < seen + 2)
            std::this_thread::yield();
    }

    audio.request_stop();
    audio.join();

    // The reader followed the audio: the compressors reduced and the scope saw new blocks.
    EXPECT_LT (processor.optoGainReductionDb.load(), -0.5f);
    EXPECT_GT (reader.scopeCopies, ticks / 2);
    EXPECT_GT (reader.scope.numSamples, 0);
}
} // namespace
