// Loads the built VST3 and LV2 binaries through JUCE's own plug-in hosting, as a host would.

#include "HostSupport.h"

#include <gtest/gtest.h>
#include <map>

namespace
{
const char* const expectedNames[] = {
    "Input Gain",
    "Saturation Drive",
    "Sat Character",
    "FET Input",
    "FET Attack",
    "FET Release",
    "FET Ratio",
    "FET Output",
    "FET Bypass",
    "FET Sidechain HPF",
    "FET SC Listen",
    "Peak Reduction",
    "Opto Gain",
    "Sidechain HPF",
    "Opto Mode",
    "Opto Bypass",
    "SC Listen",
    "ZEL! Glue",
    "ZEL! Smear",
    "ZEL! Push",
    "Stereo Width",
    "Final Width",
    "Pre Width HPF",
    "Post Width HPF",
    "Sat Bypass",
    "Pre Width Bypass",
    "Post Width Bypass",
    "Pre Width SC Listen",
    "Post Width SC Listen",
    "Volume Match",
    "Limiter On",
    "Limiter Ceiling",
    "Render HQ",
    "Dry/Wet Mix",
    "Master Output",
    "Routing Order",
    "Limiter True Peak",
    "Live Oversampling",
};

using namespace host;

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

std::map<juce::String, float> parameterValues (juce::AudioPluginInstance& plugin)
{
    std::map<juce::String, float> values;
    for (auto* parameter : plugin.getParameters())
        values[parameter->getName (100)] = parameter->getValue();
    return values;
}

// JUCE 7.0.5's LV2 hosting makes a new instance in prepareToPlay from a state of the old one's ports,
// which take a parameter's value only when a block runs: a value set before preparing is lost there. So
// the plug-in is prepared first, as a host prepares before it plays
// (JuceWorkaround.Lv2HostingLosesAValueSetBeforePrepareToPlay expects the fault).
void prepare (juce::AudioPluginInstance& plugin)
{
    plugin.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    plugin.prepareToPlay (sampleRate, blockSize);
}

// LV2 delivers control values to the plug-in when it runs, so a host runs a few blocks after changing them.
void runBlocks (juce::AudioPluginInstance& plugin, int count = 4)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int i = 0; i < count; ++i)
    {
        buffer.clear();
        plugin.processBlock (buffer, midi);
    }
}
} // namespace

// The fault prepare() above steps around, expected, so that this fails once a JUCE without it is in use:
// prepare() may then stop insisting, and this test and its entry in cmake/JuceVersion.cmake go.
TEST (JuceWorkaround, Lv2HostingLosesAValueSetBeforePrepareToPlay)
{
    juce::String error;
    auto plugin = loadPlugin (Format::lv2, error);
    ASSERT_NE (plugin, nullptr) << error;
    auto* drive = findParameter (*plugin, "Saturation Drive");
    ASSERT_NE (drive, nullptr);
    const auto before = drive->getValue();
    drive->setValueNotifyingHost (before < 0.5f ? 0.9f : 0.1f);

    prepare (*plugin);
    runBlocks (*plugin);

    EXPECT_FLOAT_EQ (drive->getValue(), before)
        << "JUCE's LV2 hosting keeps a value set before prepareToPlay now: remove the workaround named in "
           "cmake/JuceVersion.cmake for this test, then this test.";
    plugin->releaseResources();
}

