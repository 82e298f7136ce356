/*
 * Runs sines through the saturation stage and measures what comes out: gain, peak symmetry, DC
 * offset, the bypass fade and the scope data left on the processor. A test sets the raw
 * parameters, prepares the fixture, then lets the stage work in place on a buffer, so dry samples
 * needed later are kept in a copy. Gain and offset are read near the end of a run, once the DC
 * blocker has settled. The bypass and ring tests compare single samples and build on state carried
 * from one block to the next.
 */
#include "engine/SaturationStage.h"
#include "tests/support/StageTestSupport.h"

#include <gtest/gtest.h>
#include <numeric>

using test::ProcessorFixture;

namespace
{
// Gives whole numbers of samples per period: 48 at 1 kHz and 480 at 100 Hz, so measuring windows
// can hold whole cycles.
constexpr double sampleRate = 48000.0;

juce::AudioBuffer<float> sine (int channels, int length, double frequency, float amplitude)
{
    juce::AudioBuffer<float> buffer (channels, length);

    for (int c = 0; c < channels; ++c)
        test::fillSine (buffer, c, frequency, sampleRate, amplitude);

    return buffer;
}

float mean (const float* data, int count)
{
    // Starting from 0.0 makes accumulate sum in double, which keeps rounding small over thousands
    // of floats. The max turns an empty range into 0 instead of a division by zero.
    return (float) (std::accumulate (data, data + count, 0.0) / std::max (1, count));
}

float maxOf (const float* data, int count)
{
    // For an empty range max_element returns its end, so count must be at least 1 here.
    return *std::max_element (data, data + count);
}
float minOf (const float* data, int count)
{
    return *std::min_element (data, data + count);
}

// Loads the atomics one by one into a plain vector that can be compared with ==. The copy is
// consistent because the tests run the stage on their own thread, never during this loop.
std::vector<float> ringContents (const KestrelProcessor& processor)
{
    std::vector<float> values;

    for (const auto& value : processor.satScopeRing)
        values.push_back (value.load());

    return values;
}

void setCharacter (KestrelProcessor& processor, float drive, bool odd)
{
    test::setRaw (processor, "DRIVE", drive);
    test::setRaw (processor, "SAT_TYPE", odd ? 1.0f : 0.0f);
}
} // namespace

TEST (SaturationStage, SmallSignalGainRisesWithDrive)
{
    struct Case
    {
        float drive;
        bool odd;
        // Slope at zero of tanh (d x) / tanh d. The values fit d = 1 at drive 0 (1 / 0.7616 =
        // 1.313, or 2.365 dB) and d = 5 at drive 100 (5 / 0.9999, or 13.980 dB).
        float expectedGainDb; // 20 log10 (d / tanh d)
    };
    const Case cases[] = {
        {0.0f, true, 2.365f}, {100.0f, true, 13.980f}, {0.0f, false, 2.365f}, {100.0f, false, 13.980f}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("drive ") + juce::String (c.drive) + (c.odd ? " odd" : " even"));
        ProcessorFixture f;
        setCharacter (*f.processor, c.drive, c.odd);
        f.prepare (sampleRate, 480);

        const int length = 9600;
        // Small enough to stay on the straight part of the curve: at five times gain the peak is
        // still only 0.0005, so output over input is the slope at zero.
        auto input = sine (2, length, 1000.0, 0.0001f);
        auto output = input;
        test::runStage (processSaturationStage, *f.processor, output, 480);

        // The last 4800 samples are 100 whole periods; the 4800 before them let the blocker
        // settle.
        const int tail = 4800;
        for (int channel = 0; channel < 2; ++channel)
        {
            const double in =
                test::amplitudeAt (input.getReadPointer (channel, length - tail), tail, 1000.0, sampleRate);
            const double out =
                test::amplitudeAt (output.getReadPointer (channel, length - tail), tail, 1000.0, sampleRate);
            EXPECT_NEAR (test::gainToDb (out / in), c.expectedGainDb, 0.02f);
        }
    }
}

TEST (SaturationStage, OddCharacterMapsFullScaleToFullScaleAndStaysSymmetric)
{
    for (const float drive : {0.0f, 50.0f, 100.0f})
    {
        SCOPED_TRACE (juce::String ("drive ") + juce::String (drive));
        ProcessorFixture f;
        setCharacter (*f.processor, drive, true);
        f.prepare (sampleRate, 480);

        const int length = 14400;
        auto buffer = sine (2, length, 1000.0, 1.0f);
        test::runStage (processSaturationStage, *f.processor, buffer, 480);

        // Skips 9600 samples, or 200 ms, about six time constants of a 5 Hz blocker at 32 ms each.
        const int tail = 4800;
        const float* out = buffer.getReadPointer (0, length - tail);
        // The 5 Hz blocker tilts a squared-off wave by under one percent.
        EXPECT_NEAR (maxOf (out, tail), 1.0f, 0.01f);
        EXPECT_NEAR (minOf (out, tail), -1.0f, 0.01f);
        // Tighter than the two checks above, which would both accept peaks of 1.009 and -0.991.
        EXPECT_NEAR (maxOf (out, tail), -minOf (out, tail), 0.001f);

        const double fundamental = test::amplitudeAt (out, tail, 1000.0, sampleRate);
        const double secondHarmonic = test::amplitudeAt (out, tail, 2000.0, sampleRate);
        // A symmetric curve makes odd harmonics only. Aliasing does not spoil this: 25 kHz folds
        // to 23 kHz, again an odd multiple of 1 kHz, so nothing lands on 2 kHz.
        EXPECT_LT (test::gainToDb (secondHarmonic / fundamental), -80.0f);
    }
}

