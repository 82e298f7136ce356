/*
 * Checks the opto stage's static gain reduction, its make-up gain and the way its release changes
 * with the length of the passage before it. Each test sets raw parameters before preparing a
 * processor, calls processOptoStage on buffers that are overwritten in place, and then reads the
 * audio, optoGainReductionDb or both. The release tests share releaseAfterBurst, whose result is
 * indexed by milliseconds of silence, and compare either slopes taken from that curve or the curve
 * itself at two sample rates.
 */
#include "engine/OptoStage.h"
#include "tests/support/StageTestSupport.h"

#include <gtest/gtest.h>

using test::ProcessorFixture;

namespace
{
// Drives the opto stage with a loud 1 kHz passage, then silence, and records the meter every millisecond of
// the silence. A fast detector high-pass lets the detector fall silent with the signal.
std::vector<float> releaseAfterBurst (double sampleRate, double burstSeconds, double releaseSeconds)
{
    ProcessorFixture f;
    test::setRaw (*f.processor, "OPTO_PEAK", 100.0f);
    test::setRaw (*f.processor, "SC_HPF", 500.0f);
    const int millisecond = (int) (sampleRate / 1000.0);
    f.prepare (sampleRate, millisecond);

    juce::AudioBuffer<float> burst (2, (int) (burstSeconds * sampleRate));
    for (int channel = 0; channel < 2; ++channel)
        test::fillSine (burst, channel, 1000.0, sampleRate, 0.5f);
    test::runStage (processOptoStage, *f.processor, burst, millisecond);

    // The first entry is the reading at the end of the burst, so index n is the reading after n ms
    // of silence and the last valid index is releaseSeconds * 1000.
    std::vector<float> meter{f.processor->optoGainReductionDb.load()};
    juce::AudioBuffer<float> silence (2, millisecond + 1);
    // Block lengths are differences of rounded positions, so the rounding error never builds up:
    // at 44.1 kHz the blocks have 44 or 45 samples and ten of them make 441. That is why the
    // silence buffer has one sample to spare.
    auto samplesAt = [sampleRate] (int ms) { return juce::roundToInt (ms * sampleRate / 1000.0); };

    for (int ms = 0; ms < (int) (releaseSeconds * 1000.0); ++ms)
    {
        silence.clear();
        // This buffer only refers to the memory of silence, which the stage writes to, hence the
        // clear before each block.
        juce::AudioBuffer<float> oneMillisecond (silence.getArrayOfWritePointers(), 2,
                                                 samplesAt (ms + 1) - samplesAt (ms));
        processOptoStage (*f.processor, oneMillisecond);
        meter.push_back (f.processor->optoGainReductionDb.load());
    }

    return meter;
}

// Release time constant in seconds between two points of a metered release.
double localTimeConstant (const std::vector<float>& meterDb, int fromMs, int toMs)
{
    // For a decay of exp (-t / tau), tau is the elapsed time over the log of the ratio: -10 dB
    // falling to -3.68 dB in 100 ms gives 0.1 s. Both readings must be nonzero and differ, or the
    // result is meaningless.
    return (toMs - fromMs) / 1000.0 / std::log ((double) meterDb[(size_t) fromMs] / meterDb[(size_t) toMs]);
}
} // namespace

TEST (OptoStage, PeakReductionLowersTheThresholdToMinusFortyDb)
{
    struct Case
    {
        float peakReduction, detectorDb;
        float expectedReductionDb;
    };
    // The threshold is -0.4 dB per percent and two thirds of the excess is taken off (3:1). At 50
    // percent it is -20 dB, so a -5 dB detector is 15 dB over and loses 10 dB; at 0 percent the
    // detector stays below the threshold.
    const Case cases[] = {
        {0.0f, -5.0f, 0.0f},       {25.0f, -5.0f, -3.333f},  {50.0f, -5.0f, -10.0f},
        {100.0f, -5.0f, -23.333f}, {100.0f, -10.0f, -20.0f}, // the -10 dB detector, threshold -40 dB
    };
    const double sampleRate = 48000.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("peak reduction ") + juce::String (c.peakReduction) + ", detector " +
                      juce::String (c.detectorDb));
        ProcessorFixture f;
        test::setRaw (*f.processor, "OPTO_PEAK", c.peakReduction);
        f.prepare (sampleRate, 480);

        juce::AudioBuffer<float> input (2, 48000);
        test::fillQuarterRateTone (input, test::quarterRateAmplitude (c.detectorDb, 20.0f, sampleRate));
        auto output = input;
        test::runStage (processOptoStage, *f.processor, output, 480);

        EXPECT_NEAR (f.processor->optoGainReductionDb.load(), c.expectedReductionDb, 0.02f);
        // The gain is measured over the last 480 samples of one second, once the attack has
        // settled, and must agree with the meter.
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_NEAR (test::appliedGainDb (input, output, channel, 48000 - 480, 480),
                         c.expectedReductionDb, 0.02f);
    }
}

