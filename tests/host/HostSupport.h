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

    if (found.isEmpty())
    {
        error = "no plug-in found in the built bundle";
        return nullptr;
    }

    return pluginFormat->createInstanceFromDescription (*found[0], rate, block, error);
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
} // namespace host
