/*
 * Drives the FET compressor stage with synthetic signals and checks its gain, its meter and its
 * timing against closed-form numbers. The tests set raw parameters on a fresh processor, prepare
 * it, run the stage in place over a copy of the input, then compare the two buffers or read
 * fetGainReductionDb, which is zero or negative. Parameters go in before prepare, so that gains
 * start at their value instead of gliding to it. The last test runs the full processor and
 * compares it with the saturation and FET stages called by hand in both orders.
 */
#include "engine/FetStage.h"
#include "engine/SaturationStage.h"
#include "tests/support/StageTestSupport.h"

#include <gtest/gtest.h>

using test::ProcessorFixture;

namespace
{
// At this rate 480 samples last 10 ms and 48 samples 1 ms, which the block sizes below build on.
// The attack cases use a higher rate of their own.
constexpr double sampleRate = 48000.0;
} // namespace

TEST (FetStage, LeavesSignalsBelowMinusTwentyDbfsUncompressed)
{
    struct Case
    {
        float peakDbfs, inputDb, outputDb;
    };
    // Each peak stays under -20 dBFS after the input gain: -30 + 8.5 gives -21.5. In the last case
    // the output gain alone lowers the level, and that must not register as gain reduction.
    const Case cases[] = {{-21.0f, 0.0f, 0.0f}, {-30.0f, 8.5f, 0.0f}, {-24.0f, 0.0f, -6.0f}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.peakDbfs) + " dBFS, input " + juce::String (c.inputDb));
        ProcessorFixture f;
        test::setRaw (*f.processor, "FET_INPUT", c.inputDb);
        test::setRaw (*f.processor, "FET_OUTPUT", c.outputDb);
        f.prepare (sampleRate, 512);

        juce::AudioBuffer<float> input (2, 24000);
        test::fillSine (input, 0, 1000.0, sampleRate, juce::Decibels::decibelsToGain (c.peakDbfs));
        test::fillSine (input, 1, 210.0, sampleRate, juce::Decibels::decibelsToGain (c.peakDbfs));
        auto output = input;
        test::runStage (processFetStage, *f.processor, output, 512);

        // Decibels add, so one factor covers both gains: 0 and -6 dB give about 0.501. With no
        // compression the stage has to be this plain multiplication, sample by sample.
        const float gain = juce::Decibels::decibelsToGain (c.inputDb + c.outputDb);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_NEAR (output.getSample (channel, i), input.getSample (channel, i) * gain, 1.0e-6f)
                    << i;

        EXPECT_EQ (f.processor->fetGainReductionDb.load(), 0.0f);
    }
}

TEST (FetStage, RatioTablePullsADetectorTenDbOverThresholdBack)
{
    struct Case
    {
        float ratioIndex, detectorDb, inputDb, outputDb;
        float expectedReductionDb;
    };
    // For a ratio R, a detector 10 dB over threshold is pulled back by 10 (1 - 1/R) dB: -7.5
    // corresponds to 4:1, -8.75 to 8:1, -9.167 to 12:1, -9.5 to 20:1 and -9.9 to 100:1.
    const Case cases[] = {
        {0, -10.0f, 0.0f, 0.0f, -7.5f},
        {1, -10.0f, 0.0f, 0.0f, -8.75f},
        {2, -10.0f, 0.0f, 0.0f, -9.167f},
        {3, -10.0f, 0.0f, 0.0f, -9.5f},
        {4, -10.0f, 0.0f, 0.0f, -9.9f},
        // The detector hears the input gain; the output gain only sets the level after it.
        {4, -10.0f, 6.0f, 3.0f, -9.9f},
        {0, -10.0f, -6.0f, 0.0f, -7.5f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("ratio index ") + juce::String (c.ratioIndex) + ", input " +
                      juce::String (c.inputDb));
        ProcessorFixture f;
        test::setRaw (*f.processor, "FET_RATIO", c.ratioIndex);
        test::setRaw (*f.processor, "FET_INPUT", c.inputDb);
        test::setRaw (*f.processor, "FET_OUTPUT", c.outputDb);
        // The detector's high-pass needs a moment to settle; a fast release lets the gain follow it.
        test::setRaw (*f.processor, "FET_RELEASE", 7.0f);
        f.prepare (sampleRate, 480);

        juce::AudioBuffer<float> input (2, 48000);
        // The input gain is subtracted from the requested level because the stage adds it back
        // ahead of the detector. With 6 dB of input gain the tone is made for -16 dB and the
        // detector still reads -10.
        test::fillQuarterRateTone (input,
                                   test::quarterRateAmplitude (c.detectorDb - c.inputDb, 20.0f, sampleRate));
        auto output = input;
        test::runStage (processFetStage, *f.processor, output, 480);

        EXPECT_NEAR (f.processor->fetGainReductionDb.load(), c.expectedReductionDb, 0.02f);
        // Only the last block is measured, once the detector and the gain have settled. For 6 dB
        // in, 3 dB out and -9.9 dB of reduction the net gain is -0.9 dB.
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_NEAR (test::appliedGainDb (input, output, channel, 48000 - 480, 480),
                         c.inputDb + c.outputDb + c.expectedReductionDb, 0.02f);
    }
}

