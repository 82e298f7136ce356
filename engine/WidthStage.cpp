#include "engine/WidthStage.h"

#include "engine/KestrelProcessor.h"

// Not built yet: pass the audio through unchanged.
void processPreWidthStage (KestrelProcessor&, juce::AudioBuffer<float>&) {}
void processPostWidthStage (KestrelProcessor&, juce::AudioBuffer<float>&) {}
