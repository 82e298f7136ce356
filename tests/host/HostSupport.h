#pragma once

// Loading the built plug-in binaries through JUCE's own hosting, shared by the host tests.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string>

namespace host
{
inline constexpr double sampleRate = 48000.0;
inline constexpr int blockSize = 512;

enum class Format
{
    vst3,
    lv2
};

inline std::string formatName (const testing::TestParamInfo<Format>& info)
{
    return info.param == Format::vst3 ? "VST3" : "LV2";
}

// The plug-in is chosen by its own identity, never by its place in a list: a machine with other LV2
// collections installed lists those too, and JUCE's LV2 hosting sees every bundle on the system.
inline bool isTallowbright (Format format, const juce::PluginDescription& description)
{
    if (format == Format::lv2)
        return description.fileOrIdentifier == TALLOWBRIGHT_LV2_URI;

    return description.name == "Tallowbright" && description.manufacturerName == "Emberline Audio" &&
           juce::File (description.fileOrIdentifier) == juce::File (TALLOWBRIGHT_VST3_PATH);
}

inline std::unique_ptr<juce::AudioPluginInstance> loadPlugin (Format format, juce::String& error,
                                                              double rate = sampleRate, int block = blockSize)
{
    juce::OwnedArray<juce::PluginDescription> found;
    std::unique_ptr<juce::AudioPluginFormat> pluginFormat;

    if (format == Format::vst3)
    {
        pluginFormat = std::make_unique<juce::VST3PluginFormat>();
        pluginFormat->findAllTypesForFile (found, TALLOWBRIGHT_VST3_PATH);
    }
    else
    {
        pluginFormat = std::make_unique<juce::LV2PluginFormat>();
        const juce::File bundle (TALLOWBRIGHT_LV2_PATH);
        for (const auto& uri : pluginFormat->searchPathsForPlugins (
                 juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), true, false))
            pluginFormat->findAllTypesForFile (found, uri);
    }

    for (const auto* description : found)
        if (isTallowbright (format, *description))
            return pluginFormat->createInstanceFromDescription (*description, rate, block, error);

    juce::StringArray seen;
    for (const auto* description : found)
        seen.add (description->name + " (" + description->fileOrIdentifier + ")");

    error = "Tallowbright is not among the plug-ins found: " +
            (seen.isEmpty() ? "none" : seen.joinIntoString (", "));
    return nullptr;
}

inline juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin,
                                                     const juce::String& name)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (100) == name)
            return parameter;
    return nullptr;
}

// Hosts may add their own bypass parameter; LV2 hosting lists ports in its own order.
inline bool isWrapperBypass (const juce::String& name)
{
    return name.equalsIgnoreCase ("Bypass");
}

// The VST3 wrapper's program-change parameter, which selects one of the factory presets.
inline bool isWrapperProgram (const juce::String& name)
{
    return name == "Program";
}
} // namespace host
