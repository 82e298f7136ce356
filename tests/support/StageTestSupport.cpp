/*
 * Drives one stage over a buffer block by block and measures the level change between two buffers
 * from their summed absolute samples.
 */
#include "tests/support/StageTestSupport.h"

namespace test
{
void runStage (StageFunction stage, KestrelProcessor& processor, juce::AudioBuffer<float>& signal,
               int blockSize)
{
    forEachBlock (signal, blockSize, [&] (juce::AudioBuffer<float>& block) { stage (processor, block); });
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

    // The floor avoids dividing by zero: silent input with silent output gives a ratio of 0, which
    // gainToDb turns into -240 dB.
    return (float) gainToDb (sumOut / std::max (1.0e-12, sumIn));
}
} // namespace test
