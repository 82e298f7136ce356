#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

class KestrelProcessor;

// Dry/wet blend, volume-match or output gain, ceiling clip; on the first numInputChannels channels.
void processOutputSection (KestrelProcessor& processor, juce::AudioBuffer<float>& workBuffer,
                           int numInputChannels);