// OPTO_PEAK is left at its default here, so the test also relies on that default compressing
// nothing at these levels.
TEST (OptoStage, GainIsPlainMakeUpWhileNothingIsCompressed)
{
    for (const float makeUpDb : {0.0f, 6.0f, 24.0f})
    {
        SCOPED_TRACE (makeUpDb);
        ProcessorFixture f;
        test::setRaw (*f.processor, "OPTO_GAIN", makeUpDb);
        f.prepare (44100.0, 512);

        juce::AudioBuffer<float> input (2, 22050);
        test::fillSine (input, 0, 1000.0, 44100.0, 0.9f);
        test::fillSine (input, 1, 60.0, 44100.0, 0.7f);
        auto output = input;
        test::runStage (processOptoStage, *f.processor, output, 512);

        const float gain = juce::Decibels::decibelsToGain (makeUpDb);
        // The tolerance grows with the gain because the rounding error does: about 3.2e-5 at 24
        // dB, a factor of 15.85.
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_NEAR (output.getSample (channel, i), input.getSample (channel, i) * gain,
                             2.0e-6f * gain)
                    << i;
        EXPECT_EQ (f.processor->optoGainReductionDb.load(), 0.0f);
    }
}

TEST (OptoStage, ReleaseIsSlowAfterHeavyReductionAndSpeedsUpAsTheChargeDrains)
{
    // Tens of milliseconds of heavy reduction fill the charge; a 2 ms peak leaves little of it.
    const auto afterPeak = releaseAfterBurst (48000.0, 0.002, 0.5);
    const auto afterPassage = releaseAfterBurst (48000.0, 0.05, 0.5);
    // Enough reduction must be present at the start for the later ratios to mean anything.
    ASSERT_LT (afterPeak.front(), -2.0f);
    ASSERT_LT (afterPassage.front(), -12.0f);

    EXPECT_LT (localTimeConstant (afterPeak, 3, 13), 0.5);
    EXPECT_GT (localTimeConstant (afterPassage, 3, 13), 1.2);

    // As the charge drains the release speeds up, down to 60 ms.
    EXPECT_LT (localTimeConstant (afterPassage, 150, 200), 0.12);
    // At 60 ms, the 100 ms window still leaves about 19 percent of its first reading, so the
    // logarithm stays well defined.
    EXPECT_NEAR (localTimeConstant (afterPassage, 300, 400), 0.06, 0.005);
    EXPECT_NEAR (localTimeConstant (afterPeak, 300, 400), 0.06, 0.005);
}

TEST (OptoStage, ChargeAndReleaseTakeTheSameTimeAtEverySampleRate)
{
    for (const double burstSeconds : {0.002, 0.05, 1.0})
    {
        SCOPED_TRACE (burstSeconds);
        const auto at44k = releaseAfterBurst (44100.0, burstSeconds, 0.4);
        const auto at96k = releaseAfterBurst (96000.0, burstSeconds, 0.4);

        // The margin is 5 percent plus 0.05 dB: 0.65 dB at -12 dB, while the fixed part matters
        // once the reduction has nearly gone. Index 400 is the last entry of a 0.4 s release.
        for (const int ms : {0, 10, 50, 100, 200, 400})
            EXPECT_NEAR (at96k[(size_t) ms], at44k[(size_t) ms],
                         0.05f * std::abs (at44k[(size_t) ms]) + 0.05f)
                << ms << " ms into the release";
    }
}
