#pragma once

// Helpers for driving one stage function on its own, outside processBlock.

#include "tests/support/TestSupport.h"

#include <cmath>

namespace test
{
// Runs a stage over a whole buffer in blocks, as the pipeline would call it.
void runStage (StageFunction stage, KestrelProcessor& processor, juce::AudioBuffer<float>& signal,
               int blockSize);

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

void fillQuarterRateTone (juce::AudioBuffer<float>& buffer, float amplitude);

// Gain in dB that a stage applied, measured on the samples where the input is not silent.
float appliedGainDb (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                     int channel, int start, int length);
} // namespace test
