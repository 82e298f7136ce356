#include "engine/KestrelProcessor.h"

void KestrelProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = parameters.copyState();

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void KestrelProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return;

    // A value that is not a finite number cannot be limited by its parameter's range, so such
    // entries are dropped and their parameters keep their current values.
    for (auto* child = xml->getFirstChildElement(); child != nullptr;)
    {
        auto* next = child->getNextElement();

        if (child->hasAttribute ("value") && ! std::isfinite (child->getDoubleAttribute ("value")))
            xml->removeChildElement (child, true);

        child = next;
    }

    parameters.replaceState (juce::ValueTree::fromXml (*xml));
}