TEST (SaturationStage, EvenCharacterSkewsThePeaksAndTheBlockerRecentresTheFirstTwoChannels)
{
    ProcessorFixture f;
    setCharacter (*f.processor, 0.0f, false);
    f.prepare (sampleRate, 480);

    // A third channel has no blocker: it shows the offset the curve creates.
    const int length = 48000;
    auto buffer = sine (3, length, 100.0, 1.0f);
    test::runStage (processSaturationStage, *f.processor, buffer, 480);

    const int period = 480;
    for (int channel = 0; channel < 3; ++channel)
    {
        SCOPED_TRACE (channel);
        const float* first = buffer.getReadPointer (channel);
        // One period lasts 10 ms, too short for a 5 Hz blocker to remove the offset, so the skew
        // shows on the first two channels as well.
        EXPECT_GT (maxOf (first, period) + minOf (first, period), 0.05f)
            << "positive peak outgrows the negative";

        // Over ten whole periods the sine itself averages out, and what is left is the offset.
        const float* last = buffer.getReadPointer (channel, length - 10 * period);
        const float offset = mean (last, 10 * period);

        if (channel < 2)
            EXPECT_NEAR (offset, 0.0f, 0.002f);
        else
            EXPECT_GT (offset, 0.05f);
    }
}

TEST (SaturationStage, BypassFadesLinearlyToDryThenLeavesBufferRingAndCounterAlone)
{
    // Two processors see the same audio; one stays engaged and shows what fully wet sounds like.
    ProcessorFixture engaged, bypassed;
    for (auto* f : {&engaged, &bypassed})
    {
        setCharacter (*f->processor, 100.0f, true);
        f->prepare (sampleRate, 256);
    }

    const int block = 256;
    const int rampSteps = 960; // 0.02 s at 48 kHz
    auto input = sine (2, block * 10, 1000.0, 0.5f);
    // A different tone on the second channel, so that output taken from the wrong channel would
    // not match.
    test::fillSine (input, 1, 1500.0, sampleRate, 0.5f);

    auto runBlock = [&] (ProcessorFixture& f, juce::AudioBuffer<float>& buffer, int index)
    {
        // Restores the whole dry input first, so only the block at index is processed afterwards.
        // The view refers to the buffer's own memory, which means the stage writes straight into
        // it and the copy has to come before the pointers are taken.
        buffer.makeCopyOf (input);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, index * block, block);
        processSaturationStage (*f.processor, view);
    };

    juce::AudioBuffer<float> wet, faded;
    // Four blocks with the same settings bring both processors to the same state before one is
    // bypassed.
    for (int b = 0; b < 4; ++b)
    {
        runBlock (engaged, wet, b);
        runBlock (bypassed, faded, b);
    }

    test::setRaw (*bypassed.processor, "SAT_BYPASS", 1.0f);

    // Both channels follow one ramp, sample for sample: at each sample both are blended at the same point
    // of the fade, so neither jumps where a block starts.
    int checked = 0;
    for (int b = 4; b < 8; ++b)
    {
        runBlock (engaged, wet, b);
        runBlock (bypassed, faded, b);

        for (int channel = 0; channel < 2; ++channel)
        {
            for (int i = 0; i < block; ++i)
            {
                const int n = b * block + i;
                const float x = input.getSample (channel, n);
                const float processedMinusDry = wet.getSample (channel, n) - x;

                // Near the points where wet and dry meet, the division below would magnify
                // rounding errors, so those samples are left out.
                if (std::abs (processedMinusDry) < 0.05f)
                    continue;

                // Steps count from 1, so the first bypassed sample has already moved: its wet
                // share is 959 / 960. Step 960 falls on sample 191 of block 7, and from there max
                // holds the share at 0.
                const int step = (b - 4) * block + i + 1;
                const float expectedWet = std::max (0.0f, 1.0f - (float) step / (float) rampSteps);
                // Solves out = x + share * (processed - x) for the share.
                EXPECT_NEAR ((faded.getSample (channel, n) - x) / processedMinusDry, expectedWet, 0.002f)
                    << "block " << b << " channel " << channel << " sample " << i;
                ++checked;
            }
        }
    }
    // Keeps the test from passing because the skip above dropped nearly all of the 2048 samples.
    EXPECT_GT (checked, 1000);

    // Taken once the fade has ended, since blocks processed during the fade may still publish to
    // the scope.
    const auto ringBefore = ringContents (*bypassed.processor);
    const int indexBefore = bypassed.processor->satScopeWriteIndex.load();
    const int counterBefore = bypassed.processor->satScopeBlockCounter.load();

    for (int b = 8; b < 10; ++b)
    {
        runBlock (bypassed, faded, b);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < block; ++i)
                ASSERT_EQ (faded.getSample (channel, b * block + i),
                           input.getSample (channel, b * block + i));
    }

    EXPECT_EQ (ringContents (*bypassed.processor), ringBefore);
    EXPECT_EQ (bypassed.processor->satScopeWriteIndex.load(), indexBefore);
    EXPECT_EQ (bypassed.processor->satScopeBlockCounter.load(), counterBefore);
}

