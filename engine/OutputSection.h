#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

class KestrelProcessor;

// Dry/wet blend, volume-match or output gain, ceiling clip; on the first numInputChannels channels.
void processOutputSection (KestrelProcessor& processor, juce::AudioBuffer<float>& workBuffer,
                           int numInputChannels);

// The limiter's sample clip at its ceiling on the first numChannels channels; nothing while it is off.
// The oversampled path runs it again after coming down to the host rate, whose filter can overshoot.
void clipToLimiterCeiling (KestrelProcessor& processor, juce::AudioBuffer<float>& buffer, int numChannels);
