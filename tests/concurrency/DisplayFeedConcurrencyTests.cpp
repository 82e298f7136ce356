// The display feed is shared without locks: the audio thread writes it in processBlock while the
// editor's timer reads it. This runs both at once, reading with the timer's own readDisplayFeed and
// takeLevelPeaks into the real display components; under ThreadSanitizer it proves the sharing free of data
// races.

#include "editor/DisplayComponents.h"
#include "editor/LevelMeter.h"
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

// The editor's displays, fed the way its timer feeds them, from the same reader.
struct Displays
{
    VUMeter fetMeter, optoMeter;
    Goniometer preWidthGoniometer, postWidthGoniometer;
    WaveformScope scope;
    LevelMeter inputMeter{"IN"}, outputMeter{"OUT"};
    int scopeCopies = 0;

    void tick (KestrelProcessor& processor)
    {
        const auto levels = takeLevelPeaks (processor);
        inputMeter.setPeaks (levels.input, 0.033f);
        outputMeter.setPeaks (levels.output, 0.033f);

        const auto feed = readDisplayFeed (processor);
        fetMeter.setLevel (feed.fetGainReductionDb);
        optoMeter.setLevel (feed.optoGainReductionDb);
        preWidthGoniometer.update (feed.preWidthLeft, feed.preWidthRight);
        postWidthGoniometer.update (feed.postWidthLeft, feed.postWidthRight);

        if (scope.showNewBlock (feed.satScopeRing, feed.satScopeWriteIndex, feed.satScopeBlockCounter))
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

    Displays displays;

    constexpr int ticks = 300;

    for (int tick = 0; tick < ticks; ++tick)
    {
        displays.tick (processor);

        // Let a few blocks run between ticks, as the 33 ms timer would.
        const long seen = blocks.load();
        while (blocks.load() < seen + 2)
            std::this_thread::yield();
    }

    audio.request_stop();
    audio.join();

    // The displays followed the audio: the compressors reduced and the scope saw new blocks.
    EXPECT_LT (processor.optoGainReductionDb.load(), -0.5f);
    EXPECT_GT (displays.scopeCopies, ticks / 2);
    EXPECT_GT (displays.scope.numSamples, 0);
    EXPECT_NEAR (displays.inputMeter.getReadingDb(), -1.94f, 0.1f); // the 0.8 sine's
    EXPECT_GT (displays.outputMeter.getReadingDb(), LevelMeter::floorDb);
}
} // namespace
