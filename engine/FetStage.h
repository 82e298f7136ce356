#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

class KestrelProcessor;

void processFetStage (KestrelProcessor& processor, juce::AudioBuffer<float>& workBuffer);
