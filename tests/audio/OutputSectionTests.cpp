#include "tests/support/SignalKit.h"

#include "engine/OutputSection.h"

#include <gtest/gtest.h>

namespace
{
// Drives the output section directly: the test sets the dry copy and the input level itself.
struct OutputFixture : test::ProcessorFixture
{
    explicit OutputFixture (double rate = 48000.0, int blockSize = 512) { prepare (rate, blockSize); }

    void setDry (float value, int channels = 2)
    {
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill (processor->dryBuffer.getWritePointer (c), value,
                                               processor->dryBuffer.getNumSamples());
    }

    // Volume match off from the start, so that the gain is "OUTPUT" exactly, and the limiter as given.
    void setGainAndLimiter (float outputDb, bool limitOn, float ceilingDb)
    {
        test::setRaw (*processor, "VOL_MATCH", 0.0f);
        test::setRaw (*processor, "OUTPUT", outputDb);
        test::setRaw (*processor, "LIMIT_ON", limitOn ? 1.0f : 0.0f);
        test::setRaw (*processor, "LIMIT_CEIL", ceilingDb);
    }

    void run (juce::AudioBuffer<float>& work, int inputChannels = 2)
    {
        processOutputSection (*processor, work, inputChannels);
    }
};

juce::AudioBuffer<float> constant (int channels, int length, float value)
{
    juce::AudioBuffer<float> buffer (channels, length);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, length);
    return buffer;
}
} // namespace

// The blend is wet * processed + dry * copy, then the output gain; with "VOL_MATCH" off from the start
// the switch smoother stays at 0 and the gain is "OUTPUT" exactly.
TEST (OutputSection, MixBlendsProcessedAndDryBeforeTheOutputGain)
{
    struct Case
    {
        float mixPercent, outputDb;
    };
    const Case cases[] = {{0.0f, -6.0f}, {25.0f, 3.0f}, {100.0f, 0.0f}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mix " << c.mixPercent << " output " << c.outputDb);
        OutputFixture f;
        test::setRaw (*f.processor, "VOL_MATCH", 0.0f);
        test::setRaw (*f.processor, "MIX", c.mixPercent);
        test::setRaw (*f.processor, "OUTPUT", c.outputDb);
        f.setDry (0.4f);

        auto work = constant (2, 256, -0.2f);
        f.run (work);

        const float wet = c.mixPercent / 100.0f;
        const float expected = (wet * -0.2f + (1.0f - wet) * 0.4f) * std::pow (10.0f, c.outputDb / 20.0f);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (work.getSample (ch, 255), expected, 1.0e-6f);
    }
}

// End to end: "MIX" 0 gives the dry copy (input gain applied, chain and character modes absent) times g.
TEST (OutputSection, FullyDryProcessorOutputIsTheInputTimesTheGains)
{
    test::ProcessorFixture f;
    test::setRaw (*f.processor, "MIX", 0.0f);
    test::setRaw (*f.processor, "VOL_MATCH", 0.0f);
    test::setRaw (*f.processor, "INPUT", 3.0f);
    test::setRaw (*f.processor, "OUTPUT", -9.0f);
    test::setRaw (*f.processor, "WIDTH", -100.0f);
    test::setRaw (*f.processor, "ZEL_GLUE", 100.0f);
    test::setRaw (*f.processor, "ZEL_PUSH", 100.0f);
    f.prepare (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 2048);
    test::fillSine (buffer, 0, 440.0, 48000.0, 0.5f);
    test::fillSine (buffer, 1, 1200.0, 48000.0, 0.3f);
    const auto input = buffer;
    f.processInBlocks (buffer, 512);

    const float gain = std::pow (10.0f, (3.0f - 9.0f) / 20.0f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 2048; ++i)
            ASSERT_NEAR (buffer.getSample (c, i), input.getSample (c, i) * gain, 1.0e-5f) << c << ":" << i;
}

