#include "engine/FetStage.h"

#include "engine/KestrelProcessor.h"

// Not built yet: passes the audio through unchanged.
void processFetStage (KestrelProcessor&, juce::AudioBuffer<float>&) {}
