#include "tests/support/SignalKit.h"

#include <gtest/gtest.h>

namespace
{
constexpr double hostRate = 48000.0;
constexpr int blockSize = 512;
constexpr int length = 48000;

// Every section of the audio path set away from neutral, at levels where it stays nearly linear.
void setFullChain (KestrelProcessor& processor)
{
    const std::pair<const char*, float> settings[] = {
        {"WIDTH", -50.0f},   {"PRE_WIDTH_HPF", 150.0f}, {"FINAL_WIDTH", 40.0f}, {"POST_WIDTH_HPF", 60.0f},
        {"ZEL_GLUE", 40.0f}, {"ZEL_SMEAR", 30.0f},      {"ZEL_PUSH", 25.0f},    {"MIX", 80.0f},
        {"LIMIT_ON", 1.0f},  {"LIMIT_CEIL", -3.0f},     {"INPUT", -2.0f},       {"ROUTING_STATE", 87.0f},
    };

    for (const auto& [id, value] : settings)
        test::setRaw (processor, id, value);
}

juce::AudioBuffer<float> render (int channels, bool highQuality, int& latency)
{
    test::ProcessorFixture f;
    setFullChain (*f.processor);
    test::setRaw (*f.processor, "OS_RENDER", highQuality ? 1.0f : 0.0f);
    f.prepare (hostRate, blockSize, channels, highQuality);
    latency = f.processor->getLatencySamples();

    juce::AudioBuffer<float> signal (channels, length);
    test::fillSine (signal, 0, 220.0, hostRate, 0.03f);
    if (channels > 1)
        test::fillSine (signal, 1, 330.0, hostRate, 0.02f);

    f.processInBlocks (signal, blockSize);
    return signal;
}
} // namespace

// An offline "Render HQ" pass runs the whole path at four times the rate; for a quiet signal it must
// sound like the real-time pass once its reported latency is taken off.
TEST (OversampledPath, QuietSignalThroughTheFullChainMatchesTheHostRatePath)
{
    for (const int channels : {1, 2})
    {
        SCOPED_TRACE (testing::Message() << channels << " channel(s)");
        int realtimeLatency = 0, hqLatency = 0;
        const auto realtime = render (channels, false, realtimeLatency);
        const auto hq = render (channels, true, hqLatency);
        ASSERT_EQ (realtimeLatency, 0);
        ASSERT_GT (hqLatency, 0);

        const int start = length / 2;
        const int count = length - start - hqLatency;

        for (int c = 0; c < channels; ++c)
        {
            const float* reference = realtime.getReadPointer (c) + start;
            const float* aligned = hq.getReadPointer (c) + start + hqLatency;

            double errorSum = 0.0;
            for (int i = 0; i < count; ++i)
                errorSum += juce::square ((double) aligned[i] - reference[i]);

            const double referenceRms = test::rms (reference, count);
            ASSERT_GT (referenceRms, 0.005);
            const double errorDb = test::gainToDb (std::sqrt (errorSum / count) / referenceRms);
            const double levelDifferenceDb = test::gainToDb (test::rms (aligned, count) / referenceRms);

            EXPECT_LT (errorDb, -30.0) << "channel " << c;
            EXPECT_NEAR (levelDifferenceDb, 0.0, 0.1) << "channel " << c;
        }
    }
}

// With the limiter on, no output sample passes the ceiling on either path: on the oversampled one the
// clip acts at four times the rate and the down-sampling filter rings past it, so it is held again at the
// host rate.
TEST (OversampledPath, NoSamplePassesTheLimiterCeilingOnEitherPath)
{
    const float ceilingDb = -1.7f;

    for (const bool highQuality : {false, true})
        for (const float outputDb : {0.0f, 4.0f, 8.0f})
        {
            SCOPED_TRACE (testing::Message()
                          << (highQuality ? "Render HQ" : "real time") << ", OUTPUT " << outputDb << " dB");
            test::ProcessorFixture f;
            for (const auto* bypass :
                 {"SAT_BYPASS", "FET_BYPASS", "OPTO_BYPASS", "PRE_WIDTH_BYPASS", "POST_WIDTH_BYPASS"})
                test::setRaw (*f.processor, bypass, 1.0f);
            const std::pair<const char*, float> settings[] = {{"VOL_MATCH", 0.0f},
                                                              {"LIMIT_ON", 1.0f},
                                                              {"LIMIT_CEIL", ceilingDb},
                                                              {"OUTPUT", outputDb},
                                                              {"OS_RENDER", highQuality ? 1.0f : 0.0f}};
            for (const auto& [id, value] : settings)
                test::setRaw (*f.processor, id, value);
            f.prepare (hostRate, blockSize, 2, highQuality);
            // As the processor converts the value it holds.
            const float ceiling = dsp::decibelsToGain (test::getRaw (*f.processor, "LIMIT_CEIL"));

            juce::AudioBuffer<float> signal (2, length);
            juce::Random random (7);
            test::fillNoise (signal, 0.9f, random);
            f.processInBlocks (signal, blockSize);

            for (int c = 0; c < 2; ++c)
                EXPECT_LE (test::peak (signal.getReadPointer (c), length), ceiling) << "channel " << c;
        }
}

// With live oversampling at four times (or eight, which Render HQ then bounces at too), the real-time
// path is the Render HQ bounce: the same samples at the same latency, so what is monitored is what is
// bounced.
TEST (OversampledPath, LiveOversamplingInRealTimeIsTheRenderHqBounceBitForBit)
{
    for (const float liveChoice : {2.0f, 3.0f})
        for (const int channels : {1, 2})
        {
            SCOPED_TRACE (testing::Message() << channels << " channel(s), live choice " << liveChoice);
            const auto render = [&] (bool offline, int& latency)
            {
                test::ProcessorFixture f;
                setFullChain (*f.processor);
                const test::RawSetting settings[] = {{"DRIVE", 80.0f},     {"FET_INPUT", 12.0f},
                                                     {"OPTO_PEAK", 60.0f}, {"OS_LIVE", liveChoice},
                                                     {"OS_RENDER", 1.0f},  {"LIMIT_TP", 1.0f}};
                test::setRaw (*f.processor, settings);
                f.prepare (hostRate, blockSize, channels, offline);
                latency = f.processor->getLatencySamples();

                juce::AudioBuffer<float> signal (channels, length / 4);
                juce::Random random (3);
                test::fillNoise (signal, 0.5f, random);
                f.processInBlocks (signal, blockSize);
                return signal;
            };

            int liveLatency = 0, bounceLatency = 0;
            const auto live = render (false, liveLatency);
            const auto bounce = render (true, bounceLatency);
            EXPECT_EQ (liveLatency, bounceLatency);

            for (int c = 0; c < channels; ++c)
                EXPECT_TRUE (std::equal (live.getReadPointer (c),
                                         live.getReadPointer (c) + live.getNumSamples(),
                                         bounce.getReadPointer (c)))
                    << "channel " << c;
        }
}
