#include "engine/Oversampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// Equal bit for bit, or both not a number.
bool same (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0 || (std::isnan (a) && std::isnan (b));
}

// The first sample of the two blocks' channels that differ, or -1.
int firstDifference (const juce::dsp::AudioBlock<float>& a, const juce::dsp::AudioBlock<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return 0;

    for (size_t c = 0; c < a.getNumChannels(); ++c)
        for (size_t i = 0; i < a.getNumSamples(); ++i)
            if (!same (a.getSample ((int) c, (int) i), b.getSample ((int) c, (int) i)))
                return (int) i;

    return -1;
}
} // namespace

// Render HQ's oversampler is the framework's four-times half-band IIR oversampler at maximum quality, bit
// for bit: the same samples up, the same back down after the chain has worked on them in place, the same
// latency; in stereo and mono, at any block size, after a reset, through a non-finite sample (which the
// framework's filters snap out of their states) and through silence long enough for the states to snap.
TEST (Oversampler, IsTheFrameworksFourTimesHalfBandOversamplerBitForBit)
{
    juce::dsp::Oversampling<float> reference{2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                             true, false};
    dsp::HalfBandOversampler ours;
    EXPECT_EQ (ours.getLatencyInSamples(), reference.getLatencyInSamples());
    EXPECT_EQ (ours.getOversamplingFactor(), reference.getOversamplingFactor());

    constexpr int maximumBlock = 512;
    reference.initProcessing (maximumBlock);
    ours.initProcessing (maximumBlock);

    struct Case
    {
        int channels, length;
        float level; // 0: silence
        bool resetFirst, notANumber;
    };
    const Case cases[] = {
        {2, 512, 1.0f, false, false}, {2, 17, 0.5f, false, false},  {1, 64, 1.0f, false, false},
        {2, 1, 0.8f, false, false},   {1, 33, 0.3f, false, false},  {2, 300, 1.0f, true, false},
        {2, 128, 1.0f, false, true},  {2, 256, 0.9f, false, false}, {2, 512, 0.0f, false, false},
        {2, 512, 0.0f, false, false}, {2, 512, 0.0f, false, false}, {1, 512, 0.0f, false, false},
        {2, 64, 1e-6f, false, false}, {2, 100, 1.0f, false, false}, {1, 7, 1.0f, false, false},
    };

    juce::Random random (11);
    int index = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (index++);

        if (c.resetFirst)
        {
            reference.reset();
            ours.reset();
        }

        juce::AudioBuffer<float> input (c.channels, c.length);
        for (int channel = 0; channel < c.channels; ++channel)
            for (int i = 0; i < c.length; ++i)
                input.setSample (channel, i, c.level * (2.0f * random.nextFloat() - 1.0f));
        if (c.notANumber)
            input.setSample (0, c.length / 2, std::numeric_limits<float>::quiet_NaN());

        juce::AudioBuffer<float> theirs (input), mine (input);
        juce::dsp::AudioBlock<float> theirBlock (theirs), myBlock (mine);

        auto theirUp = reference.processSamplesUp (theirBlock);
        auto myUp = ours.processSamplesUp (myBlock);
        ASSERT_EQ (firstDifference (theirUp, myUp), -1) << "up-sampled";

        // The chain's work in place, alike on both.
        for (auto* block : {&theirUp, &myUp})
            for (size_t channel = 0; channel < block->getNumChannels(); ++channel)
                for (size_t i = 0; i < block->getNumSamples(); ++i)
                    block->setSample ((int) channel, (int) i,
                                      std::tanh (1.5f * block->getSample ((int) channel, (int) i)));

        reference.processSamplesDown (theirBlock);
        ours.processSamplesDown (myBlock);
        ASSERT_EQ (firstDifference (theirBlock, myBlock), -1) << "down-sampled";
    }
}
