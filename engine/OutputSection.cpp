#include "engine/OutputSection.h"

#include "engine/KestrelProcessor.h"

// Not built yet: passes the audio through unchanged.
void processOutputSection (KestrelProcessor&, juce::AudioBuffer<float>&, int) {}
