/*
 * Drives the pre-width and post-width stages through one set of tests, picking functions,
 * parameter names and rings from a table. Most tests build a fixture for a table entry, run a
 * stereo buffer through the stage in place and compare it with the kept input, with a second
 * instance or with a small reference filter. The expected values follow from mid/side arithmetic:
 * mid is half the sum, side half the difference, and width acts on the side above a cutoff. The
 * last test runs the whole processor instead, to check the order of the stages.
 */
#include "tests/support/SignalKit.h"

#include "engine/WidthStage.h"

#include <gtest/gtest.h>

namespace
{
// The two width stages share one algorithm over different members and parameters; every test runs both.
struct WidthStageUnderTest
{
    const char* name;
    StageFunction process;
    const char* widthId;
    const char* cutoffId;
    const char* listenId;
    const char* bypassId;
    // Pointers to members, not to data: a test applies them to its own processor with .*, so one
    // test body can read either stage's rings.
    DisplayRing KestrelProcessor::*ringL;
    DisplayRing KestrelProcessor::*ringR;
    std::atomic<int> KestrelProcessor::*ringWriteIndex;
    // Write index of the other stage, there to show that a stage leaves its sibling's rings alone.
    std::atomic<int> KestrelProcessor::*otherRingWriteIndex;
};

const WidthStageUnderTest widthStages[] = {
    {"pre-width", processPreWidthStage, "WIDTH", "PRE_WIDTH_HPF", "PRE_WIDTH_SC_LISTEN", "PRE_WIDTH_BYPASS",
     &KestrelProcessor::preWidthRingL, &KestrelProcessor::preWidthRingR,
     &KestrelProcessor::preWidthRingWriteIndex, &KestrelProcessor::postWidthRingWriteIndex},
    {"post-width", processPostWidthStage, "FINAL_WIDTH", "POST_WIDTH_HPF", "POST_WIDTH_SC_LISTEN",
     "POST_WIDTH_BYPASS", &KestrelProcessor::postWidthRingL, &KestrelProcessor::postWidthRingR,
     &KestrelProcessor::postWidthRingWriteIndex, &KestrelProcessor::preWidthRingWriteIndex},
};

constexpr double rate = 48000.0;

// Holds a processor set up for one table entry. Width and cutoff are written before prepare, so
// the stage starts with them in place; the stage is kept by reference, which is fine for the
// static table but not for a temporary.
struct WidthFixture : test::ProcessorFixture
{
    const WidthStageUnderTest& stage;

    WidthFixture (const WidthStageUnderTest& s, float widthPercent, float cutoffHz)
        : stage (s)
    {
        test::setRaw (*processor, stage.widthId, widthPercent);
        test::setRaw (*processor, stage.cutoffId, cutoffHz);
        prepare (rate, 512);
    }

    // Passes the whole buffer in a single call, so even 48000 samples count as one block.
    void run (juce::AudioBuffer<float>& buffer) { stage.process (*processor, buffer); }
};

// Equal frequencies with amplitudes of opposite sign give a pure side signal: 0.5 and -0.5 make
// the side 0.5 and the mid 0.
juce::AudioBuffer<float> stereoSines (int length, double leftHz, float leftAmp, double rightHz,
                                      float rightAmp)
{
    juce::AudioBuffer<float> buffer (2, length);
    test::fillSine (buffer, 0, leftHz, rate, leftAmp);
    test::fillSine (buffer, 1, rightHz, rate, rightAmp);
    return buffer;
}
} // namespace

TEST (WidthStage, ZeroWidthIsTransparentAtAnyCutoff)
{
    for (const auto& stage : widthStages)
        for (const float cutoff : {20.0f, 120.0f, 500.0f})
        {
            SCOPED_TRACE (std::string (stage.name) + " cutoff " + std::to_string (cutoff));
            WidthFixture f (stage, 0.0f, cutoff);
            // The two tones lie on either side of the 120 and 500 Hz cutoffs, so both the filtered
            // and the unfiltered part of the side carry signal.
            auto buffer = stereoSines (4800, 70.0, 0.8f, 3000.0, 0.5f);
            const auto input = buffer;
            f.run (buffer);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    ASSERT_NEAR (buffer.getSample (c, i), input.getSample (c, i), 1.0e-6f) << c << ":" << i;
        }
}