// The match gain follows input RMS / output RMS (measured after the blend), limited to about +-24 dB,
// and returns to unity instead of a limit when either side is silent.
TEST (OutputSection, MatchGainSettlesOnTheClampedLevelRatioOrUnityInSilence)
{
    struct Case
    {
        const char* name;
        float startGain, inputRms, wetLevel, dryLevel, mixPercent;
        float expectedGain;
    };
    const Case cases[] = {
        {"chain 40 dB down", 1.0f, 0.5f, 0.005f, 0.5f, 100.0f, 15.85f},
        {"chain 40 dB up", 1.0f, 0.005f, 0.5f, 0.005f, 100.0f, 0.0631f},
        {"chain 6 dB down", 1.0f, 0.5f, 0.25f, 0.5f, 100.0f, 2.0f},
        {"level measured after the blend", 5.0f, 0.5f, 0.005f, 0.5f, 0.0f, 1.0f},
        {"silence in", 10.0f, 0.0f, 0.5f, 0.0f, 100.0f, 1.0f},
        {"silence out", 0.1f, 0.5f, 0.0f, 0.5f, 100.0f, 1.0f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OutputFixture f;
        test::setRaw (*f.processor, "MIX", c.mixPercent);
        f.setDry (c.dryLevel);
        f.processor->history.volumeMatchGain = c.startGain;

        // 3 s of 512-sample blocks: ten time constants of the 0.3 s smoother.
        for (int block = 0; block < 282; ++block)
        {
            auto work = constant (2, 512, c.wetLevel);
            f.processor->history.inputRms = c.inputRms;
            f.run (work);

            const float gain = f.processor->history.volumeMatchGain;
            ASSERT_LE (gain, std::max (c.startGain, 15.85f));
            ASSERT_GE (gain, std::min (c.startGain, 0.0631f));
        }

        EXPECT_NEAR (f.processor->history.volumeMatchGain, c.expectedGain, c.expectedGain * 1.0e-3f);
    }
}

// Both smoothers run at block rate with their time constants in seconds of signal, whatever the
// block length or processing rate: after 0.05 s the switch is 1/e of the way from where it was.
TEST (OutputSection, VolumeMatchSwitchCrossfadesWithAFiftyMillisecondTimeConstant)
{
    struct Case
    {
        double rate;
        int blockSize;
        bool switchOn;
    };
    const Case cases[] = {{48000.0, 64, false},
                          {48000.0, 480, false},
                          {192000.0, 256, false},
                          {48000.0, 64, true},
                          {96000.0, 1200, true}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.blockSize << " samples, switch "
                                         << (c.switchOn ? "on" : "off"));
        OutputFixture f (c.rate, c.blockSize);
        const float outputGain = std::pow (10.0f, -12.0f / 20.0f);
        test::setRaw (*f.processor, "OUTPUT", -12.0f);
        test::setRaw (*f.processor, "VOL_MATCH", c.switchOn ? 1.0f : 0.0f);
        f.setDry (0.5f);

        // A settled match gain of 2 (the chain halves the level) against an output gain of 0.25.
        f.processor->history.volumeMatchGain = 2.0f;
        f.processor->history.volumeMatchBlend = c.switchOn ? 0.0f : 1.0f;
        const float from = c.switchOn ? outputGain : 2.0f;
        const float to = c.switchOn ? 2.0f : outputGain;

        const int blocksPerTimeConstant = (int) std::lround (0.05 * c.rate / c.blockSize);
        float g = 0.0f;

        for (int block = 1; block <= 10 * blocksPerTimeConstant; ++block)
        {
            auto work = constant (2, c.blockSize, 0.25f);
            f.processor->history.inputRms = 0.5f;
            f.run (work);
            g = work.getSample (1, c.blockSize - 1) / 0.25f;

            if (block == blocksPerTimeConstant)
            {
                EXPECT_NEAR ((g - to) / (from - to), std::exp (-1.0f), 0.01f);
            }
        }

        EXPECT_NEAR (g, to, std::abs (from - to) * 1.0e-3f);
    }
}

