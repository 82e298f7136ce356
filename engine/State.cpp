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

    auto state = juce::ValueTree::fromXml (*xml);

    // The document's text may read as NaN or infinity, which no parameter range can limit; such
    // entries take the parameter's current value instead of poisoning the audio path.
    for (auto child : state)
    {
        const auto value = child.getProperty ("value");

        if (value.isVoid() || std::isfinite ((float) value))
            continue;

        if (auto* parameter = parameters.getParameter (child.getProperty ("id").toString()))
            child.setProperty ("value", parameter->convertFrom0to1 (parameter->getValue()), nullptr);
    }

    parameters.replaceState (state);
}
