#include "engine/OptoStage.h"

#include "engine/KestrelProcessor.h"

// Not built yet: passes the audio through unchanged.
void processOptoStage (KestrelProcessor&, juce::AudioBuffer<float>&) {}
