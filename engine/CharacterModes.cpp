#include "engine/KestrelProcessor.h"

// Not built yet: passes the audio through unchanged.
void KestrelProcessor::prepareCharacterModes() {}
void KestrelProcessor::processCharacterModes (juce::AudioBuffer<float>&) {}
