#pragma once

// Helpers for driving one stage function on its own, outside processBlock.

#include "TestSupport.h"

#include <cmath>

namespace test
{
// Runs a stage over a whole buffer in blocks, as the pipeline would call it.
inline void runStage (StageFunction stage, KestrelProcessor& processor, juce::AudioBuffer<float>& signal,
                      int blockSize)
{
    for (int start = 0; start < signal.getNumSamples(); start += blockSize)
    {
        const int length = std::min (blockSize, signal.getNumSamples() - start);
        juce::AudioBuffer<float> view (signal.getArrayOfWritePointers(), signal.getNumChannels(), start,
                                       length);
        stage (processor, view);
    }
}

// Pole of a detector high-pass at cutoffHz, as a sound engineer would derive it for a one-pole DC blocker.
inline float detectorPole (float cutoffHz, double sampleRate)
{
    return 1.0f - (float) (2.0 * pi * cutoffHz / sampleRate);
}

// A tone at a quarter of the sample rate (0, A, 0, -A, ...) rectifies to 0, A, 0, A, ..., which the
// detector's high-pass turns into +-A / (1 + R): a detector level that stays put sample after sample.
// Returns the amplitude that puts the filtered detector at detectorDb.
inline float quarterRateAmplitude (float detectorDb, float cutoffHz, double sampleRate)
{
    return std::pow (10.0f, detectorDb / 20.0f) * (1.0f + detectorPole (cutoffHz, sampleRate));
}

inline void fillQuarterRateTone (juce::AudioBuffer<float>& buffer, float amplitude)
{
    constexpr float pattern[4] = {0.0f, 1.0f, 0.0f, -1.0f};

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, amplitude * pattern[i % 4]);
}

// Gain in dB that a stage applied, measured on the samples where the input is not silent.
inline float appliedGainDb (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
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
