#include "tests/support/SignalKit.h"

#include <ebur128.h>
#include <gtest/gtest.h>

namespace
{
// The true peak as BS.1770 defines it, measured by libebur128 rather than by anything of ours.
double truePeakDb (const juce::AudioBuffer<float>& signal, double rate)
{
    const int channels = signal.getNumChannels();
    auto* meter = ebur128_init ((unsigned) channels, (unsigned long) rate, EBUR128_MODE_TRUE_PEAK);
    std::vector<float> interleaved ((size_t) (channels * signal.getNumSamples()));
    for (int i = 0; i < signal.getNumSamples(); ++i)
        for (int c = 0; c < channels; ++c)
            interleaved[(size_t) (i * channels + c)] = signal.getSample (c, i);
    ebur128_add_frames_float (meter, interleaved.data(), (size_t) signal.getNumSamples());

    double peak = 0.0;
    for (int c = 0; c < channels; ++c)
        if (double p = 0.0; ebur128_true_peak (meter, (unsigned) c, &p) == EBUR128_SUCCESS)
            peak = std::max (peak, p);
    ebur128_destroy (&meter);
    return test::gainToDb (peak);
}

// Hot material whose peaks fall between the samples: noise, and bursts of a tone at a quarter of the rate
// sampled 45 degrees off its crests, whose true peak lies 3 dB above every sample of it.
juce::AudioBuffer<float> hotMaterial (int channels, int length, double rate)
{
    juce::AudioBuffer<float> signal (channels, length);
    juce::Random random (11);
    test::fillNoise (signal, 0.3f, random);

    const int burst = (int) (rate * 0.05);
    for (int start = length / 8; start + burst < length; start += length / 4)
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < burst; ++i)
                signal.getWritePointer (c)[start + i] +=
                    0.6f * (float) std::sin (test::pi / 2.0 * i + test::pi / 4.0);
    return signal;
}

void setForLimiting (KestrelProcessor& processor, float ceilingDb, float outputDb)
{
    for (const auto* bypass :
         {"SAT_BYPASS", "FET_BYPASS", "OPTO_BYPASS", "PRE_WIDTH_BYPASS", "POST_WIDTH_BYPASS"})
        test::setRaw (processor, bypass, 1.0f);
    const test::RawSetting settings[] = {{"VOL_MATCH", 0.0f},
                                         {"LIMIT_ON", 1.0f},
                                         {"LIMIT_TP", 1.0f},
                                         {"LIMIT_CEIL", ceilingDb},
                                         {"OUTPUT", outputDb}};
    test::setRaw (processor, settings);
}
} // namespace

// On every path and at every rate, no sample passes the ceiling and the true peak stays within 0.1 dB
// of it, with the signal driven up to 12 dB into it. The rates cover each of the meter's interpolations
// (four times below 96 kHz, two times below 192 kHz, none above).
TEST (TruePeakLimiter, HoldsTheCeilingOnTheSamplesAndBetweenThem)
{
    struct Case
    {
        double rate;
        int block;
        bool offline;
        float renderHq, live;
        float ceilingDb, outputDb;
        int channels;
    };
    const Case cases[] = {
        {44100.0, 512, false, 0, 0, -1.0f, 12.0f, 2},  {48000.0, 512, true, 1, 0, -1.0f, 12.0f, 2},
        {48000.0, 64, false, 0, 1, -1.0f, 6.0f, 2},    {96000.0, 4096, false, 0, 2, -6.0f, 12.0f, 2},
        {44100.0, 128, true, 0, 0, -0.1f, 3.0f, 1},    {48000.0, 1000, false, 1, 0, -3.0f, 0.0f, 2},
        {96000.0, 512, false, 0, 0, -1.0f, 12.0f, 2},  {88200.0, 512, false, 0, 0, -6.0f, 12.0f, 2},
        {192000.0, 512, false, 0, 0, -6.0f, 12.0f, 2},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message()
                      << c.rate << " Hz, block " << c.block << (c.offline ? ", offline" : "")
                      << ", Render HQ " << c.renderHq << ", live " << c.live << ", ceiling " << c.ceilingDb
                      << " dB, output " << c.outputDb << " dB");
        test::ProcessorFixture f;
        setForLimiting (*f.processor, c.ceilingDb, c.outputDb);
        test::setRaw (*f.processor, "OS_RENDER", c.renderHq);
        test::setRaw (*f.processor, "OS_LIVE", c.live);
        f.prepare (c.rate, c.block, c.channels, c.offline);

        auto signal = hotMaterial (c.channels, (int) c.rate * 2, c.rate);
        const double inputTruePeakDb = truePeakDb (signal, c.rate);
        f.processInBlocks (signal, c.block);

        const float ceiling = dsp::decibelsToGain (test::getRaw (*f.processor, "LIMIT_CEIL"));
        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_LE (test::peak (signal.getReadPointer (ch), signal.getNumSamples()), ceiling);
        EXPECT_GT (inputTruePeakDb + c.outputDb, c.ceilingDb + 3.0)
            << "the material does not reach the ceiling";
        EXPECT_LE (truePeakDb (signal, c.rate), c.ceilingDb + 0.1);
    }
}

// The true-peak mode delays by its look-ahead whenever it is chosen, limiter on or off, and the host is
// told: a signal under the ceiling comes out as the mode off gives it, that many samples later.
TEST (TruePeakLimiter, DelaysByTheReportedLatencyAndLeavesASignalUnderTheCeilingAlone)
{
    for (const bool limiterOn : {true, false})
        for (const double rate : {44100.0, 192000.0})
        {
            SCOPED_TRACE (testing::Message()
                          << "limiter " << (limiterOn ? "on" : "off") << ", " << rate << " Hz");
            const auto render = [&] (bool truePeak, int& latency)
            {
                test::ProcessorFixture f;
                const test::RawSetting settings[] = {{"DRIVE", 40.0f},
                                                     {"LIMIT_ON", limiterOn ? 1.0f : 0.0f},
                                                     {"LIMIT_TP", truePeak ? 1.0f : 0.0f},
                                                     {"LIMIT_CEIL", 0.0f}};
                test::setRaw (*f.processor, settings);
                f.prepare (rate, 256, 2);
                latency = f.processor->getLatencySamples();

                juce::AudioBuffer<float> signal (2, 8192);
                test::fillSine (signal, 0, 440.0, rate, 0.25f);
                test::fillSine (signal, 1, 660.0, rate, 0.25f);
                f.processInBlocks (signal, 256);
                return signal;
            };

            int plainLatency = 0, lookAhead = 0;
            const auto plain = render (false, plainLatency);
            const auto limited = render (true, lookAhead);
            ASSERT_EQ (plainLatency, 0);
            EXPECT_NEAR (lookAhead, rate * 0.0015, 25.0);

            for (int c = 0; c < 2; ++c)
                for (int i = lookAhead; i < plain.getNumSamples(); ++i)
                    ASSERT_EQ (limited.getSample (c, i), plain.getSample (c, i - lookAhead))
                        << "channel " << c << ", sample " << i;
        }
}
