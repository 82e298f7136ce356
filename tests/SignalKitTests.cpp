// The signal toolkit reads the figures that the tests assert and that tallowbright-measure publishes, so
// it is held to answers worked out by hand.

#include "tests/support/SignalKit.h"

#include <gtest/gtest.h>

namespace
{
constexpr double sampleRate = 48000.0;
} // namespace

TEST (SignalKit, FiguresOfAKnownSineAndNoise)
{
    // 4800 samples: whole cycles of both frequencies.
    juce::AudioBuffer<float> sine (1, 4800);
    test::fillSine (sine, 0, 1000.0, sampleRate, 0.5f);
    const auto* s = sine.getReadPointer (0);

    EXPECT_NEAR (test::amplitudeAt (s, 4800, 1000.0, sampleRate), 0.5, 1.0e-6);
    // At 48 samples a cycle, 4800 samples hold exactly 100 cycles of the 1 kHz sine. A length that
    // cut a cycle short would leak into the 2 kHz figure and break the tight tolerance.
    EXPECT_NEAR (test::amplitudeAt (s, 4800, 2000.0, sampleRate), 0.0, 1.0e-6);
    EXPECT_NEAR (test::rms (s, 4800), 0.5 / std::sqrt (2.0), 1.0e-6);
    EXPECT_NEAR (test::peak (s, 4800), 0.5f, 1.0e-6f);
    EXPECT_NEAR (test::gainToDb (0.5), -6.0206, 1.0e-4);
    // Silence reads as a finite -200 dB, the level of a gain of 1e-10, where a bare logarithm
    // would give minus infinity.
    EXPECT_EQ (test::gainToDb (0.0), -200.0);

    // Uniform noise within +-A has an RMS of A / sqrt (3); each channel gets its own.
    juce::Random random (7);
    juce::AudioBuffer<float> noise (2, 48000);
    test::fillNoise (noise, 0.8f, random);

    for (int c = 0; c < 2; ++c)
    {
        // The ideal figure is about 0.462; random samples only come near it, hence the wide
        // tolerance. The fixed seed repeats the same samples on each run.
        EXPECT_NEAR (test::rms (noise.getReadPointer (c), 48000), 0.8 / std::sqrt (3.0), 0.01) << c;
        EXPECT_LE (test::peak (noise.getReadPointer (c), 48000), 0.8f) << c;
    }

    EXPECT_NE (noise.getSample (0, 100), noise.getSample (1, 100));
}

// Rectified and high-passed as the compressors' detectors do it, the quarter-rate tone holds the detector
// at the level asked for.
TEST (SignalKit, QuarterRateToneHoldsTheDetectorAtItsLevel)
{
    struct Case
    {
        float detectorDb;
        double cutoffHz;
    };

    for (const auto c : {Case{-10.0f, 20.0}, Case{-30.0f, 500.0}, Case{0.0f, 150.0}})
    {
        SCOPED_TRACE (juce::String (c.detectorDb) + " dB at " + juce::String (c.cutoffHz) + " Hz");
        juce::AudioBuffer<float> tone (1, 48000);
        test::fillQuarterRateTone (tone, test::quarterRateAmplitude (c.detectorDb, c.cutoffHz, sampleRate));

        const double pole = test::detectorPole (c.cutoffHz, sampleRate);
        double previousInput = 0.0, detector = 0.0;

        for (int i = 0; i < tone.getNumSamples(); ++i)
        {
            const double rectified = std::abs (tone.getSample (0, i));
            // One-pole high-pass: the change in the rectified input plus R times the last output.
            // On 0, A, 0, A it settles to +-A / (1 + R). With R = 0.9 and A = 1.9, an output of -1
            // is followed by 1.9 - 0.9 = 1, then by -1.9 + 0.9 = -1.
            detector = rectified - previousInput + pole * detector;
            previousInput = rectified;
        }

        // The settled output swaps sign from sample to sample, so its magnitude is compared. One
        // second of tone lets the start-up transient die away first.
        EXPECT_NEAR (test::gainToDb (std::abs (detector)), c.detectorDb, 0.01);
    }
}

TEST (SignalKit, GainTraceHoldsThroughSilenceAndCountsSamplesToALevel)
{
    juce::AudioBuffer<float> input (1, 6), output (1, 6);
    const float in[] = {1.0f, 0.0f, -1.0f, 1.0f, 1.0f, 0.0f};
    // The 0.3 and 0.2 fall where the input is 0: no ratio exists there, so the trace repeats the
    // gain before. The -0.1 against +1 reads as -20 dB, since only magnitudes count.
    const float out[] = {1.0f, 0.3f, 0.5f, -0.1f, 0.01f, 0.2f};

    for (int i = 0; i < 6; ++i)
        input.setSample (0, i, in[i]), output.setSample (0, i, out[i]);

    const auto trace = test::gainTraceDb (input, output, 0);
    const float expected[] = {0.0f, 0.0f, -6.0206f, -20.0f, -40.0f, -40.0f};
    ASSERT_EQ (trace.size(), 6u);

    for (size_t i = 0; i < trace.size(); ++i)
        EXPECT_NEAR (trace[i], expected[i], 1.0e-3f) << i;

    EXPECT_EQ (test::gainTraceDb (input, output, 0, 4).size(), 2u);

    struct Case
    {
        size_t start;
        float levelDb;
        bool rising;
        int samples;
    };

    // The count includes the starting sample: from 0 down to -20 dB the level is met at index 3,
    // which makes 4, and a start already past its level gives 1. A level not reached by the end,
    // such as -30 dB rising from index 4, gives -1.
    for (const auto c : {Case{0, -20.0f, false, 4}, Case{2, -6.0f, false, 1}, Case{4, -30.0f, true, -1},
                         Case{3, -40.0f, false, 2}, Case{1, -40.0f, true, 1}})
        EXPECT_EQ (test::samplesUntil (trace, c.start, c.levelDb, c.rising), c.samples)
            << "from " << c.start << " to " << c.levelDb << " dB";
}

TEST (SignalKit, FixturePreparesTheLayoutRateAndPathAsked)
{
    test::ProcessorFixture f;
    f.prepare (44100.0, 64, 1, true);
    EXPECT_EQ (f.processor->getTotalNumInputChannels(), 1);
    EXPECT_EQ (f.processor->getTotalNumOutputChannels(), 1);
    EXPECT_EQ (f.processor->getSampleRate(), 44100.0);
    EXPECT_TRUE (f.processor->isNonRealtime());

    const test::RawSetting settings[] = {{ParamIDs::drive, 35.0f}, {ParamIDs::fetRatio, 4.0f}};
    test::setRaw (*f.processor, settings);
    EXPECT_FLOAT_EQ (test::getRaw (*f.processor, ParamIDs::drive), 35.0f);
    EXPECT_FLOAT_EQ (test::getRaw (*f.processor, ParamIDs::fetRatio), 4.0f);
    // An unknown ID has to fail loudly, or a misspelt one would leave a test running on default
    // values.
    EXPECT_THROW (test::setRaw (*f.processor, "NO_SUCH_ID", 1.0f), std::invalid_argument);

    // A buffer longer than a block runs through in views of the block size, every sample of it.
    juce::AudioBuffer<float> signal (1, 64 * 3 + 5);
    std::vector<int> lengths;
    test::forEachBlock (signal, 64,
                        [&lengths] (juce::AudioBuffer<float>& block)
                        { lengths.push_back (block.getNumSamples()); });
    EXPECT_EQ (lengths, (std::vector<int>{64, 64, 64, 5}));
}
