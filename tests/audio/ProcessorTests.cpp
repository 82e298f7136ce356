#include "tests/support/SignalKit.h"

#include <gtest/gtest.h>

using test::ProcessorFixture;

TEST (Processor, IdentityAndSmallOverrides)
{
    KestrelProcessor processor;
    EXPECT_EQ (processor.getName(), "Tallowbright");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (processor.hasEditor());
    // The programs are the factory presets; the first is the default state, by the name it always had.
    EXPECT_GE (processor.getNumPrograms(), 16);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
}

TEST (Processor, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    const Case cases[] = {
        {Set::stereo(), Set::stereo(), true},
        {Set::mono(), Set::mono(), true},
        {Set::stereo(), Set::mono(), false},
        {Set::mono(), Set::stereo(), false},
        {Set::create5point1(), Set::create5point1(), false},
        {Set::disabled(), Set::stereo(), false},
        {Set::quadraphonic(), Set::quadraphonic(), false},
    };

    KestrelProcessor processor;

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

// Render HQ's latency is reported whenever the switch is on, so that a host which turns offline for a
// bounce without preparing again has already compensated it; the real-time path lags by as much. Live
// oversampling runs in real time and in a bounce without Render HQ.
TEST (Processor, ReportsTheLatencyOfTheMostOversampledPathAndRunsEachBlockAtItsFactor)
{
    struct Case
    {
        bool renderHq, nonRealtime;
        float live; // "OS_LIVE": 0 off, 1 2x, 2 4x, 3 8x
        int factor; // the block runs at
        int reportedFactor;
    };
    const Case cases[] = {
        {false, false, 0, 1, 1}, {true, false, 0, 1, 4}, {false, true, 0, 1, 1},  {true, true, 0, 4, 4},
        {false, false, 1, 2, 2}, {false, true, 1, 2, 2}, {true, false, 1, 2, 4},  {true, true, 1, 4, 4},
        {false, false, 2, 4, 4}, {true, false, 2, 4, 4}, {false, false, 3, 8, 8}, {true, false, 3, 8, 8},
        {true, true, 3, 8, 8},
    };

    for (const auto& c : cases)
    {
        ProcessorFixture f;
        test::setRaw (*f.processor, "OS_RENDER", c.renderHq ? 1.0f : 0.0f);
        test::setRaw (*f.processor, "OS_LIVE", c.live);
        f.prepare (48000.0, 512, 2, c.nonRealtime);

        SCOPED_TRACE (juce::String ("hq ") + (c.renderHq ? "on" : "off") + ", live " + juce::String (c.live) +
                      (c.nonRealtime ? ", offline" : ", realtime"));
        EXPECT_EQ (f.processor->processingRate, 48000.0 * c.factor);

        const auto latencyOf = [&] (int factor) { return f.processor->pathLatency (factor); };
        EXPECT_GE (latencyOf (8), latencyOf (4));
        EXPECT_GT (latencyOf (4), latencyOf (2));
        EXPECT_GT (latencyOf (2), 0);
        EXPECT_EQ (f.processor->getLatencySamples(), latencyOf (c.reportedFactor));

        juce::AudioBuffer<float> block (2, 512);
        block.clear();
        f.process (block);
        EXPECT_EQ (f.processor->oversamplingFactor, c.factor);
        EXPECT_EQ (f.processor->oversampledThisBlock, c.factor > 1);

        // The switch alone moves the reported latency, with no prepareToPlay.
        test::setRaw (*f.processor, "OS_RENDER", c.renderHq ? 0.0f : 1.0f);
        EXPECT_EQ (
            f.processor->getLatencySamples(),
            latencyOf (c.renderHq ? (int) std::exp2 (c.live) : std::max (4, (int) std::exp2 (c.live))));
    }
}

namespace
{
juce::AudioBuffer<float> noise (int channels, int length, int seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> signal (channels, length);
    test::fillNoise (signal, 0.8f, random);
    return signal;
}

void expectSameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << "channel " << c << " sample " << i;
}
} // namespace

