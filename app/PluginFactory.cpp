#include "engine/KestrelProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new KestrelProcessor(); }
