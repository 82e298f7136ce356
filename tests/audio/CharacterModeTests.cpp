#include "engine/OptoStage.h"
#include "tests/support/SignalKit.h"

#include <gtest/gtest.h>

namespace
{
struct Amounts
{
    float glue = 0.0f, smear = 0.0f, push = 0.0f; // percent
};

struct CharacterFixture : test::ProcessorFixture
{
    CharacterFixture (Amounts amounts, double rate = 48000.0)
    {
        test::setRaw (*processor, "ZEL_GLUE", amounts.glue);
        test::setRaw (*processor, "ZEL_SMEAR", amounts.smear);
        test::setRaw (*processor, "ZEL_PUSH", amounts.push);
        prepare (rate, 512);
    }

    void run (juce::AudioBuffer<float>& buffer) { processor->processCharacterModes (buffer); }
};

// Gain of the modes for a sine on both channels, measured on channel 0 after the filters settle.
double sineGainDb (Amounts amounts, double frequency, float amplitude, double rate = 48000.0)
{
    CharacterFixture f (amounts, rate);
    const int length = (int) rate;
    juce::AudioBuffer<float> buffer (2, length);
    test::fillSine (buffer, 0, frequency, rate, amplitude);
    test::fillSine (buffer, 1, frequency, rate, amplitude);
    f.run (buffer);

    const int settled = length / 2;
    const double out =
        test::amplitudeAt (buffer.getReadPointer (0) + settled, length - settled, frequency, rate);
    return test::gainToDb (out / amplitude);
}
} // namespace

TEST (CharacterModes, AllAmountsOffIsBitIdenticalAndLeavesTheStateAlone)
{
    CharacterFixture f ({});
    juce::AudioBuffer<float> buffer (2, 1024);
    test::fillSine (buffer, 0, 100.0, 48000.0, 0.9f);
    test::fillSine (buffer, 1, 7000.0, 48000.0, 0.9f);
    for (int i = 0; i < 1024; ++i)
        buffer.addSample (1, i, 0.25f); // a DC offset the blocker would remove if it ran

    const auto input = buffer;
    f.run (buffer);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 1024; ++i)
            ASSERT_EQ (buffer.getSample (c, i), input.getSample (c, i));

    EXPECT_EQ (f.processor->history.outDcX[1], 0.0f);
    EXPECT_EQ (f.processor->history.outDcY[1], 0.0f);
}

// Without the shaper between them the two shelves cancel exactly, at any rate.
TEST (CharacterModes, GlueShelvesCancelWithoutTheShaper)
{
    for (const double rate : {44100.0, 48000.0, 96000.0, 192000.0})
    {
        SCOPED_TRACE (rate);
        CharacterFixture f ({}, rate);
        auto pre = f.processor->history.glueState[0].preEmphasis;
        auto de = f.processor->history.glueState[0].deEmphasis;

        juce::Random random (7);
        float maxError = 0.0f, maxBoosted = 0.0f;

        for (int i = 0; i < 4096; ++i)
        {
            const float x = random.nextFloat() * 2.0f - 1.0f;
            const float boosted = pre.process (x);
            maxBoosted = std::max (maxBoosted, std::abs (boosted));
            maxError = std::max (maxError, std::abs (de.process (boosted) - x));
        }

        EXPECT_LT (maxError, 1.0e-4f);
        EXPECT_GT (maxBoosted, 1.5f); // white noise through a +12 dB treble shelf gets much louder
    }
}

// Small-signal gains of each mode at 100 %: Glue 0.95 * 1.5 * K (+3 dB more at its 50 Hz bump), Push
// 0.92 * 1.5 * K, Smear with its low-passed feedback loud at low frequencies and least at the top.
TEST (CharacterModes, QuietSignalsGainTheModesLevels)
{
    struct Case
    {
        const char* name;
        Amounts amounts;
        double frequency, rate;
        double expectedDb, toleranceDb;
    };
    const Case cases[] = {
        {"glue 1k", {100, 0, 0}, 1000.0, 48000.0, 3.94, 0.25},
        {"glue 1k at 96k", {100, 0, 0}, 1000.0, 96000.0, 3.94, 0.25},
        {"glue 50", {100, 0, 0}, 50.0, 48000.0, 6.94, 0.3},
        {"push 1k", {0, 0, 100}, 1000.0, 48000.0, 3.66, 0.15},
        {"smear 100", {0, 100, 0}, 100.0, 48000.0, 10.0, 0.5},
        {"smear 1k", {0, 100, 0}, 1000.0, 48000.0, 6.0, 0.6},
        {"smear 15k", {0, 100, 0}, 15000.0, 48000.0, 4.0, 0.5},
        {"smear 1k at 192k", {0, 100, 0}, 1000.0, 192000.0, 6.0, 0.6},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (sineGainDb (c.amounts, c.frequency, 0.001f, c.rate), c.expectedDb, c.toleranceDb);
    }
}