// One answer per input: after prepareToPlay, or after the host turns offline or back without preparing
// again, nothing of what ran before is heard. Every stage engaged and its filters used (sidechain and side
// high-passes up, one stage bypassed so that its crossfade must start closed), on both paths.
TEST (Processor, AfterPrepareOrAPathSwitchASignalGivesWhatAFreshProcessorGives)
{
    const std::pair<const char*, float> settings[] = {
        {"DRIVE", 60.0f},          {"FET_INPUT", 12.0f},       {"FET_RATIO", 4.0f},  {"FET_SC_HPF", 150.0f},
        {"OPTO_PEAK", 60.0f},      {"SC_HPF", 120.0f},         {"WIDTH", 50.0f},     {"FINAL_WIDTH", -30.0f},
        {"PRE_WIDTH_HPF", 200.0f}, {"POST_WIDTH_HPF", 300.0f}, {"ZEL_GLUE", 100.0f}, {"ZEL_SMEAR", 100.0f},
        {"ZEL_PUSH", 100.0f},      {"VOL_MATCH", 1.0f},        {"LIMIT_ON", 1.0f},   {"OS_RENDER", 1.0f},
        {"SAT_BYPASS", 1.0f},      {"ROUTING_STATE", 63.0f}};

    const auto makeProcessor = [&] (ProcessorFixture& f)
    {
        for (const auto& [id, value] : settings)
            test::setRaw (*f.processor, id, value);
    };

    struct Case
    {
        double rate;
        int block;
        bool offline;
        bool switchWithoutPrepare; // the earlier run was on the other path and no prepareToPlay follows
    };
    const Case cases[] = {{44100.0, 64, false, false},   {48000.0, 512, true, false},
                          {96000.0, 1000, false, false}, {48000.0, 17, true, false},
                          {48000.0, 256, true, true},    {44100.0, 128, false, true}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, block " + juce::String (c.block) +
                      (c.offline ? ", offline" : ", realtime") +
                      (c.switchWithoutPrepare ? ", switched" : ""));

        ProcessorFixture used, fresh;
        makeProcessor (used);
        makeProcessor (fresh);

        // Noise through the used processor, at another rate and block size unless the path switches alone.
        auto earlier = noise (2, 9000, 3);
        if (c.switchWithoutPrepare)
        {
            used.prepare (c.rate, c.block, 2, !c.offline);
            used.processInBlocks (earlier, c.block);
            used.processor->setNonRealtime (c.offline);
        }
        else
        {
            used.prepare (c.rate == 44100.0 ? 48000.0 : 44100.0, 300, 2, !c.offline);
            used.processInBlocks (earlier, 300);
            used.prepare (c.rate, c.block, 2, c.offline);
        }

        fresh.prepare (c.rate, c.block, 2, c.offline);

        auto a = noise (2, 6000, 11);
        auto b = a;
        used.processInBlocks (a, c.block);
        fresh.processInBlocks (b, c.block);
        EXPECT_EQ (used.processor->oversampledThisBlock, c.offline);
        expectSameSamples (a, b);
    }
}

TEST (Processor, EveryStageBypassedWithoutVolumeMatchPassesTheInputFromTheFirstSample)
{
    ProcessorFixture f;
    for (const auto* id :
         {"SAT_BYPASS", "FET_BYPASS", "OPTO_BYPASS", "PRE_WIDTH_BYPASS", "POST_WIDTH_BYPASS"})
        test::setRaw (*f.processor, id, 1.0f);
    test::setRaw (*f.processor, "VOL_MATCH", 0.0f);
    test::setRaw (*f.processor, "DRIVE", 80.0f);
    test::setRaw (*f.processor, "FET_INPUT", 20.0f);
    f.prepare (48000.0, 256);

    const auto input = noise (2, 4096, 5);
    auto output = input;
    f.processInBlocks (output, 256);
    expectSameSamples (output, input);
}

