// The processor's presets, programs and A/B compare.
#include "engine/KestrelProcessor.h"
#include "engine/Presets.h"
#include "engine/StateText.h"

#include <algorithm>
#include <cmath>

namespace
{
const juce::Identifier presetAttribute{presetAttributeName};

// A state document's raw value for a parameter: its PARAM entry if it holds a finite number, else the
// parameter's default, so that a preset is always a full state.
float presetValue (const juce::XmlElement& state, const ParameterSpec& spec)
{
    for (auto* entry : state.getChildWithTagNameIterator ("PARAM"))
        if (entry->getStringAttribute ("id") == spec.id)
            if (const auto number = readStateNumber (entry->getStringAttribute ("value"));
                std::isfinite ((float) number))
                return (float) number;

    return spec.defaultValue;
}
} // namespace

KestrelProcessor::ParameterValues KestrelProcessor::currentParameterValues() const
{
    ParameterValues values{};
    for (size_t i = 0; i < parameterTable.size(); ++i)
        values[i] = (raw.*(parameterTable[i].raw)).get();
    return values;
}

void KestrelProcessor::applyParameters (const juce::XmlElement& state)
{
    // A host's program change lands here too; the editor records its own loads as one step.
    const EditHistory::NotTheUsers notRecorded (editHistory);
    std::array<juce::RangedAudioParameter*, parameterCount> targets{};
    for (size_t i = 0; i < parameterTable.size(); ++i)
        targets[i] = parameters.getParameter (parameterTable[i].id);

    for (auto* parameter : targets)
        parameter->beginChangeGesture();

    for (size_t i = 0; i < parameterTable.size(); ++i)
        targets[i]->setValueNotifyingHost (
            targets[i]->convertTo0to1 (presetValue (state, parameterTable[i])));

    for (auto* parameter : targets)
        parameter->endChangeGesture();
}

// JUCE 7.0.5's restore leaves a parameter alone when its raw value is already the stored one, so a
// switch or choice that a host had set between its steps stays there: the host would read back a value
// the processor does not use. Each is put on its step, and the host told.
// (JuceWorkaround.RestoredTreeLeavesAParameterBetweenItsSteps expects the fault.)
void KestrelProcessor::snapParametersToSteps()
{
    for (const auto& spec : parameterTable)
    {
        auto* parameter = parameters.getParameter (spec.id);
        const auto snapped = parameter->convertTo0to1 (parameter->convertFrom0to1 (parameter->getValue()));
        if (snapped != parameter->getValue())
            parameter->setValueNotifyingHost (snapped);
    }
}

void KestrelProcessor::setPresetReference (const juce::String& name, std::optional<ParameterValues> values)
{
    const juce::ScopedLock lock (presetLock);
    presetName = name;
    presetValues = values;
}

void KestrelProcessor::loadPreset (const juce::XmlElement& state, const juce::String& name)
{
    applyParameters (state);
    setPresetReference (name, currentParameterValues());
}

juce::String KestrelProcessor::getPresetName() const
{
    const juce::ScopedLock lock (presetLock);
    return presetName;
}

bool KestrelProcessor::isPresetChanged() const
{
    const juce::ScopedLock lock (presetLock);
    return presetValues.has_value() && *presetValues != currentParameterValues();
}

std::unique_ptr<juce::XmlElement> KestrelProcessor::createPresetState (const juce::String& name) const
{
    auto xml = std::make_unique<juce::XmlElement> (parameters.state.getType());
    xml->setAttribute (presetAttribute, name);

    const auto values = currentParameterValues();
    for (size_t i = 0; i < parameterTable.size(); ++i)
    {
        auto* entry = xml->createNewChildElement ("PARAM");
        entry->setAttribute ("id", parameterTable[i].id);
        entry->setAttribute ("value", (double) values[i]);
    }

    return xml;
}

namespace
{
juce::Result refuseFactoryName (const juce::String& name)
{
    return juce::Result::fail ("\"" + name.trim() +
                               "\" is the name of a factory preset; give yours another name, such as \"" +
                               freePresetName (name) + "\"");
}
} // namespace

juce::Result KestrelProcessor::saveUserPreset (const juce::String& name, bool overwrite)
{
    const auto file = userPresetFile (name);
    if (file == juce::File())
        return juce::Result::fail ("\"" + name + "\" cannot be a preset's name: use letters or digits");

    if (isFactoryPresetName (name))
        return refuseFactoryName (name);

    if (file.exists() && !overwrite)
        return juce::Result::fail ("a preset \"" + name + "\" exists already: " + file.getFullPathName());

    if (const auto made = file.getParentDirectory().createDirectory(); made.failed())
        return juce::Result::fail ("cannot make the preset folder " +
                                   file.getParentDirectory().getFullPathName() + ": " +
                                   made.getErrorMessage());

    // Written to a new file that is renamed over the old one, never left half-written.
    if (!createPresetState (name)->writeTo (file))
        return juce::Result::fail ("cannot write " + file.getFullPathName());

    setPresetReference (name, currentParameterValues());
    return juce::Result::ok();
}

