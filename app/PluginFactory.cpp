#include "engine/KestrelProcessor.h"

// The factory of the standalone application and the VST3 plug-in; the LV2 binary makes its own
// (lv2/Plugin.cpp). Both feed the displays only while an editor is open.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = new KestrelProcessor();
    processor->feedDisplayOnlyToEditors();
    return processor;
}