// In real time with Render HQ on, the output is the real-time path's, later by the latency reported.
TEST (Processor, RealtimePathWithRenderHqOnLagsByTheReportedLatency)
{
    for (const int block : {3, 64})
    {
        SCOPED_TRACE ("block " + std::to_string (block));
        ProcessorFixture plain, delayed;
        test::setRaw (*delayed.processor, "OS_RENDER", 1.0f);

        for (auto* f : {&plain, &delayed})
        {
            test::setRaw (*f->processor, "DRIVE", 50.0f);
            f->prepare (48000.0, block);
        }

        const int latency = delayed.processor->getLatencySamples();
        ASSERT_GT (latency, 0);

        auto a = noise (2, 2000, 9);
        auto b = a;
        plain.processInBlocks (a, block);
        delayed.processInBlocks (b, block);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                ASSERT_EQ (b.getSample (c, i), i < latency ? 0.0f : a.getSample (c, i - latency))
                    << "channel " << c << " sample " << i;
    }
}

// A host block longer than prepared must run in pieces and give the same result as if the
// host had sent the pieces itself, on both paths, mono and stereo.
TEST (Processor, BlocksLongerThanPreparedMatchProcessingInPreparedPieces)
{
    for (const bool offlineHq : {false, true})
        for (const int channels : {1, 2})
        {
            SCOPED_TRACE ((offlineHq ? "hq offline, channels " : "realtime, channels ") +
                          std::to_string (channels));

            auto makeSignal = [channels]
            {
                juce::AudioBuffer<float> signal (channels, 1000);
                for (int c = 0; c < channels; ++c)
                    test::fillSine (signal, c, 440.0 * (c + 1), 48000.0, 0.5f);
                return signal;
            };

            ProcessorFixture whole, pieces;

            for (auto* f : {&whole, &pieces})
            {
                test::setRaw (*f->processor, "OS_RENDER", offlineHq ? 1.0f : 0.0f);
                test::setRaw (*f->processor, "DRIVE", 40.0f);
                f->prepare (48000.0, 64, channels, offlineHq);
            }

            auto a = makeSignal();
            auto b = makeSignal();
            whole.process (a);
            pieces.processInBlocks (b, 64);

            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < a.getNumSamples(); ++i)
                    ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << "channel " << c << " sample " << i;
        }
}

TEST (Processor, OutputOnlyChannelsComeOutSilent)
{
    ProcessorFixture f;
    f.prepare (48000.0, 256);

    juce::AudioBuffer<float> buffer (3, 256);
    for (int c = 0; c < 3; ++c)
        test::fillSine (buffer, c, 1000.0, 48000.0, 0.5f);

    f.process (buffer);
    EXPECT_EQ (test::peak (buffer.getReadPointer (2), 256), 0.0f);
    EXPECT_GT (test::peak (buffer.getReadPointer (0), 256), 0.0f);
}

TEST (Processor, UnpreparedProcessorLeavesAudioAloneInsteadOfTouchingUnsizedBuffers)
{
    KestrelProcessor processor;
    juce::AudioBuffer<float> buffer (2, 128);
    test::fillSine (buffer, 0, 1000.0, 48000.0, 0.5f);
    test::fillSine (buffer, 1, 1000.0, 48000.0, 0.5f);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    EXPECT_NEAR (test::peak (buffer.getReadPointer (0), 128), 0.5f, 0.01f);
}

TEST (Processor, InputGainScalesTheSignalBeforeTheChain)
{
    ProcessorFixture f;
    // Keep the chain out of the way: mix fully dry, volume match off.
    test::setRaw (*f.processor, "MIX", 0.0f);
    test::setRaw (*f.processor, "VOL_MATCH", 0.0f);
    test::setRaw (*f.processor, "INPUT", -6.0f);
    f.prepare (48000.0, 4800);

    juce::AudioBuffer<float> buffer (2, 4800);
    for (int c = 0; c < 2; ++c)
        test::fillSine (buffer, c, 1000.0, 48000.0, 0.5f);
    const double before = test::rms (buffer.getReadPointer (0), 4800);

    f.process (buffer);
    EXPECT_NEAR (test::gainToDb (test::rms (buffer.getReadPointer (0), 4800) / before), -6.0f, 0.05f);
}
