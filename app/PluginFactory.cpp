#include "app/PluginFactory.h"

#include "engine/KestrelProcessor.h"

#include <utility>

namespace
{
thread_local KestrelProcessor* processorJustCreated = nullptr;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = new KestrelProcessor();
    processorJustCreated = processor;
    return processor;
}

KestrelProcessor* takeProcessorJustCreated()
{
    return std::exchange (processorJustCreated, nullptr);
}
