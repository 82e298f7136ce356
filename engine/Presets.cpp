#include "engine/Presets.h"

#include "engine/StateText.h"

#include <PresetData.h>

#include <algorithm>
#include <cmath>

namespace
{
const juce::Identifier presetAttribute{"preset"};

struct FactoryPresets
{
    std::vector<juce::String> names;
    std::vector<juce::String> texts;

    FactoryPresets()
    {
        // Resources in the order of their file names ("01-default.xml", ...).
        std::vector<std::pair<juce::String, juce::String>> files;
        for (int i = 0; i < PresetData::namedResourceListSize; ++i)
        {
            int size = 0;
            const auto* data = PresetData::getNamedResource (PresetData::namedResourceList[i], size);
            files.emplace_back (PresetData::originalFilenames[i], juce::String::fromUTF8 (data, size));
        }
        std::sort (files.begin(), files.end());

        for (auto& [file, text] : files)
        {
            const auto xml = juce::parseXML (text);
            jassert (xml != nullptr && xml->hasAttribute (presetAttribute));
            names.push_back (xml->getStringAttribute (presetAttribute));
            texts.push_back (text);
        }
    }
};

const FactoryPresets& factory()
{
    static const FactoryPresets presets;
    return presets;
}
} // namespace

const std::vector<juce::String>& factoryPresetNames()
{
    return factory().names;
}

std::unique_ptr<juce::XmlElement> factoryPresetState (int index)
{
    if (!juce::isPositiveAndBelow (index, (int) factory().texts.size()))
        return nullptr;

    return juce::parseXML (factory().texts[(size_t) index]);
}

juce::File userPresetFolder()
{
    auto dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    const juce::File base =
        juce::File::isAbsolutePath (dataHome)
            ? juce::File (dataHome)
            : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");
    return base.getChildFile ("Tallowbright/Presets");
}

juce::Array<juce::File> userPresetFiles()
{
    auto files = userPresetFolder().findChildFiles (juce::File::findFiles, false, "*.xml");
    files.sort();
    return files;
}

juce::String presetFileNameFor (const juce::String& name)
{
    const auto safe = juce::File::createLegalFileName (name.trim()).trim();
    return safe.isEmpty() || safe.startsWithChar ('.') ? juce::String() : safe + ".xml";
}

juce::File userPresetFile (const juce::String& name)
{
    const auto fileName = presetFileNameFor (name);
    return fileName.isEmpty() ? juce::File() : userPresetFolder().getChildFile (fileName);
}

PresetReadResult readPresetFile (const juce::File& file)
{
    const auto path = file.getFullPathName();

    if (!file.existsAsFile())
        return {std::nullopt, "\"" + path + "\" does not exist"};

    juce::MemoryBlock bytes;
    if (!file.loadFileAsData (bytes) || bytes.getSize() == 0)
        return {std::nullopt, "\"" + path + "\" cannot be read or is empty"};

    if (!isReadableStateText (static_cast<const char*> (bytes.getData()), bytes.getSize()))
        return {std::nullopt, "\"" + path + "\" is not a preset: it is not XML text"};

    auto xml = juce::parseXML (bytes.toString());
    if (xml == nullptr)
        return {std::nullopt, "\"" + path + "\" is not a preset: its XML is broken"};

    if (xml->getTagName() != "Parameters" || xml->getChildByName ("PARAM") == nullptr)
        return {std::nullopt, "\"" + path +
                                  "\" is not a Tallowbright preset: it holds no \"Parameters\" with "
                                  "PARAM entries"};

    auto name = xml->getStringAttribute (presetAttribute).trim();
    if (name.isEmpty())
        name = file.getFileNameWithoutExtension();

    return {Preset{name, std::move (xml)}, {}};
}

//==============================================================================
#include "engine/KestrelProcessor.h"

namespace
{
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

juce::Result KestrelProcessor::saveUserPreset (const juce::String& name, bool overwrite)
{
    const auto file = userPresetFile (name);
    if (file == juce::File())
        return juce::Result::fail ("\"" + name + "\" cannot be a preset's name: use letters or digits");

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

// The named preset's values as it was saved, to tell whether the settings have moved away from it: the
// factory's by that name, else the user's, else none (a preset deleted since, or no preset at all).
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
