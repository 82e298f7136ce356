#include "tests/support/StageTestSupport.h"

namespace test
{
void runStage (StageFunction stage, KestrelProcessor& processor, juce::AudioBuffer<float>& signal,
               int blockSize)
{
    forEachBlock (signal, blockSize, [&] (juce::AudioBuffer<float>& block) { stage (processor, block); });
}

void fillQuarterRateTone (juce::AudioBuffer<float>& buffer, float amplitude)
{
    constexpr float pattern[4] = {0.0f, 1.0f, 0.0f, -1.0f};

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, amplitude * pattern[i % 4]);
}

float appliedGainDb (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                     int channel, int start, int length)
{
    double sumIn = 0.0, sumOut = 0.0;

    for (int i = start; i < start + length; ++i)
    {
        sumIn += std::abs (input.getSample (channel, i));
        sumOut += std::abs (output.getSample (channel, i));
    }

    return gainToDb (sumOut / std::max (1.0e-12, sumIn));
}
} // namespace test
