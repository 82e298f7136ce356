// The level meters' feed: the largest |sample| of each channel as processBlock receives the block and as it
// hands it back, kept until the editor's timer takes it.

#include "tests/support/SignalKit.h"

#include <gtest/gtest.h>

using test::ProcessorFixture;

namespace
{
float largestMagnitude (const juce::AudioBuffer<float>& buffer, int channel)
{
    return test::peak (buffer.getReadPointer (channel), buffer.getNumSamples());
}
} // namespace

// Whatever the path inside (split blocks, four times oversampled, the limiter at the end), the input peak
// is the host's block before the INPUT gain and the output peak the block the host gets back.
TEST (LevelFeed, InputIsTheBlockAsItArrivesAndOutputTheBlockAsItLeaves)
{
    struct Case
    {
        const char* what;
        std::vector<test::RawSetting> settings;
        int channels;
        int hostBlock; // the processor is prepared for 256
        bool offlineHq;
        float amplitude; // of the left channel; the right gets half
        float outputCeilingDb = 100.0f;
    };
    const auto minus12 = (float) std::pow (10.0, -12.0 / 20.0);
    const std::vector<Case> cases{
        {"a -12 dBFS sine", {}, 2, 256, false, minus12},
        {"before the input gain", {{"INPUT", 12.0f}, {"DRIVE", 60.0f}}, 2, 256, false, minus12},
        {"after the limiter",
         {{"VOL_MATCH", 0.0f}, {"OUTPUT", 18.0f}, {"LIMIT_ON", 1.0f}, {"LIMIT_CEIL", -3.0f}},
         2,
         256,
         false,
         0.9f,
         -3.0f},
        {"over full scale", {{"VOL_MATCH", 0.0f}, {"OUTPUT", 12.0f}}, 2, 256, false, 1.5f},
        {"a block longer than prepared", {{"DRIVE", 40.0f}}, 2, 1000, false, minus12},
        {"four times oversampled", {{"OS_RENDER", 1.0f}, {"DRIVE", 40.0f}}, 2, 256, true, minus12},
        {"mono, on both channels", {}, 1, 256, false, minus12},
        {"silence", {}, 2, 256, false, 0.0f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ProcessorFixture f;
        test::setRaw (*f.processor, c.settings);
        f.prepare (48000.0, 256, c.channels, c.offlineHq);

        juce::AudioBuffer<float> block (c.channels, c.hostBlock);
        for (int ch = 0; ch < c.channels; ++ch)
            test::fillSine (block, ch, 997.0, 48000.0, c.amplitude / (float) (ch + 1));

        std::array<float, 2> in{}, out{};
        for (int b = 0; b < 4; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                in[(size_t) ch] =
                    std::max (in[(size_t) ch], largestMagnitude (block, std::min (ch, c.channels - 1)));

            auto processed = block;
            f.process (processed);

            for (int ch = 0; ch < 2; ++ch)
                out[(size_t) ch] =
                    std::max (out[(size_t) ch], largestMagnitude (processed, std::min (ch, c.channels - 1)));
        }

        const auto peaks = takeLevelPeaks (*f.processor);

        for (size_t ch = 0; ch < 2; ++ch)
        {
            EXPECT_EQ (peaks.input[ch], in[ch]) << "input, channel " << ch;
            EXPECT_EQ (peaks.output[ch], out[ch]) << "output, channel " << ch;
        }

        // The signals do what the case is about.
        if (c.outputCeilingDb < 100.0f)
        {
            EXPECT_NEAR (test::gainToDb (peaks.output[0]), c.outputCeilingDb, 0.01);
        }
        if (c.amplitude > 1.0f)
        {
            EXPECT_GT (peaks.output[0], 1.0f);
        }
    }
}

// The timer ticks every 33 ms, blocks come every few: the loudest of them waits for the next tick, which
// takes it and leaves nothing behind.
TEST (LevelFeed, TheLoudestBlockSinceTheLastTakeIsKeptAndTakingEmptiesIt)
{
    ProcessorFixture f;
    test::setRaw (*f.processor, "VOL_MATCH", 0.0f);
    f.prepare (48000.0, 64);

    const auto processSine = [&f] (float amplitude)
    {
        juce::AudioBuffer<float> block (2, 64);
        for (int ch = 0; ch < 2; ++ch)
            test::fillSine (block, ch, 3000.0, 48000.0, amplitude);
        f.process (block);
    };

    processSine (0.8f);
    processSine (0.1f);
    processSine (0.2f);

    const auto first = takeLevelPeaks (*f.processor);
    EXPECT_NEAR (first.input[0], 0.8f, 0.01f);
    EXPECT_NEAR (first.input[1], 0.8f, 0.01f);
    EXPECT_GT (first.output[0], 0.1f);

    const auto nothingSince = takeLevelPeaks (*f.processor);
    EXPECT_EQ (nothingSince.input[0], 0.0f);
    EXPECT_EQ (nothingSince.output[1], 0.0f);

    processSine (0.1f);
    EXPECT_NEAR (takeLevelPeaks (*f.processor).input[0], 0.1f, 0.01f);
}
