// processBlock must never touch the heap: a host's audio thread cannot wait for the allocator.
// Every heap call made while a block runs is counted; parameters change between blocks, outside
// the counted region, the way a host's automation would set them.

#include "AllocationCounter.h"
#include "tests/support/SignalKit.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
struct Layout
{
    bool oversampled;
    int channels;
};

class ProcessBlockAllocation : public ::testing::TestWithParam<Layout>
{
};

// Sets every parameter except the routing code and the render switch to a random value.
void randomiseParameters (KestrelProcessor& processor, juce::Random& random)
{
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (ranged == nullptr || ranged->getParameterID() == ParamIDs::routingState ||
            ranged->getParameterID() == ParamIDs::osRender)
            continue;

        ranged->setValueNotifyingHost (random.nextFloat());
    }
}

// Every routing code, with random settings between blocks, including blocks shorter and longer than
// the prepared size (the latter run in pieces).
TEST_P (ProcessBlockAllocation, NoHeapCallInAnyBlockOfAnyStageOrder)
{
    const auto layout = GetParam();
    constexpr int preparedBlock = 256;
    constexpr int blockSizes[]{preparedBlock, 1, 17, preparedBlock * 3 + 5};

    juce::Random random (1234);
    juce::AudioBuffer<float> buffer (layout.channels, preparedBlock * 4);
    long blocks = 0;

    for (int code = 0; code < routingCodeCount; ++code)
    {
        test::ProcessorFixture f;
        test::setRaw (*f.processor, ParamIDs::routingState, (float) code);
        test::setRaw (*f.processor, ParamIDs::osRender, layout.oversampled ? 1.0f : 0.0f);
        f.prepare (48000.0, preparedBlock, layout.channels, layout.oversampled);
        ASSERT_EQ (f.processor->getTotalNumInputChannels(), layout.channels);

        for (int round = 0; round < 3; ++round)
        {
            for (const int length : blockSizes)
            {
                juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), layout.channels, 0, length);
                test::fillNoise (block, 0.8f, random);

                realtime::AllocationCounts counts;
                {
                    realtime::ScopedAllocationCounter counter;
                    f.process (block);
                    counts = counter.counts();
                }

                ASSERT_EQ (counts.allocations, 0) << "routing code " << code << ", block of " << length;
                ASSERT_EQ (counts.frees, 0) << "routing code " << code << ", block of " << length;
                ++blocks;

                randomiseParameters (*f.processor, random);
            }
        }
    }

    // Each layout's figure for the closing note.
    RecordProperty ("blocks", (int) blocks);
}

// The counter itself must see what processBlock would do wrong, or a pass above proves nothing.
// The volatile pointer keeps the compiler from removing the pairs.
TEST (AllocationCounter, SeesOperatorNewAndMalloc)
{
    void* volatile pointer = nullptr;
    realtime::AllocationCounts counts;
    {
        realtime::ScopedAllocationCounter counter;
        pointer = ::operator new (16);
        ::operator delete (pointer);
        pointer = std::malloc (16);
        std::free (pointer);
        counts = counter.counts();
    }

    EXPECT_EQ (counts.allocations, 2);
    EXPECT_EQ (counts.frees, 2);
}

std::string layoutName (const ::testing::TestParamInfo<Layout>& info)
{
    return std::string (info.param.oversampled ? "Oversampled" : "HostRate") +
           (info.param.channels == 1 ? "Mono" : "Stereo");
}

INSTANTIATE_TEST_SUITE_P (BothPathsMonoAndStereo, ProcessBlockAllocation,
                          ::testing::Values (Layout{false, 2}, Layout{false, 1}, Layout{true, 2},
                                             Layout{true, 1}),
                          layoutName);
} // namespace