// At -100 % only the side below the cutoff survives; a one-pole split gives about -3 dB at the
// cutoff and about -20 dB a decade above it. The mid is never touched.
TEST (WidthStage, FullNarrowingKeepsOnlyTheSideBelowTheCutoff)
{
    struct Case
    {
        double frequency;
        float expectedSideDb, toleranceDb;
    };
    // Measured against a 500 Hz cutoff. The tolerance grows with frequency because a sampled
    // one-pole strays from the ideal slope: the filter written out in the listen test gives about
    // -19.6 dB at 5000 Hz, not -20.
    const Case cases[] = {{30.0, 0.0f, 0.1f}, {500.0, -3.0f, 0.3f}, {5000.0, -20.0f, 0.6f}};
    constexpr int length = 48000;
    // The first half second is dropped so that the filter's start-up does not enter the
    // measurement.
    constexpr int settled = 24000;

    for (const auto& stage : widthStages)
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (stage.name) + " " + std::to_string (c.frequency) + " Hz");
            WidthFixture f (stage, -100.0f, 500.0f);
            auto buffer = stereoSines (length, c.frequency, 0.5f, c.frequency, -0.5f);
            f.run (buffer);

            const float* l = buffer.getReadPointer (0) + settled;
            const float* r = buffer.getReadPointer (1) + settled;
            std::vector<float> side (length - settled), mid (length - settled);
            for (size_t i = 0; i < side.size(); ++i)
            {
                side[i] = (l[i] - r[i]) * 0.5f;
                mid[i] = (l[i] + r[i]) * 0.5f;
            }

            const double sideAmp = test::amplitudeAt (side.data(), (int) side.size(), c.frequency, rate);
            // The input side has amplitude 0.5, so dividing by it turns the result into gain.
            EXPECT_NEAR (test::gainToDb (sideAmp / 0.5), c.expectedSideDb, c.toleranceDb);
            // The input has no mid at all, so anything found here would be side leaking into it.
            EXPECT_LT (test::peak (mid.data(), (int) mid.size()), 1.0e-6f);
        }
}

TEST (WidthStage, FullWideningDoublesTheSideAboveTheCutoff)
{
    for (const auto& stage : widthStages)
    {
        SCOPED_TRACE (stage.name);
        // With the cutoff at 20 Hz, an 8 kHz tone lies wholly in the widened range.
        WidthFixture f (stage, 100.0f, 20.0f);
        auto buffer = stereoSines (9600, 8000.0, 0.0f, 8000.0, 0.4f);
        const auto input = buffer;
        f.run (buffer);

        for (int i = 4800; i < 9600; ++i)
        {
            const float rt = input.getSample (1, i);
            // With the left silent, mid is 0.5 rt and side -0.5 rt. Doubling the side to -rt gives
            // left = mid + side = -0.5 rt and right = mid - side = 1.5 rt.
            ASSERT_NEAR (buffer.getSample (0, i), -0.5f * rt, 0.005f) << i;
            ASSERT_NEAR (buffer.getSample (1, i), 1.5f * rt, 0.005f) << i;
        }
    }
}

// Listen puts the high-passed side on both channels, also while the stage is bypassed.
TEST (WidthStage, ListenCarriesTheHighPassedSideOnBothChannelsEvenWhenBypassed)
{
    for (const auto& stage : widthStages)
        for (const bool bypassed : {false, true})
        {
            SCOPED_TRACE (std::string (stage.name) + (bypassed ? " bypassed" : " active"));
            // The width of 60 does not appear in the reference below: what is heard is the side
            // before any width is applied.
            WidthFixture f (stage, 60.0f, 300.0f);
            test::setRaw (*f.processor, stage.listenId, 1.0f);
            test::setRaw (*f.processor, stage.bypassId, bypassed ? 1.0f : 0.0f);

            auto buffer = stereoSines (2048, 50.0, 0.7f, 2000.0, 0.3f);
            const auto input = buffer;
            f.run (buffer);

            // Reference one-pole high-pass in double precision.
            const double pole = 1.0 - 300.0 * 2.0 * test::pi / rate;
            // Zero history matches a freshly prepared stage, so the comparison can start at the
            // first sample with no settling time.
            double prevIn = 0.0, prevOut = 0.0;

            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const double s = (input.getSample (0, i) - input.getSample (1, i)) * 0.5;
                // Passes the change in the input and lets the old output decay by the pole, which
                // is about 0.961 for 300 Hz at 48 kHz. A steady input therefore fades to zero.
                const double h = s - prevIn + pole * prevOut;
                prevIn = s;
                prevOut = h;
                ASSERT_EQ (buffer.getSample (0, i), buffer.getSample (1, i)) << i;
                ASSERT_NEAR (buffer.getSample (0, i), h, 1.0e-4) << i;
            }

            const auto& ringL = (*f.processor).*(stage.ringL);
            const auto& ringR = (*f.processor).*(stage.ringR);
            // The 2048 samples overwrite the whole ring, so each position holds listen output, the
            // same on left and right.
            for (size_t p = 0; p < ringL.size(); ++p)
                ASSERT_EQ (ringL[p].load(), ringR[p].load());
        }
}

