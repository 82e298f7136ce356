#include "tests/support/TestSupport.h"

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
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    // Hosts and the VST3 conformance suite require the single program to have a name.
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

TEST (Processor, ReportsOversamplerLatencyOnlyForOfflineHighQualityRenders)
{
    struct Case
    {
        bool renderHq, nonRealtime;
        bool oversampled;
    };
    const Case cases[] = {
        {false, false, false}, {true, false, false}, {false, true, false}, {true, true, true}};

    for (const auto& c : cases)
    {
        ProcessorFixture f;
        test::setRaw (*f.processor, "OS_RENDER", c.renderHq ? 1.0f : 0.0f);
        f.prepare (48000.0, 512, 2, c.nonRealtime);

        SCOPED_TRACE (juce::String ("hq ") + (c.renderHq ? "on" : "off") +
                      (c.nonRealtime ? " offline" : " realtime"));
        EXPECT_EQ (f.processor->processingRate, c.oversampled ? 192000.0 : 48000.0);

        if (c.oversampled)
        {
            const auto expected = (int) f.processor->oversampler.getLatencyInSamples();
            EXPECT_GT (expected, 0);
            EXPECT_EQ (f.processor->getLatencySamples(), expected);
        }
        else
        {
            EXPECT_EQ (f.processor->getLatencySamples(), 0);
        }

        juce::AudioBuffer<float> block (2, 512);
        block.clear();
        f.process (block);
        EXPECT_EQ (f.processor->oversampledThisBlock, c.oversampled);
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
