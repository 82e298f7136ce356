// Loads the built VST3 and LV2 binaries through JUCE's own plug-in hosting, as a host would.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
const char* const expectedNames[] = {
    "Input Gain",       "Saturation Drive",  "Sat Character",    "FET Input",         "FET Attack",
    "FET Release",      "FET Ratio",         "FET Output",       "FET Bypass",        "FET Sidechain HPF",
    "FET SC Listen",    "Peak Reduction",    "Opto Gain",        "Sidechain HPF",     "Opto Mode",
    "Opto Bypass",      "SC Listen",         "ZEL! Glue",        "ZEL! Smear",        "ZEL! Push",
    "Stereo Width",     "Final Width",       "Pre Width HPF",    "Post Width HPF",    "Sat Bypass",
    "Pre Width Bypass", "Post Width Bypass", "Pre Width SC Listen", "Post Width SC Listen", "Volume Match",
    "Limiter On",       "Limiter Ceiling",   "Render HQ",        "Dry/Wet Mix",       "Master Output",
    "Routing Order",
};

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

enum class Format
{
    vst3,
    lv2
};

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (Format format, juce::String& error)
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
        for (const auto& uri : pluginFormat->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), true, false))
            pluginFormat->findAllTypesForFile (found, uri);
    }

    if (found.isEmpty())
    {
        error = "no plug-in found in the built bundle";
        return nullptr;
    }

    return pluginFormat->createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
}

class PluginHost : public testing::TestWithParam<Format>
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        juce::String error;
        auto plugin = loadPlugin (GetParam(), error);
        EXPECT_NE (plugin, nullptr) << error;
        return plugin;
    }
};

std::vector<float> parameterValues (juce::AudioPluginInstance& plugin)
{
    std::vector<float> values;
    for (auto* parameter : plugin.getParameters())
        values.push_back (parameter->getValue());
    return values;
}
} // namespace

TEST_P (PluginHost, ReportsNameParametersAndStereoLayout)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    EXPECT_EQ (plugin->getName(), "Tallowbright");
    EXPECT_EQ (plugin->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (plugin->getMainBusNumOutputChannels(), 2);
    EXPECT_FALSE (plugin->acceptsMidi());

    const auto& parameters = plugin->getParameters();
    ASSERT_GE (parameters.size(), 36);

    for (int i = 0; i < 36; ++i)
        EXPECT_EQ (parameters[i]->getName (100), expectedNames[i]) << "parameter " << i;

    // Anything past the 36 can only be the wrapper's own host bypass.
    for (int i = 36; i < parameters.size(); ++i)
        EXPECT_TRUE (parameters[i]->getName (100).containsIgnoreCase ("bypass")) << parameters[i]->getName (100);
}

TEST_P (PluginHost, ProcessesABlockOfAudio)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    plugin->setPlayConfigDetails (2, 2, sampleRate, blockSize);
    plugin->prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    double inputEnergy = 0.0, outputEnergy = 0.0;

    for (int block = 0; block < 20; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
            {
                const auto x = 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0
                                                         * (block * blockSize + i) / sampleRate);
                buffer.setSample (c, i, x);
                inputEnergy += x * x;
            }

        plugin->processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
            {
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, i)));
                outputEnergy += buffer.getSample (c, i) * buffer.getSample (c, i);
            }
    }

    plugin->releaseResources();
    EXPECT_GT (outputEnergy, inputEnergy * 0.01) << "the plug-in must pass audio";
}

TEST_P (PluginHost, StateSavedThroughThePluginRestoresThroughThePlugin)
{
    auto source = load();
    ASSERT_NE (source, nullptr);

    auto& parameters = source->getParameters();
    const std::pair<int, float> changes[] = { { 1, 0.375f }, { 6, 0.75f }, { 20, 0.2f }, { 29, 0.0f }, { 35, 63.0f / 119.0f } };

    for (auto [index, value] : changes)
    {
        parameters[index]->beginChangeGesture();
        parameters[index]->setValueNotifyingHost (value);
        parameters[index]->endChangeGesture();
    }

    juce::MemoryBlock state;
    source->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto target = load();
    ASSERT_NE (target, nullptr);
    target->setStateInformation (state.getData(), (int) state.getSize());

    const auto restored = parameterValues (*target);
    for (auto [index, value] : changes)
        EXPECT_NEAR (restored[(size_t) index], value, 1.0e-4f) << expectedNames[index];

    EXPECT_EQ (restored, parameterValues (*source));
}

INSTANTIATE_TEST_SUITE_P (BuiltBinaries, PluginHost, testing::Values (Format::vst3, Format::lv2),
                          [] (const auto& info) { return info.param == Format::vst3 ? "VST3" : "LV2"; });