// Bypass crossfades linearly over 20 ms instead of switching, and the side filter keeps running
// meanwhile, so that un-bypassing fades back into exactly what an uninterrupted stage would give.
TEST (WidthStage, BypassCrossfadesOverTwentyMillisecondsWhileTheFilterKeepsRunning)
{
    const int rampLength = (int) std::floor (0.02 * rate);

    for (const auto& stage : widthStages)
    {
        SCOPED_TRACE (stage.name);
        WidthFixture f (stage, -100.0f, 200.0f);
        // Never bypassed; it sees the same blocks and supplies the fully wet signal, including the
        // filter state the other stage should have after its bypass.
        WidthFixture reference (stage, -100.0f, 200.0f);

        // Offsetting each block by its start keeps the tones continuous from one block to the
        // next. At 2400 samples a block also outlasts the 960-sample fade.
        auto block = [] (int index)
        {
            juce::AudioBuffer<float> buffer (2, 2400);
            test::fillSine (buffer, 0, 1000.0, rate, 0.5f, index * 2400);
            test::fillSine (buffer, 1, 1500.0, rate, 0.5f, index * 2400);
            return buffer;
        };

        for (int index = 0; index < 3; ++index)
        {
            // Block 0 runs engaged, block 1 fades to dry and block 2 fades back.
            const bool bypassed = index == 1;
            const bool switched = index > 0;
            test::setRaw (*f.processor, stage.bypassId, bypassed ? 1.0f : 0.0f);

            auto buffer = block (index);
            auto processed = block (index);
            const auto input = block (index);
            f.run (buffer);
            reference.run (processed);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                {
                    // The first sample after a switch is already one step in, at 1 / 960; sample
                    // 479 is halfway and sample 959 completes the fade.
                    const float ramped =
                        switched ? std::min (1.0f, (float) (i + 1) / (float) rampLength) : 1.0f;
                    // The same ramp runs downwards when bypassing and upwards when returning;
                    // without a switch the stage is fully wet.
                    const float wet = bypassed ? 1.0f - ramped : (switched ? ramped : 1.0f);
                    const float in = input.getSample (c, i);
                    ASSERT_NEAR (buffer.getSample (c, i), in + (processed.getSample (c, i) - in) * wet,
                                 1.0e-5f)
                        << "block " << index << " channel " << c << " sample " << i;
                }
        }
    }
}

TEST (WidthStage, MonoBufferIsLeftAloneAndTheRingsStopMoving)
{
    for (const auto& stage : widthStages)
    {
        SCOPED_TRACE (stage.name);
        WidthFixture f (stage, 100.0f, 500.0f);
        // Moves the write index to 100 and fills position 50, so the values compared later are not
        // just the initial ones.
        auto stereo = stereoSines (100, 1000.0, 0.5f, 1000.0, 0.1f);
        f.run (stereo);
        const auto& processor = *f.processor;
        const int indexBefore = (processor.*(stage.ringWriteIndex)).load();
        const float ringSample = (processor.*(stage.ringL))[50].load();

        juce::AudioBuffer<float> mono (1, 300);
        test::fillSine (mono, 0, 1000.0, rate, 0.5f);
        const auto input = mono;
        // If these 300 samples were published, the index would move on to 400.
        f.run (mono);

        for (int i = 0; i < mono.getNumSamples(); ++i)
            ASSERT_EQ (mono.getSample (0, i), input.getSample (0, i));
        EXPECT_EQ ((processor.*(stage.ringWriteIndex)).load(), indexBefore);
        EXPECT_EQ ((processor.*(stage.ringL))[50].load(), ringSample);
    }
}