TEST_P (PluginHost, ReportsNameVersionParametersAndStereoLayout)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    EXPECT_EQ (plugin->getName(), "Tallowbright");
    // JUCE's LV2 hosting reads no version; the package test reads the LV2 description's release.
    if (GetParam() == Format::vst3)
    {
        EXPECT_EQ (plugin->getPluginDescription().version, TALLOWBRIGHT_VERSION_STRING);
    }
    EXPECT_EQ (plugin->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (plugin->getMainBusNumOutputChannels(), 2);
    EXPECT_FALSE (plugin->acceptsMidi());

    juce::StringArray names;
    for (auto* parameter : plugin->getParameters())
        if (!isWrapperBypass (parameter->getName (100)) && !isWrapperProgram (parameter->getName (100)))
            names.add (parameter->getName (100));

    ASSERT_EQ (names.size(), 38);

    // The factory presets are the VST3's program list (the Ardour test loads one).
    if (GetParam() == Format::vst3)
    {
        ASSERT_GE (plugin->getNumPrograms(), 16);
        EXPECT_EQ (plugin->getProgramName (0), "Default");
        EXPECT_EQ (plugin->getProgramName (2), "Parallel Crush");
    }

    if (GetParam() == Format::vst3)
    {
        for (int i = 0; i < names.size(); ++i)
            EXPECT_EQ (names[i], expectedNames[i]) << "parameter " << i;
    }
    else
    {
        for (auto* name : expectedNames)
            EXPECT_TRUE (names.contains (name)) << name;
    }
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
                const auto x = 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 *
                                                         (block * blockSize + i) / sampleRate);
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
    prepare (*source);

    const std::pair<const char*, float> changes[] = {{"Saturation Drive", 0.375f},
                                                     {"FET Ratio", 0.75f},
                                                     {"Stereo Width", 0.2f},
                                                     {"Volume Match", 0.0f},
                                                     {"Routing Order", 63.0f / 119.0f}};

    for (auto [name, value] : changes)
    {
        auto* parameter = findParameter (*source, name);
        ASSERT_NE (parameter, nullptr) << name;
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (value);
        parameter->endChangeGesture();
    }

    runBlocks (*source);
    juce::MemoryBlock state;
    source->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto target = load();
    ASSERT_NE (target, nullptr);
    prepare (*target);
    target->setStateInformation (state.getData(), (int) state.getSize());
    runBlocks (*target);

    auto restored = parameterValues (*target);
    for (auto [name, value] : changes)
        EXPECT_NEAR (restored[name], value, 1.0e-4f) << name;

    EXPECT_EQ (restored, parameterValues (*source));
}

// As an independent validator checks a state: every parameter at a random normalised value, the state
// saved, every parameter moved again, the state restored. Each must read back as the plug-in held it when
// saved: a switch or choice exactly on the step the processor used, a float at a value the plug-in shows
// as it showed the saved one (its text rounds to the parameter's own step, which a host cannot know).
TEST_P (PluginHost, EveryParameterAtRandomValuesReadsBackOnItsStepAfterARestore)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    prepare (*plugin);

    std::vector<juce::AudioProcessorParameter*> parameters;
    for (auto* parameter : plugin->getParameters())
        if (!isWrapperBypass (parameter->getName (100)) && !isWrapperProgram (parameter->getName (100)))
            parameters.push_back (parameter);
    ASSERT_EQ (parameters.size(), 38u);

    const auto isStepped = [] (const juce::AudioProcessorParameter& p) { return p.getNumSteps() <= 120; };
    const auto onStep = [] (const juce::AudioProcessorParameter& p, float value)
    {
        const auto last = (float) (p.getNumSteps() - 1);
        return std::round (value * last) / last;
    };

    for (int seed = 1; seed <= 5; ++seed)
    {
        juce::Random random (seed);
        // An LV2 host owns the ports and keeps what it writes there; the description gives it the steps
        // of the switches and choices, which hosts write as such, but JUCE's hosting does not: so for LV2
        // the test does. A VST3 host may send anything, and the plug-in must read back its step.
        const auto randomise = [&]
        {
            for (auto* parameter : parameters)
            {
                auto value = random.nextFloat();
                if (GetParam() == Format::lv2 && isStepped (*parameter))
                    value = onStep (*parameter, value);
                parameter->beginChangeGesture();
                parameter->setValueNotifyingHost (value);
                parameter->endChangeGesture();
            }
            runBlocks (*plugin);
        };

        randomise();
        std::vector<float> expected;
        std::vector<juce::String> expectedText;
        for (auto* parameter : parameters)
        {
            expected.push_back (isStepped (*parameter) ? onStep (*parameter, parameter->getValue())
                                                       : parameter->getValue());
            expectedText.push_back (parameter->getText (parameter->getValue(), 100));
        }
        juce::MemoryBlock state;
        plugin->getStateInformation (state);

        randomise();
        plugin->setStateInformation (state.getData(), (int) state.getSize());
        runBlocks (*plugin);

        for (size_t i = 0; i < parameters.size(); ++i)
        {
            const auto& parameter = *parameters[i];
            if (isStepped (parameter))
                EXPECT_EQ (parameter.getValue(), expected[i])
                    << "seed " << seed << ": " << parameter.getName (100) << " is not on its saved step";
            else
                EXPECT_EQ (parameter.getText (parameter.getValue(), 100), expectedText[i])
                    << "seed " << seed << ": " << parameter.getName (100);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (BuiltBinaries, PluginHost, testing::Values (Format::vst3, Format::lv2), formatName);
