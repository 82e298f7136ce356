#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

class KestrelProcessor;

// The attack and release times of the 1 to 7 scales. Both run backwards: 1 is the slowest, 7 the fastest.
constexpr float fetAttackSeconds (float scale) noexcept
{
    return 0.0008f - (scale - 1.0f) * 0.00078f / 6.0f;
}

constexpr float fetReleaseSeconds (float scale) noexcept
{
    return 1.1f - (scale - 1.0f) * 1.05f / 6.0f;
}

void processFetStage (KestrelProcessor& processor, juce::AudioBuffer<float>& workBuffer);
