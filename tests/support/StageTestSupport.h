#pragma once

// Helpers for driving one stage function on its own, outside processBlock.

#include "tests/support/SignalKit.h"

namespace test
{
// Runs a stage over a whole buffer in blocks, as the pipeline would call it.
void runStage (StageFunction stage, KestrelProcessor& processor, juce::AudioBuffer<float>& signal,
               int blockSize);

// Gain in dB that a stage applied, averaged over a stretch where the input is not silent.
float appliedGainDb (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                     int channel, int start, int length);
} // namespace test
