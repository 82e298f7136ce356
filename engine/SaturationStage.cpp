#include "engine/SaturationStage.h"

#include "engine/KestrelProcessor.h"

// Not built yet: passes the audio through unchanged.
void processSaturationStage (KestrelProcessor&, juce::AudioBuffer<float>&) {}
