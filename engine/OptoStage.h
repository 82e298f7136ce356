/*
 * Lets callers run the opto stage without pulling in KestrelProcessor's definition.
 */
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

class KestrelProcessor;

void processOptoStage (KestrelProcessor& processor, juce::AudioBuffer<float>& workBuffer);