TEST (SaturationStage, MonoBufferIsBlockedAndFadesAtTheSampleClock)
{
    ProcessorFixture f;
    setCharacter (*f.processor, 0.0f, false);
    f.prepare (sampleRate, 256, 1);

    const int block = 256;
    auto signal = sine (1, block * 200, 100.0, 1.0f);
    test::runStage (processSaturationStage, *f.processor, signal, block);
    // The window is ten whole 100 Hz periods, so a mean away from zero would be an offset left by
    // the even curve.
    EXPECT_NEAR (mean (signal.getReadPointer (0, signal.getNumSamples() - 4800), 4800), 0.0f, 0.002f);

    // With one channel the 960 ramp steps last 960 samples, into the fourth block; the fifth is left alone.
    test::setRaw (*f.processor, "SAT_BYPASS", 1.0f);
    auto input = sine (1, block * 5, 100.0, 1.0f);
    auto output = input;
    const int counterBefore = f.processor->satScopeBlockCounter.load();
    test::runStage (processSaturationStage, *f.processor, output, block);

    // Sample 958 is step 959, still 1 / 960 wet; sample 959 is step 960 and must equal the input
    // exactly.
    EXPECT_NE (output.getSample (0, 958), input.getSample (0, 958));
    for (int i = 959; i < block * 5; ++i)
        ASSERT_EQ (output.getSample (0, i), input.getSample (0, i)) << i;
    EXPECT_EQ (f.processor->satScopeBlockCounter.load(), counterBefore + 4);
}

TEST (SaturationStage, ScopeRingHoldsTheNewestChannelZeroOutputAfterEachBlock)
{
    // One length shorter than the 512-value ring and one that overruns it four times.
    for (const int blockLength : {64, 2048})
    {
        SCOPED_TRACE (blockLength);
        ProcessorFixture f;
        setCharacter (*f.processor, 60.0f, false);
        f.prepare (sampleRate, 2048);

        // A first block leaves the write index away from zero.
        const int firstLength = 100;
        auto first = sine (2, firstLength, 700.0, 0.8f);
        processSaturationStage (*f.processor, first);
        ASSERT_EQ (f.processor->satScopeWriteIndex.load(), firstLength);
        ASSERT_EQ (f.processor->satScopeBlockCounter.load(), 1);

        auto buffer = sine (2, blockLength, 1300.0, 0.9f);
        // Makes channel 1 unlike channel 0, so a ring fed from the wrong channel or from a mix
        // would fail.
        test::fillSine (buffer, 1, 300.0, sampleRate, 0.2f);
        processSaturationStage (*f.processor, buffer);

        const int index = f.processor->satScopeWriteIndex.load();
        // The index wraps: 100 + 64 gives 164, while 100 + 2048 = 2148 gives 100 again.
        EXPECT_EQ (index, (firstLength + blockLength) % 512);
        EXPECT_EQ (f.processor->satScopeBlockCounter.load(), 2);

        const auto ring = ringContents (*f.processor);
        // At 64 samples the last loop below still finds the 100 older values; at 2048 the ring is
        // fully replaced and that loop does not run.
        const int kept = std::min (blockLength, 512);
        // The index points one past the newest value, so k = 1 is the newest. Adding 512 keeps the
        // position from going negative: index 100 with k = 101 gives 511.
        for (int k = 1; k <= kept; ++k)
            ASSERT_EQ (ring[(size_t) ((index - k + 512) % 512)], buffer.getSample (0, blockLength - k)) << k;

        // Positions the short block did not reach still show the first block.
        for (int k = 1; k <= 512 - kept && k <= firstLength; ++k)
            ASSERT_EQ (ring[(size_t) (firstLength - k)], first.getSample (0, firstLength - k)) << k;
    }
}
