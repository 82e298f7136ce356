#include "engine/KestrelProcessor.h"

// The factory of the standalone application and the VST3 plug-in; the LV2 binary has its own
// (lv2/Entry.cpp), which also hands the processor to its entry point.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KestrelProcessor();
}