// The closing 5 Hz blocker runs as soon as any one amount reaches 0.1 %.
TEST (CharacterModes, DcOffsetDecaysOnceAnyAmountIsOn)
{
    const Amounts cases[] = {{0.2f, 0, 0}, {0, 0.2f, 0}, {0, 0, 0.2f}, {100, 100, 100}};

    for (const auto& amounts : cases)
    {
        SCOPED_TRACE (testing::Message() << amounts.glue << "/" << amounts.smear << "/" << amounts.push);
        CharacterFixture f (amounts);
        juce::AudioBuffer<float> buffer (2, 24000);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.3f, 24000);

        f.run (buffer);
        EXPECT_GT (buffer.getSample (0, 0), 0.2f); // a step passes first ...
        for (int c = 0; c < 2; ++c)
            EXPECT_LT (test::peak (buffer.getReadPointer (c) + 19200, 4800), 1.0e-4f); // ... then decays
    }
}

// The +12 dB pre-emphasis drives loud highs into the shaper's ceiling; lows pass nearly clean.
TEST (CharacterModes, GlueCompressesLoudHighsMuchMoreThanLoudLows)
{
    const double lowDb = sineGainDb ({100, 0, 0}, 200.0, 0.9f);
    const double highDb = sineGainDb ({100, 0, 0}, 10000.0, 0.9f);
    EXPECT_GT (lowDb, -1.5);
    EXPECT_GT (lowDb - highDb, 6.0);
}

// The follower biases the shaper, so a loud tone clips one half-wave first: even harmonics appear
// that a symmetric shaper alone could not make.
TEST (CharacterModes, PushMakesLoudTonesAsymmetric)
{
    CharacterFixture f ({0.0f, 0.0f, 100.0f});
    juce::AudioBuffer<float> buffer (2, 48000);
    test::fillSine (buffer, 0, 100.0, 48000.0, 0.8f);
    test::fillSine (buffer, 1, 100.0, 48000.0, 0.8f);
    f.run (buffer);

    const float* settled = buffer.getReadPointer (0) + 24000;
    const double fundamental = test::amplitudeAt (settled, 24000, 100.0, 48000.0);
    const double second = test::amplitudeAt (settled, 24000, 200.0, 48000.0);
    EXPECT_GT (test::gainToDb (second / fundamental), -30.0f);
}

TEST (CharacterModes, ThirdChannelPassesUnchanged)
{
    CharacterFixture f ({100, 100, 100});
    juce::AudioBuffer<float> buffer (3, 2048);
    for (int c = 0; c < 3; ++c)
        test::fillSine (buffer, c, 300.0, 48000.0, 0.7f);
    const auto input = buffer;
    f.run (buffer);

    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ (buffer.getSample (2, i), input.getSample (2, i));
    EXPECT_GT (std::abs (buffer.getSample (1, 100) - input.getSample (1, 100)), 0.01f);
}

// Long blocks run the modes chunk by chunk, each mode a chunk behind the one before it; short ones sample by
// sample. Cut anywhere, and in mono, a signal comes out the same to the bit as through whole blocks.
TEST (CharacterModes, EveryBlockLengthGivesTheSameSamples)
{
    const Amounts settings[]{{.glue = 100.0f, .smear = 100.0f, .push = 100.0f},
                             {.glue = 60.0f},
                             {.smear = 70.0f},
                             {.push = 80.0f},
                             {.glue = 50.0f, .push = 50.0f},
                             {.glue = 70.0f, .smear = 40.0f},
                             {.smear = 40.0f, .push = 90.0f}};
    const int length = 3000;

    for (const auto& amounts : settings)
    {
        for (const int channels : {2, 1})
        {
            juce::Random random (7);
            juce::AudioBuffer<float> input (channels, length), tone (channels, length);
            test::fillNoise (input, 0.2f, random);
            for (int c = 0; c < channels; ++c)
            {
                test::fillSine (tone, c, 220.0 * (c + 1), 48000.0, 0.8f);
                input.addFrom (c, 0, tone, c, 0, length);
            }

            CharacterFixture whole (amounts);
            auto expected = input;
            whole.run (expected);

            for (const int blockLength : {1, 37, 64, 65, 100, 200, 512})
            {
                SCOPED_TRACE (juce::String (amounts.glue) + " / " + juce::String (amounts.smear) + " / " +
                              juce::String (amounts.push) + ", " + juce::String (channels) +
                              " channels, blocks of " + juce::String (blockLength));
                CharacterFixture f (amounts);
                auto actual = input;
                test::forEachBlock (actual, blockLength,
                                    [&f] (juce::AudioBuffer<float>& block) { f.run (block); });

                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < length; ++i)
                        ASSERT_EQ (actual.getSample (c, i), expected.getSample (c, i)) << c << ":" << i;
            }
        }
    }
}