// Each block's output goes into the stage's own rings, wrapping at 512; a long block leaves its last 512.
TEST (WidthStage, RingsHoldTheStageOutputAndWrap)
{
    for (const auto& stage : widthStages)
    {
        SCOPED_TRACE (stage.name);
        WidthFixture f (stage, 40.0f, 100.0f);
        const auto& processor = *f.processor;
        int expectedIndex = 0;

        // Covers a short block, one longer than the ring and one after a wrap: the index goes to
        // 64, then 1064 % 512 = 40, then 340.
        for (const int length : {64, 1000, 300})
        {
            auto buffer = stereoSines (length, 440.0, 0.5f, 660.0, 0.25f);
            f.run (buffer);
            const int start = expectedIndex;
            expectedIndex = (expectedIndex + length) % displayRingSize;
            ASSERT_EQ ((processor.*(stage.ringWriteIndex)).load(), expectedIndex);

            // Only the last 512 samples of a long block can still be in the ring. For 1000 samples
            // the check starts at i = 488, which lands on position (64 + 488) % 512 = 40, just
            // where the next write will go.
            for (int i = std::max (0, length - displayRingSize); i < length; ++i)
            {
                const auto p = (size_t) ((start + i) % displayRingSize);
                ASSERT_EQ ((processor.*(stage.ringL))[p].load(), buffer.getSample (0, i))
                    << length << ":" << i;
                ASSERT_EQ ((processor.*(stage.ringR))[p].load(), buffer.getSample (1, i))
                    << length << ":" << i;
            }
        }

        // Still at its starting value after three blocks, so the stage wrote to its own rings
        // only.
        EXPECT_EQ ((processor.*(stage.otherRingWriteIndex)).load(), 0);
    }
}

// Through the processor each width stage runs in its routing slot: pre-width listening makes the pair
// mono, so a post-width stage after it has nothing to narrow, while one before it leaves no side to hear.
TEST (WidthStage, StagesRunInTheirRoutingSlots)
{
    struct Case
    {
        StageOrder order;
        bool expectSide;
    };
    // The expected results place pre-width at 3 and post-width at 4: the first order has pre-width
    // ahead, the second has post-width ahead. The other three stages keep their relative order and
    // are bypassed below.
    const Case cases[] = {{{0, 3, 1, 4, 2}, true}, {{4, 0, 1, 2, 3}, false}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (encodeRoutingOrder (c.order));
        test::ProcessorFixture f;
        test::setRaw (*f.processor, "ROUTING_STATE", (float) encodeRoutingOrder (c.order));
        test::setRaw (*f.processor, "VOL_MATCH", 0.0f);
        test::setRaw (*f.processor, "PRE_WIDTH_SC_LISTEN", 1.0f);
        test::setRaw (*f.processor, "FINAL_WIDTH", -100.0f);
        for (auto* bypass : {"SAT_BYPASS", "FET_BYPASS", "OPTO_BYPASS"})
            test::setRaw (*f.processor, bypass, 1.0f);
        f.prepare (rate, 512);

        // A pure side signal, so a stage that removes the side leaves almost nothing.
        auto buffer = stereoSines (4096, 2000.0, 0.5f, 2000.0, -0.5f);
        f.processInBlocks (buffer, 512);

        // The first 2048 samples are skipped to let the filters settle. The left channel is
        // enough, since listening puts the side there at full level if it survived.
        const double level = test::rms (buffer.getReadPointer (0) + 2048, 2048);
        if (c.expectSide)
            EXPECT_NEAR (test::gainToDb (level / (0.5 / std::sqrt (2.0))), 0.0f, 0.5f);
        else
            EXPECT_LT (test::gainToDb (level / (0.5 / std::sqrt (2.0))), -30.0f); // post-width leaves -40 dB
    }
}