juce::Result KestrelProcessor::renameUserPreset (const juce::String& name, const juce::String& newName)
{
    const auto from = userPresetFile (name), to = userPresetFile (newName);
    if (to == juce::File())
        return juce::Result::fail ("\"" + newName + "\" cannot be a preset's name: use letters or digits");
    if (isFactoryPresetName (newName))
        return refuseFactoryName (newName);
    if (to.exists() && to != from)
        return juce::Result::fail ("a preset \"" + newName.trim() +
                                   "\" exists already: " + to.getFullPathName());

    auto read = readPresetFile (from);
    if (!read.preset.has_value())
        return juce::Result::fail (read.error);

    // The new file is complete before the old one goes, so a failure leaves one of the two whole.
    read.preset->state->setAttribute (presetAttribute, newName.trim());
    if (!read.preset->state->writeTo (to))
        return juce::Result::fail ("cannot write " + to.getFullPathName());
    if (to != from && !from.deleteFile())
        return juce::Result::fail ("saved as " + to.getFullPathName() + ", but cannot remove " +
                                   from.getFullPathName());

    if (getPresetName() == read.preset->name)
        setPresetReference (newName.trim(), referenceValuesFor (newName.trim()));
    return juce::Result::ok();
}

juce::Result KestrelProcessor::deleteUserPreset (const juce::String& name)
{
    const auto file = userPresetFile (name);
    if (!file.existsAsFile())
        return juce::Result::fail ("there is no preset \"" + name + "\" to delete");
    if (!file.deleteFile())
        return juce::Result::fail ("cannot delete " + file.getFullPathName() +
                                   "; check the folder's permissions");
    return juce::Result::ok();
}

bool KestrelProcessor::hasDefaultSettings()
{
    if (getPresetName().isNotEmpty())
        return false;
    const auto defaults = referenceValuesFor (factoryPresetNames().front());
    return defaults.has_value() && *defaults == currentParameterValues();
}

juce::Result KestrelProcessor::loadPreset (const PresetEntry& entry)
{
    if (entry.factoryIndex >= 0)
    {
        setCurrentProgram (entry.factoryIndex);
        return juce::Result::ok();
    }

    auto read = readPresetFile (entry.file);
    if (!read.preset.has_value())
        return juce::Result::fail (read.error);

    loadPreset (*read.preset->state, entry.name);
    return juce::Result::ok();
}

// The named preset's values as it was saved, to tell whether the settings have moved away from it: the
// factory's by that name, else the user's file saved under it, else none (a preset deleted since, or no
// preset at all). By name, not through the list: a name saved with characters a file name cannot hold
// is found through the same file name it was saved to.
std::optional<KestrelProcessor::ParameterValues>
KestrelProcessor::referenceValuesFor (const juce::String& name)
{
    const auto& names = factoryPresetNames();
    std::unique_ptr<juce::XmlElement> reference;
    if (const auto found = std::find (names.begin(), names.end(), name); found != names.end())
        reference = factoryPresetState ((int) std::distance (names.begin(), found));
    else if (name.isNotEmpty())
        if (auto read = readPresetFile (userPresetFile (name)); read.preset.has_value())
            reference = std::move (read.preset->state);

    if (reference == nullptr)
        return std::nullopt;

    ParameterValues values{};
    for (size_t i = 0; i < parameterTable.size(); ++i)
    {
        auto* parameter = parameters.getParameter (parameterTable[i].id);
        values[i] = parameter->convertFrom0to1 (
            parameter->convertTo0to1 (presetValue (*reference, parameterTable[i])));
    }
    return values;
}

void KestrelProcessor::restoreSettings (const juce::XmlElement& state)
{
    const auto name = state.getStringAttribute (presetAttribute);
    applyParameters (state);
    setPresetReference (name, referenceValuesFor (name));
}

void KestrelProcessor::switchCompareSlot()
{
    auto current = createPresetState (getPresetName());
    auto next = otherCompareSlot != nullptr ? std::move (otherCompareSlot)
                                            : std::make_unique<juce::XmlElement> (*current);
    otherCompareSlot = std::move (current);

    const auto name = next->getStringAttribute (presetAttribute);
    applyParameters (*next);
    setPresetReference (name, referenceValuesFor (name));
    const juce::ScopedLock lock (presetLock);
    compareSlotB = !compareSlotB;
}

std::unique_ptr<juce::XmlElement> KestrelProcessor::copyOtherCompareSlot() const
{
    const juce::ScopedLock lock (presetLock);
    return otherCompareSlot != nullptr ? std::make_unique<juce::XmlElement> (*otherCompareSlot) : nullptr;
}

void KestrelProcessor::setOtherCompareSlot (std::unique_ptr<juce::XmlElement> settings)
{
    const juce::ScopedLock lock (presetLock);
    otherCompareSlot = std::move (settings);
}

bool KestrelProcessor::isCompareSlotB() const
{
    const juce::ScopedLock lock (presetLock);
    return compareSlotB;
}

int KestrelProcessor::getNumPrograms()
{
    return (int) factoryPresetNames().size();
}

int KestrelProcessor::getCurrentProgram()
{
    return currentProgram;
}

void KestrelProcessor::setCurrentProgram (int index)
{
    if (const auto state = factoryPresetState (index))
    {
        currentProgram = index;
        loadPreset (*state, factoryPresetNames()[(size_t) index]);
    }
}

const juce::String KestrelProcessor::getProgramName (int index)
{
    return juce::isPositiveAndBelow (index, getNumPrograms()) ? factoryPresetNames()[(size_t) index]
                                                              : juce::String();
}

void KestrelProcessor::changeProgramName (int, const juce::String&) {}
