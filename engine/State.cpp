#include "engine/KestrelProcessor.h"

namespace
{
// The framework's XML reader can step past the end of text that is not valid UTF-8 (a damaged
// project). Such a block cannot be a saved state, so it is ignored like any other foreign data.
// The layout read here is the framework's binary XML wrapper: magic, text length, text.
bool holdsValidText (const void* data, int sizeInBytes)
{
    constexpr int headerBytes = 8;

    if (sizeInBytes <= headerBytes)
        return true; // the framework rejects it on its own

    const auto textLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    const auto* text = static_cast<const char*> (data) + headerBytes;

    return textLength <= 0 ||
           juce::CharPointer_UTF8::isValidString (text, std::min (sizeInBytes - headerBytes, textLength));
}
} // namespace

void KestrelProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = parameters.copyState();

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void KestrelProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0 || ! holdsValidText (data, sizeInBytes))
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