// The clip comes last, after the gain, and only while "LIMIT_ON" is on.
TEST (OutputSection, CeilingClipHoldsTheCeilingOnlyWhenOn)
{
    struct Case
    {
        bool limitOn;
        float ceilingDb, outputDb;
        float expectedPeak;
    };
    const Case cases[] = {
        {true, 0.0f, 12.0f, 1.0f},
        {true, -6.0f, 0.0f, std::pow (10.0f, -6.0f / 20.0f)},
        {true, -24.0f, -24.0f, 0.8f * std::pow (10.0f, -24.0f / 20.0f)}, // under the ceiling: untouched
        {false, -24.0f, 0.0f, 0.8f},
        {false, 0.0f, 12.0f, 0.8f * std::pow (10.0f, 12.0f / 20.0f)},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << (c.limitOn ? "on, " : "off, ") << c.ceilingDb << " dB ceiling, "
                                         << c.outputDb << " dB output");
        OutputFixture f;
        f.setGainAndLimiter (c.outputDb, c.limitOn, c.ceilingDb);

        juce::AudioBuffer<float> work (2, 480);
        test::fillSine (work, 0, 1000.0, 48000.0, 0.8f);
        test::fillSine (work, 1, 1000.0, 48000.0, -0.8f);
        const auto input = work;
        f.run (work);

        const float gain = std::pow (10.0f, c.outputDb / 20.0f);
        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_NEAR (test::peak (work.getReadPointer (ch), 480), c.expectedPeak, 1.0e-5f);
            for (int i = 0; i < 480; ++i)
                if (std::abs (input.getSample (ch, i) * gain) < c.expectedPeak - 1.0e-4f)
                {
                    ASSERT_NEAR (work.getSample (ch, i), input.getSample (ch, i) * gain, 1.0e-6f)
                        << ch << ":" << i;
                }
        }
    }
}

// The clip acts on samples beyond the ceiling only: a NaN passes unchanged, whether it falls in the
// vectorised part of the block or in its scalar tail (19 samples: both).
TEST (OutputSection, ANaNSamplePassesTheClipUnchangedWhereverItFalls)
{
    OutputFixture f;
    f.setGainAndLimiter (12.0f, true, -6.0f);

    constexpr int length = 19;
    auto work = constant (2, length, 0.9f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const int nanAt[] = {1, length - 1};
    for (const int i : nanAt)
        work.setSample (0, i, nan);

    f.run (work);

    const float ceiling = std::pow (10.0f, -6.0f / 20.0f);
    for (int i = 0; i < length; ++i)
    {
        if (std::find (std::begin (nanAt), std::end (nanAt), i) != std::end (nanAt))
            EXPECT_TRUE (std::isnan (work.getSample (0, i))) << i;
        else
            EXPECT_FLOAT_EQ (work.getSample (0, i), ceiling) << i;

        EXPECT_FLOAT_EQ (work.getSample (1, i), ceiling) << i;
    }
}

// Channels past the input channels are neither blended with the dry copy nor clipped: they stay silent.
TEST (OutputSection, ChannelsBeyondTheInputsStaySilent)
{
    OutputFixture f;
    test::setRaw (*f.processor, "MIX", 30.0f);
    test::setRaw (*f.processor, "LIMIT_ON", 1.0f);
    test::setRaw (*f.processor, "LIMIT_CEIL", -3.0f);
    test::setRaw (*f.processor, "OUTPUT", 6.0f);
    f.setDry (0.7f); // a stale dry copy on channel 1 as well

    auto work = constant (2, 512, 0.0f);
    test::fillSine (work, 0, 500.0, 48000.0, 0.5f);

    for (int block = 0; block < 20; ++block)
    {
        f.processor->history.inputRms = 0.35f;
        f.run (work, 1);
        ASSERT_EQ (test::peak (work.getReadPointer (1), 512), 0.0f);
    }

    EXPECT_GT (test::peak (work.getReadPointer (0), 512), 0.1f);
}