// An opto stage at the end of the chain runs inside the modes' loop where it can: with Smear on a stereo
// block longer than a chunk, at a steady crossfade, not listening. In every case, and as the stage moves in
// and out of those conditions between blocks, the samples and the stage's state are those of the stage run
// on its own before the modes.
TEST (CharacterModes, OptoStageInsideTheLoopMatchesItsOwnRun)
{
    struct Case
    {
        Amounts amounts;
        int channels = 2;
        bool listen = false;
    };
    const Case cases[]{{{.glue = 100.0f, .smear = 100.0f, .push = 100.0f}},
                       {{.glue = 70.0f, .smear = 40.0f}},
                       {{.smear = 60.0f}},
                       {{.smear = 40.0f, .push = 90.0f}},
                       {{.glue = 50.0f, .push = 50.0f}},
                       {{.glue = 100.0f, .smear = 100.0f, .push = 100.0f}, 1},
                       {{.glue = 100.0f, .smear = 100.0f, .push = 100.0f}, 2, true}};
    const int length = 6000;

    for (const auto& setting : cases)
    {
        juce::Random random (11);
        juce::AudioBuffer<float> input (setting.channels, length), tone (setting.channels, length);
        test::fillNoise (input, 0.3f, random);
        for (int c = 0; c < setting.channels; ++c)
        {
            test::fillSine (tone, c, 110.0 * (c + 1), 48000.0, 0.6f);
            input.addFrom (c, 0, tone, c, 0, length);
        }

        for (const int blockLength : {512, 1000, 200, 100, 65, 37})
        {
            SCOPED_TRACE (juce::String (setting.amounts.glue) + " / " + juce::String (setting.amounts.smear) +
                          " / " + juce::String (setting.amounts.push) + ", " +
                          juce::String (setting.channels) + " channels, listening " +
                          juce::String ((int) setting.listen) + ", blocks of " + juce::String (blockLength));
            CharacterFixture apart (setting.amounts), together (setting.amounts);
            auto expected = input, actual = input;
            int blocks = 0;

            for (auto* f : {&apart, &together})
            {
                test::setRaw (*f->processor, "OPTO_PEAK", 60.0f);
                test::setRaw (*f->processor, "SC_LISTEN", setting.listen ? 1.0f : 0.0f);
            }

            // The bypass switched on and off again part-way, so the crossfade moves in some blocks.
            const auto bypassAt = [&blocks] (CharacterFixture& f)
            {
                if (blocks == 9 || blocks == 14)
                    test::setRaw (*f.processor, "OPTO_BYPASS", blocks == 9 ? 1.0f : 0.0f);
            };

            test::forEachBlock (expected, blockLength,
                                [&] (juce::AudioBuffer<float>& block)
                                {
                                    bypassAt (apart);
                                    processOptoStage (*apart.processor, block);
                                    apart.run (block);
                                    ++blocks;
                                });
            blocks = 0;
            test::forEachBlock (actual, blockLength,
                                [&] (juce::AudioBuffer<float>& block)
                                {
                                    bypassAt (together);
                                    together.processor->processOptoAndCharacterModes (block);
                                    ++blocks;
                                });

            for (int c = 0; c < setting.channels; ++c)
                for (int i = 0; i < length; ++i)
                    ASSERT_EQ (actual.getSample (c, i), expected.getSample (c, i)) << c << ":" << i;

            const auto& a = apart.processor->history;
            const auto& t = together.processor->history;
            EXPECT_EQ (t.optoEnvelopeDb, a.optoEnvelopeDb);
            EXPECT_EQ (t.optoCharge, a.optoCharge);
            EXPECT_EQ (t.optoScPrevIn, a.optoScPrevIn);
            EXPECT_EQ (t.optoScPrevOut, a.optoScPrevOut);
            EXPECT_EQ (together.processor->optoGainReductionDb.load(),
                       apart.processor->optoGainReductionDb.load());
        }
    }
}
