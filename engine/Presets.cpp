/*
 * Supplies presets from two sources: the factory's, built into the binary and parsed once on first
 * use, and the user's, read from a folder afresh on each call. allPresets joins both into one
 * list, and the name functions keep a user's preset from clashing with either kind. readPresetFile
 * turns a file into a preset or a message, running its cheap checks before it parses.
 */
#include "engine/Presets.h"

#include "engine/StateText.h"

#include <PresetData.h>

#include <algorithm>
#include <cmath>

namespace
{
const juce::Identifier presetAttribute{presetAttributeName};

// names and texts run in parallel, and their index is the program number a host uses.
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
        // Sorted as text, so the numbers need their leading zero: "2-x.xml" would come after
        // "10-y.xml".
        std::sort (files.begin(), files.end());

        for (auto& [file, text] : files)
        {
            const auto xml = juce::parseXML (text);
            jassert (xml != nullptr && xml->hasAttribute (presetAttribute));
            names.push_back (xml->getStringAttribute (presetAttribute));
            // The text is kept, not the parsed tree, so that factoryPresetState can hand each
            // caller a document of its own to change.
            texts.push_back (text);
        }
    }
};

// Built by the first call, which pays for the parsing; C++ makes that initialisation thread-safe.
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
    // A null result for an index out of range is what lets setCurrentProgram ignore such an index.
    if (!juce::isPositiveAndBelow (index, (int) factory().texts.size()))
        return nullptr;

    return juce::parseXML (factory().texts[(size_t) index]);
}

juce::File userPresetFolder()
{
    auto dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    // An unset, empty or relative XDG_DATA_HOME falls back to ~/.local/share. The folder is not
    // created here; saveUserPreset does that.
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
    // Trimmed again because removing illegal characters can bare a space: "Lead /" becomes "Lead "
    // and then "Lead". Different names can share a file, as "A/B" and "AB" do.
    const auto safe = juce::File::createLegalFileName (name.trim()).trim();
    return safe.isEmpty() || safe.startsWithChar ('.') ? juce::String() : safe + ".xml";
}

juce::File userPresetFile (const juce::String& name)
{
    const auto fileName = presetFileNameFor (name);
    // An empty name must not reach getChildFile, which would give the folder itself; callers test
    // for the empty File instead.
    return fileName.isEmpty() ? juce::File() : userPresetFolder().getChildFile (fileName);
}

std::vector<PresetEntry> allPresets()
{
    std::vector<PresetEntry> entries;
    const auto& names = factoryPresetNames();
    for (size_t i = 0; i < names.size(); ++i)
        entries.push_back ({names[i], (int) i, {}, {}});

    // Each user file is read and parsed here to fill in its problem, so the call costs disk
    // access. A file that fails stays in the list with its message.
    for (const auto& file : userPresetFiles())
        entries.push_back ({file.getFileNameWithoutExtension(), -1, file, readPresetFile (file).error});

    return entries;
}

bool isFactoryPresetName (const juce::String& name)
{
    const auto& names = factoryPresetNames();
    return std::any_of (names.begin(), names.end(),
                        [&] (const juce::String& factory) { return factory.equalsIgnoreCase (name.trim()); });
}

juce::String freePresetName (const juce::String& name)
{
    const auto base = name.trim();
    const auto taken = [] (const juce::String& candidate)
    { return isFactoryPresetName (candidate) || userPresetFile (candidate).exists(); };

    if (!taken (base))
        return base;
    // With "Warm" and "Warm 2" taken, this returns "Warm 3". Nothing is reserved, so a save must
    // still check for the file.
    for (int n = 2;; ++n)
        if (const auto candidate = base + " " + juce::String (n); !taken (candidate))
            return candidate;
}

PresetReadResult readPresetFile (const juce::File& file)
{
    const auto path = file.getFullPathName();

    if (!file.existsAsFile())
        return {std::nullopt, "\"" + path + "\" does not exist"};

    // Checked before reading, so that a huge file in the folder is not read whole.
    if (file.getSize() > (juce::int64) maximumStateTextBytes)
        return {std::nullopt,
                "\"" + path + "\" is not a preset: " + describeStateTextProblem (StateTextProblem::tooLarge)};

    juce::MemoryBlock bytes;
    if (!file.loadFileAsData (bytes) || bytes.getSize() == 0)
        return {std::nullopt, "\"" + path + "\" cannot be read or is empty"};

    if (const auto problem = checkStateText (static_cast<const char*> (bytes.getData()), bytes.getSize());
        problem != StateTextProblem::none)
        return {std::nullopt, "\"" + path + "\" is not a preset: " + describeStateTextProblem (problem)};

    auto xml = juce::parseXML (bytes.toString());
    if (xml == nullptr)
        return {std::nullopt, "\"" + path + "\" is not a preset: its XML is broken"};

    // Checks the shape only, not IDs or values: the processor's presetValue puts the default where
    // an entry is missing or not finite.
    if (xml->getTagName() != "Parameters" || xml->getChildByName ("PARAM") == nullptr)
        return {std::nullopt, "\"" + path +
                                  "\" is not a Tallowbright preset: it holds no \"Parameters\" with "
                                  "PARAM entries"};

    // A plain saved state may lack the attribute; "Warm.xml" is then named "Warm".
    auto name = xml->getStringAttribute (presetAttribute).trim();
    if (name.isEmpty())
        name = file.getFileNameWithoutExtension();

    return {Preset{name, std::move (xml)}, {}};
}