TEST (FetStage, AttackAndReleaseScalesSpanTheirTimes)
{
    struct Case
    {
        const char* id;
        float setting;
        double expectedSeconds;
    };
    const Case cases[] = {{"FET_ATTACK", 1.0f, 0.0008},
                          {"FET_ATTACK", 7.0f, 0.00002},
                          {"FET_RELEASE", 1.0f, 1.1},
                          {"FET_RELEASE", 7.0f, 0.05}};
    const float targetDb = -9.9f; // "All", detector 10 dB over

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + juce::String (c.setting));
        ProcessorFixture f;
        test::setRaw (*f.processor, "FET_RATIO", 4.0f);
        test::setRaw (*f.processor, c.id, c.setting);

        if (juce::String (c.id) == "FET_ATTACK")
        {
            // A step onto a rising slope holds the high-passed detector at -10 dB from the first sample.
            const double rate = 192000.0;
            f.prepare (rate, 512);
            const float detector = juce::Decibels::decibelsToGain (-10.0f);
            // The high-pass loses a fraction 1 - pole of its output per sample. A rise of exactly
            // that much per sample replaces the loss, so the detector stays flat and the trace
            // shows the attack alone.
            const auto slope = (float) (detector * (1.0 - test::detectorPole (20.0, rate)));

            juce::AudioBuffer<float> input (1, 4096);
            for (int i = 0; i < input.getNumSamples(); ++i)
                input.setSample (0, i, detector + slope * (float) i);
            auto output = input;
            test::runStage (processFetStage, *f.processor, output, 512);

            const auto trace = test::gainTraceDb (input, output, 0);
            // The full depth has to be reached first, since the time constant below is taken as a
            // fraction of it.
            EXPECT_NEAR (trace.back(), targetDb, 0.01f);
            // One time constant: 63.2 % of the way.
            const int samples = test::samplesUntil (trace, 0, targetDb * (1.0f - std::exp (-1.0f)), false);
            // The 5 % tolerance suits 0.8 ms, about 154 samples, but is far below one sample for
            // 20 microseconds, so there the floor of 1.5 samples applies.
            EXPECT_NEAR (samples / rate, c.expectedSeconds, std::max (0.05 * c.expectedSeconds, 1.5 / rate));
        }
        else
        {
            // Settle at -9.9 dB, then silence; a fast detector high-pass lets the detector die at once.
            test::setRaw (*f.processor, "FET_SC_HPF", 500.0f);
            f.prepare (sampleRate, 48);
            juce::AudioBuffer<float> loud (2, 4800);
            // The amplitude is worked out for the same 500 Hz cutoff as set above; with another
            // cutoff the detector would miss -10 dB and the settled reduction would not be -9.9.
            test::fillQuarterRateTone (loud, test::quarterRateAmplitude (-10.0f, 500.0f, sampleRate));
            test::runStage (processFetStage, *f.processor, loud, 48);
            ASSERT_NEAR (f.processor->fetGainReductionDb.load(), targetDb, 0.01f);

            juce::AudioBuffer<float> silence (2, 48);
            int blocks = 0;
            // Reduction is negative, so the loop runs while it is deeper than -9.9/e, about -3.64
            // dB, which is one release time constant. The cap of 4000 blocks, 4 s, ends the loop
            // if the gain never recovers.
            while (f.processor->fetGainReductionDb.load() < targetDb * std::exp (-1.0f) && blocks < 4000)
            {
                // The stage writes into this buffer, so it is cleared again before each call.
                silence.clear();
                processFetStage (*f.processor, silence);
                ++blocks;
            }

            // The meter is read once per 48-sample block, so the measured time moves in 1 ms
            // steps; the added 0.001 allows for one of them.
            EXPECT_NEAR (blocks * 48 / sampleRate, c.expectedSeconds, 0.05 * c.expectedSeconds + 0.001);
        }
    }
}

