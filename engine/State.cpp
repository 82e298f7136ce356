#include "engine/KestrelProcessor.h"
#include "engine/Presets.h"
#include "engine/StateText.h"

#include <cmath>

namespace
{
const juce::Identifier editorScaleAttribute{"editorScale"};
// The preset the settings came from, the A/B slot shown and the other slot's settings. Like the editor's
// size, kept beside the parameters where a version without them ignores them.
const juce::Identifier presetAttribute{presetAttributeName};
const juce::Identifier compareSlotAttribute{"compareSlot"};
const juce::String otherCompareSlotTag{"OtherCompareSlot"};
} // namespace

float KestrelProcessor::limitEditorScale (float scale) noexcept
{
    return std::isfinite (scale) && scale > 0.0f ? juce::jlimit (minEditorScale, maxEditorScale, scale)
                                                 : 1.0f;
}

void KestrelProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();

    if (const auto scale = editorScale.load(); !juce::approximatelyEqual (scale, 1.0f))
        state.setProperty (editorScaleAttribute, scale, nullptr);

    {
        const juce::ScopedLock lock (presetLock);
        if (presetName.isNotEmpty())
            state.setProperty (presetAttribute, presetName, nullptr);
        if (compareSlotB)
            state.setProperty (compareSlotAttribute, "B", nullptr);
    }

    if (const auto xml = state.createXml())
    {
        const juce::ScopedLock lock (presetLock);
        if (otherCompareSlot != nullptr)
            xml->createNewChildElement (otherCompareSlotTag)
                ->addChildElement (new juce::XmlElement (*otherCompareSlot));
        copyXmlToBinary (*xml, destData);
    }
}

void KestrelProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = readStateXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || !hasStateRootTag (*xml, parameters.state.getType()))
        return;

    // The other A/B slot is a document of its own, not part of the parameter tree.
    std::unique_ptr<juce::XmlElement> otherSlot;
    if (auto* kept = xml->getChildByName (otherCompareSlotTag))
    {
        if (auto* slot = kept->getChildByName (parameters.state.getType().toString()))
            otherSlot = std::make_unique<juce::XmlElement> (*slot);
        xml->removeChildElement (kept, true);
    }

    auto state = juce::ValueTree::fromXml (*xml);
    const auto name = state.getProperty (presetAttribute).toString();
    const bool slotB = state.getProperty (compareSlotAttribute).toString() == "B";
    state.removeProperty (presetAttribute, nullptr);
    state.removeProperty (compareSlotAttribute, nullptr);

    // Numbers are read here, not by the framework: its reader overflows an int on a long run of digits.
    editorScale.store (limitEditorScale (
        (float) readStateNumber (state.getProperty (editorScaleAttribute, "1").toString())));
    state.removeProperty (editorScaleAttribute, nullptr);

    // The document's text may read as NaN or infinity, which no parameter range can limit; such
    // entries take the parameter's current value instead of poisoning the audio path.
    for (auto child : state)
    {
        const auto value = child.getProperty ("value");

        if (value.isVoid())
            continue;

        if (const auto number = readStateNumber (value.toString()); std::isfinite ((float) number))
            child.setProperty ("value", number, nullptr);
        else if (auto* parameter = parameters.getParameter (child.getProperty ("id").toString()))
            child.setProperty ("value", parameter->convertFrom0to1 (parameter->getValue()), nullptr);
    }

    // A state saved before a parameter was added sets it to its default, the sound the state had then,
    // rather than leaving it as this instance had it.
    for (size_t row = firstReleaseParameterCount; row < parameterTable.size(); ++row)
        if (const auto& spec = parameterTable[row]; !state.getChildWithProperty ("id", spec.id).isValid())
            state.appendChild (juce::ValueTree ("PARAM", {{"id", spec.id}, {"value", spec.defaultValue}}),
                               nullptr);

    {
        // A restored state is a new document: what was done to the old one is not undone in it.
        const EditHistory::NotTheUsers notRecorded (editHistory);
        parameters.replaceState (state);
        snapParametersToSteps();
    }
    editHistory.clear();

    // The host's program follows the factory preset the state names, so a host reads back what is loaded.
    const auto& factoryNames = factoryPresetNames();
    if (const auto found = std::find (factoryNames.begin(), factoryNames.end(), name);
        found != factoryNames.end())
        currentProgram = (int) std::distance (factoryNames.begin(), found);

    setPresetReference (name, referenceValuesFor (name));
    const juce::ScopedLock lock (presetLock);
    otherCompareSlot = std::move (otherSlot);
    compareSlotB = slotB;
}
