// Behaviour the FET and opto stages share: listening to the detector, bypass and the meter value.

#include "engine/FetStage.h"
#include "engine/OptoStage.h"
#include "tests/support/StageTestSupport.h"

#include <gtest/gtest.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 480;

struct Compressor
{
    const char* name;
    StageFunction process;
    const char* bypassId;
    const char* listenId;
    std::atomic<float> KestrelProcessor::*meter;
    const char* thresholdId; // a setting that makes a 0.5 sine compress hard
    float thresholdValue;
};

const Compressor compressors[] = {
    {"Fet", processFetStage, "FET_BYPASS", "FET_SC_LISTEN", &KestrelProcessor::fetGainReductionDb,
     "FET_RATIO", 4.0f},
    {"Opto", processOptoStage, "OPTO_BYPASS", "SC_LISTEN", &KestrelProcessor::optoGainReductionDb,
     "OPTO_PEAK", 100.0f},
};

void PrintTo (const Compressor& compressor, std::ostream* os)
{
    *os << compressor.name;
}

class CompressorStage : public testing::TestWithParam<Compressor>
{
protected:
    void SetUp() override
    {
        test::setRaw (processor(), GetParam().thresholdId, GetParam().thresholdValue);
        fixture.prepare (sampleRate, blockSize);
    }

    KestrelProcessor& processor() { return *fixture.processor; }
    float meter() { return (processor().*GetParam().meter).load(); }
    void set (const char* id, bool on) { test::setRaw (processor(), id, on ? 1.0f : 0.0f); }

    // Next block of a steady stereo tone, before and after the stage.
    juce::AudioBuffer<float> nextInput()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        test::fillSine (buffer, 0, 1000.0, sampleRate, 0.5f, position);
        test::fillSine (buffer, 1, 1000.0, sampleRate, 0.25f, position + 7);
        position += blockSize;
        return buffer;
    }

    juce::AudioBuffer<float> runBlock (const juce::AudioBuffer<float>& input)
    {
        auto output = input;
        GetParam().process (processor(), output);
        return output;
    }

    void runBlocks (int count)
    {
        for (int b = 0; b < count; ++b)
            runBlock (nextInput());
    }

    test::ProcessorFixture fixture;
    int position = 0;
};

bool channelsEqual (const juce::AudioBuffer<float>& buffer)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        if (buffer.getSample (0, i) != buffer.getSample (1, i))
            return false;

    return true;
}

bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (c, i) != b.getSample (c, i))
                return false;

    return true;
}
} // namespace

TEST_P (CompressorStage, ListeningPlaysTheDetectorOnEveryChannelAndFreezesTheMeter)
{
    runBlocks (20);
    const float held = meter();
    ASSERT_LT (held, -3.0f);

    set (GetParam().listenId, true);
    for (int b = 0; b < 5; ++b)
    {
        const auto input = nextInput();
        const auto output = runBlock (input);
        EXPECT_TRUE (channelsEqual (output));
        EXPECT_FALSE (identical (output, input));
        EXPECT_EQ (meter(), held);
    }

    // The crossfade stands still while listening, so bypassing now changes nothing audible yet.
    set (GetParam().bypassId, true);
    for (int b = 0; b < 5; ++b)
        EXPECT_TRUE (channelsEqual (runBlock (nextInput())));

    // Listening off: only now does the 20 ms fade to dry run.
    set (GetParam().listenId, false);
    const auto fadingIn = nextInput();
    const auto fading = runBlock (fadingIn);
    EXPECT_FALSE (identical (fading, fadingIn));
    EXPECT_LT (meter(), -1.0f);

    runBlocks (2);
    const auto input = nextInput();
    EXPECT_TRUE (identical (runBlock (input), input));
    EXPECT_EQ (meter(), 0.0f);
}

TEST_P (CompressorStage, FullyBypassedLeavesAudioAloneEvenWhileListening)
{
    runBlocks (10);
    set (GetParam().bypassId, true);
    runBlocks (3);

    for (const bool listening : {false, true})
    {
        set (GetParam().listenId, listening);
        const auto input = nextInput();
        EXPECT_TRUE (identical (runBlock (input), input)) << "listening " << listening;
        EXPECT_EQ (meter(), 0.0f);
    }
}

// The bypass crossfade is a straight line over 20 ms between what the engaged stage gives and the input,
// one step per sample shared by both channels, in both directions and from any point of a fade.
TEST_P (CompressorStage, BypassCrossfadesLinearlyOverTwentyMillisecondsBetweenProcessedAndInput)
{
    // A twin that is never bypassed hears the same audio and shows the fully processed output.
    test::ProcessorFixture engaged;
    test::setRaw (*engaged.processor, GetParam().thresholdId, GetParam().thresholdValue);
    engaged.prepare (sampleRate, blockSize);

    constexpr int rampSteps = 960; // 0.02 s at 48 kHz
    float wet = 1.0f;

    // Each row switches the bypass for some blocks; the wet share moves by 1 / rampSteps a sample towards
    // the target until it gets there. Half a fade out, back in from there, a whole fade out, then dry.
    struct Phase
    {
        bool bypass;
        int blocks;
    };
    const Phase phases[] = {{false, 10}, {true, 1}, {false, 2}, {true, 2}, {true, 1}};

    for (const auto& phase : phases)
    {
        set (GetParam().bypassId, phase.bypass);
        const float target = phase.bypass ? 0.0f : 1.0f;
        const float step = (target - wet) / (float) rampSteps;
        int stepsLeft = rampSteps;

        for (int b = 0; b < phase.blocks; ++b)
        {
            const auto input = nextInput();
            const auto output = runBlock (input);
            auto processed = input;
            GetParam().process (*engaged.processor, processed);

            for (int i = 0; i < blockSize; ++i)
            {
                if (stepsLeft > 0)
                    wet = --stepsLeft == 0 ? target : wet + step;

                for (int c = 0; c < 2; ++c)
                {
                    const float in = input.getSample (c, i);
                    const float expected = in + (processed.getSample (c, i) - in) * wet;
                    ASSERT_NEAR (output.getSample (c, i), expected, 2.0e-6f)
                        << "bypass " << phase.bypass << " block " << b << " channel " << c << " sample " << i;
                }
            }
        }
    }

    // The last fade has ended: the input passes untouched.
    ASSERT_EQ (wet, 0.0f);
}

TEST_P (CompressorStage, EmptyBlockOnlyRepublishesTheMeter)
{
    // A twin with the same history shows that an empty block leaves no trace in the sound.
    test::ProcessorFixture twin;
    test::setRaw (*twin.processor, GetParam().thresholdId, GetParam().thresholdValue);
    twin.prepare (sampleRate, blockSize);

    for (int b = 0; b < 10; ++b)
    {
        const auto input = nextInput();
        runBlock (input);
        auto copy = input;
        GetParam().process (*twin.processor, copy);
    }

    const float reduction = meter();
    ASSERT_LT (reduction, -3.0f);
    (processor().*GetParam().meter).store (1.0f);

    juce::AudioBuffer<float> empty (2, 0);
    GetParam().process (processor(), empty);
    EXPECT_EQ (meter(), reduction);

    const auto input = nextInput();
    auto twinOutput = input;
    GetParam().process (*twin.processor, twinOutput);
    EXPECT_TRUE (identical (runBlock (input), twinOutput));
}

INSTANTIATE_TEST_SUITE_P (BothCompressors, CompressorStage, testing::ValuesIn (compressors),
                          [] (const testing::TestParamInfo<Compressor>& param)
                          { return std::string (param.param.name); });