TEST (FetStage, SidechainHighPassRemovesTheMeanOfTheRectifiedPeak)
{
    ProcessorFixture f;
    test::setRaw (*f.processor, "FET_SC_LISTEN", 1.0f);
    f.prepare (sampleRate, 480);

    const float amplitude = 0.5f;
    juce::AudioBuffer<float> input (2, 24000);
    test::fillSine (input, 0, 1000.0, sampleRate, amplitude);
    // The right channel is the left at half level and in phase, so the larger rectified value is
    // always the left's and the expected swing depends on its amplitude alone.
    test::fillSine (input, 1, 1000.0, sampleRate, amplitude * 0.5f);
    auto output = input;
    test::runStage (processFetStage, *f.processor, output, 480);

    // The rectified sine has mean 2A/pi: what is left swings from A (1 - 2/pi) down to -2A/pi.
    const int start = 24000 - 480;
    float highest = -1.0f, lowest = 1.0f;
    int lowestAt = 0;
    for (int i = start; i < 24000; ++i)
    {
        // Listening puts the one detector signal on both channels, hence exact equality although
        // the inputs differ.
        ASSERT_EQ (output.getSample (0, i), output.getSample (1, i));
        highest = std::max (highest, output.getSample (0, i));
        if (output.getSample (0, i) < lowest)
        {
            lowest = output.getSample (0, i);
            lowestAt = i;
        }
    }

    const auto twoOverPi = (float) (2.0 / test::pi);
    // With A = 0.5 the bounds are about 0.182 and -0.318, each within 0.005.
    EXPECT_NEAR (highest, amplitude * (1.0f - twoOverPi), 0.01f * amplitude);
    EXPECT_NEAR (lowest, -amplitude * twoOverPi, 0.01f * amplitude);
    // At 48 samples per cycle the input changes by about 0.065 per sample around a crossing, so
    // the limit of 0.05 leaves room for less than one sample of offset.
    EXPECT_LT (std::abs (input.getSample (0, lowestAt)), 0.1f * amplitude) << "deepest near a zero crossing";
}

TEST (FetStage, RaisingTheSidechainCutoffSparesLowFrequencies)
{
    auto reductionAt = [] (float cutoffHz)
    {
        ProcessorFixture f;
        // Rectifying a 40 Hz sine gives a ripple at 80 Hz and above: a 20 Hz cutoff lets it
        // through to the detector, a 500 Hz cutoff removes most of it.
        test::setRaw (*f.processor, "FET_SC_HPF", cutoffHz);
        f.prepare (sampleRate, 480);
        juce::AudioBuffer<float> buffer (2, 48000);
        for (int channel = 0; channel < 2; ++channel)
            test::fillSine (buffer, channel, 40.0, sampleRate, 0.5f);
        auto input = buffer;
        test::runStage (processFetStage, *f.processor, buffer, 480);
        // The last 4800 samples hold four whole cycles of 40 Hz, so the measured gain does not
        // depend on where in a cycle the window starts.
        return test::appliedGainDb (input, buffer, 0, 48000 - 4800, 4800);
    };

    const float fullBand = reductionAt (20.0f);
    const float highPassed = reductionAt (500.0f);
    EXPECT_LT (fullBand, -3.0f);
    EXPECT_GT (highPassed - fullBand, 3.0f);
}

TEST (Routing, SaturationBeforeOrAfterTheFetStageGivesADifferentSound)
{
    // Everything else neutral: opto threshold at 0 dB, width 0 %, no character, volume match off.
    auto configure = [] (KestrelProcessor& processor)
    {
        test::setRaw (processor, "VOL_MATCH", 0.0f);
        test::setRaw (processor, "DRIVE", 50.0f);
        test::setRaw (processor, "FET_RATIO", 4.0f);
        test::setRaw (processor, "FET_RELEASE", 7.0f);
    };

    const int block = 480, length = block * 20;
    juce::AudioBuffer<float> input (2, length);
    test::fillSine (input, 0, 220.0, sampleRate, 0.4f);
    test::fillSine (input, 1, 330.0, sampleRate, 0.3f);

    struct Case
    {
        int routingCode;
        StageFunction first, second;
    };
    // Code 0 puts saturation ahead of the FET stage and 24 the reverse; each is paired with the
    // same order of direct calls.
    const Case cases[] = {{0, processSaturationStage, processFetStage},
                          {24, processFetStage, processSaturationStage}};
    std::vector<juce::AudioBuffer<float>> outputs;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.routingCode);
        // Two processors are needed because the stages keep state between blocks; a shared one
        // would be advanced twice per block.
        ProcessorFixture chain, reference;
        configure (*chain.processor);
        configure (*reference.processor);
        test::setRaw (*chain.processor, "ROUTING_STATE", (float) c.routingCode);
        chain.prepare (sampleRate, block);
        reference.prepare (sampleRate, block);

        auto output = input;
        chain.processInBlocks (output, block);

        auto expected = input;
        for (int start = 0; start < length; start += block)
        {
            // The view refers to the samples of expected without copying them, so the second stage
            // receives what the first one wrote.
            juce::AudioBuffer<float> view (expected.getArrayOfWritePointers(), 2, start, block);
            c.first (*reference.processor, view);
            c.second (*reference.processor, view);
        }

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < length; ++i)
                ASSERT_NEAR (output.getSample (channel, i), expected.getSample (channel, i), 1.0e-5f) << i;

        outputs.push_back (output);
    }

    float largestDifference = 0.0f;
    for (int i = 0; i < length; ++i)
        largestDifference = std::max (largestDifference,
                                      std::abs (outputs[0].getSample (0, i) - outputs[1].getSample (0, i)));
    // Without this check, two codes that led to the same order could go unnoticed if the stages
    // happened to commute.
    EXPECT_GT (largestDifference, 0.05f);
}
