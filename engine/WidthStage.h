/*
 * Entry points of the two width stages, which rework a stereo buffer in place and keep their state
 * in the processor.
 */
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

class KestrelProcessor;

void processPreWidthStage (KestrelProcessor& processor, juce::AudioBuffer<float>& workBuffer);
void processPostWidthStage (KestrelProcessor& processor, juce::AudioBuffer<float>& workBuffer);
