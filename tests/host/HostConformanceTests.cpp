// What hosts do to a plug-in besides playing it: automate every parameter, save and restore state and
// open the editor while audio runs, re-prepare at every common rate and block size, negotiate buses.
// All through the built VST3 and LV2 binaries.

#include "../support/XErrorGuard.h"
#include "HostSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <limits>
#include <thread>

namespace
{
using namespace host;

// Five gain controls reach +24 dB each (input, FET output, opto gain, master output or the match
// gain's +24 dB limit, and the width stages double at most): a 0.25 input can reach about 5e5 without
// anything having gone wrong. Beyond that, or not finite, the processing has run away.
constexpr float outputBound = 1.0e6f;
constexpr float inputAmplitude = 0.25f;

void fillTone (juce::AudioBuffer<float>& buffer, int numSamples, long& phase, double rate)
{
    for (int i = 0; i < numSamples; ++i, ++phase)
    {
        const auto x = inputAmplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 *
                                                          (double) phase / rate);

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.setSample (c, i, c == 0 ? x : -0.5f * x);
    }
}

// Largest magnitude in the first numSamples, or infinity when a sample is not finite.
float worstSample (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    float worst = 0.0f;

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < numSamples; ++i)
        {
            const float x = buffer.getSample (c, i);
            worst =
                std::isfinite (x) ? std::max (worst, std::abs (x)) : std::numeric_limits<float>::infinity();
        }

    return worst;
}

// The plug-in's own parameters: the hosting wrapper's bypass would only skip the processing.
juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& plugin)
{
    juce::Array<juce::AudioProcessorParameter*> own;

    for (auto* parameter : plugin.getParameters())
        if (!isWrapperBypass (parameter->getName (100)) && !isWrapperProgram (parameter->getName (100)))
            own.add (parameter);

    return own;
}

void setRandomly (const juce::Array<juce::AudioProcessorParameter*>& parameters, juce::Random& random)
{
    for (auto* parameter : parameters)
        parameter->setValueNotifyingHost (random.nextFloat());
}

// Plays a tone through the plug-in on a thread of its own, the way a host's audio thread would,
// until destroyed; records the worst output sample it saw.
class AudioThread
{
public:
    AudioThread (juce::AudioPluginInstance& pluginToPlay, int blockLength)
        : plugin (pluginToPlay)
        , length (blockLength)
        , thread ([this] (std::stop_token stop) { run (stop); })
    {
    }

    ~AudioThread()
    {
        thread.request_stop();
        thread.join();
    }

    long blocks() const { return processedBlocks.load(); }
    float worst() const { return worstOutput.load(); }

    void waitForBlocks (long count) const
    {
        while (processedBlocks.load() < count)
            std::this_thread::yield();
    }

private:
    void run (std::stop_token stop)
    {
        juce::AudioBuffer<float> buffer (2, length);
        juce::MidiBuffer midi;
        long phase = 0;

        while (!stop.stop_requested())
        {
            fillTone (buffer, length, phase, sampleRate);
            plugin.processBlock (buffer, midi);
            worstOutput.store (std::max (worstOutput.load(), worstSample (buffer, length)));
            ++processedBlocks;
        }
    }

    juce::AudioPluginInstance& plugin;
    const int length;
    std::atomic<long> processedBlocks{0};
    std::atomic<float> worstOutput{0.0f};
    std::jthread thread;
};

class HostConformance : public testing::TestWithParam<Format>
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> load (double rate = sampleRate, int block = blockSize)
    {
        juce::String error;
        auto plugin = loadPlugin (GetParam(), error, rate, block);
        EXPECT_NE (plugin, nullptr) << error;
        return plugin;
    }

    static void prepare (juce::AudioPluginInstance& plugin, double rate, int block)
    {
        plugin.setPlayConfigDetails (2, 2, rate, block);
        plugin.prepareToPlay (rate, block);
    }
};

// Every parameter gets a random value before every block, and a second thread keeps changing them
// while the blocks run.
TEST_P (HostConformance, RandomAutomationOfEveryParameterKeepsTheOutputFiniteAndBounded)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    const auto parameters = ownParameters (*plugin);
    ASSERT_EQ (parameters.size(), 38);

    constexpr int blocks = 4000;
    constexpr int length = 256;
    prepare (*plugin, sampleRate, length);

    std::atomic<bool> done{false};
    std::jthread automation (
        [&]
        {
            juce::Random random (99);

            while (!done.load())
            {
                parameters[random.nextInt (parameters.size())]->setValueNotifyingHost (random.nextFloat());
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
        });

    juce::Random random (7);
    juce::AudioBuffer<float> buffer (2, length);
    juce::MidiBuffer midi;
    long phase = 0;
    float worst = 0.0f;

    for (int block = 0; block < blocks; ++block)
    {
        setRandomly (parameters, random);
        fillTone (buffer, length, phase, sampleRate);
        plugin->processBlock (buffer, midi);
        worst = std::max (worst, worstSample (buffer, length));

        if (!(worst < outputBound))
        {
            ADD_FAILURE() << "block " << block << " went out of bounds: " << worst;
            break;
        }
    }

    done.store (true);
    automation.join();
    plugin->releaseResources();

    RecordProperty ("blocks", blocks);
    EXPECT_LT (worst, outputBound);
}

// A host saves the project (and restores an undo step) on its message thread while playback goes on.
TEST_P (HostConformance, StateSavedAndRestoredWhileAudioRuns)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    prepare (*plugin, sampleRate, blockSize);

    auto* drive = findParameter (*plugin, "Saturation Drive");
    auto* routing = findParameter (*plugin, "Routing Order");
    ASSERT_NE (drive, nullptr);
    ASSERT_NE (routing, nullptr);

    juce::MemoryBlock saved;
    {
        AudioThread audio (*plugin, blockSize);
        juce::Random random (3);

        for (int round = 0; round < 100; ++round)
        {
            drive->setValueNotifyingHost (random.nextFloat());
            routing->setValueNotifyingHost ((float) random.nextInt (120) / 119.0f);

            // LV2 delivers control values when it runs: let the new ones reach the plug-in.
            audio.waitForBlocks (audio.blocks() + 2);

            juce::MemoryBlock state;
            plugin->getStateInformation (state);
            ASSERT_GT (state.getSize(), 0u);
            plugin->setStateInformation (state.getData(), (int) state.getSize());

            // A truncated copy, as a damaged project would hand over, must be survived as well.
            plugin->setStateInformation (state.getData(), (int) state.getSize() / 2);
            saved = state;
        }

        EXPECT_LT (audio.worst(), outputBound);
        EXPECT_GE (audio.blocks(), 200);
    }

    // The last save still restores into a fresh instance.
    auto restored = load();
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (saved.getData(), (int) saved.getSize());
    prepare (*restored, sampleRate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int i = 0; i < 4; ++i) // LV2 delivers control values when it runs
    {
        buffer.clear();
        restored->processBlock (buffer, midi);
    }

    auto* restoredDrive = findParameter (*restored, "Saturation Drive");
    ASSERT_NE (restoredDrive, nullptr);
    EXPECT_NEAR (restoredDrive->getValue(), drive->getValue(), 1.0e-4f);

    plugin->releaseResources();
}

TEST_P (HostConformance, EditorOpenedAndClosedFiftyTimesWhileAudioRuns)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display (ctest runs under xvfb-run from scripts/test.sh)";

    // JUCE 7.0.5's LV2 hosting, the host side of this test, crashes in its own message queue when it has
    // opened and closed an LV2 editor a number of times (a message dispatched there after the UI it
    // came from was closed): JuceWorkaround.Lv2HostingCrashesWhenAnEditorIsOpenedAndClosedRepeatedly
    // expects that crash. The same editor opens and closes fifty times while audio runs in a host
    // that is not built on the framework: the CTest test Lv2EditorOpenedAndClosedFiftyTimesWhileAudioRuns.
    if (GetParam() == Format::lv2)
        GTEST_SKIP() << "JUCE's LV2 hosting fails this, not the plug-in: the LV2 editor cycle runs in "
                        "Lv2EditorOpenedAndClosedFiftyTimesWhileAudioRuns (tests/lv2/EditorCycleTest.cpp)";

    const test::IgnoreXErrors ignoreXErrors;
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->hasEditor());
    prepare (*plugin, sampleRate, blockSize);

    {
        AudioThread audio (*plugin, blockSize);

        for (int round = 0; round < 50; ++round)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr) << "round " << round;
            editor->setVisible (true);
            editor->addToDesktop (0);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            EXPECT_GT (editor->getWidth(), 0);
            editor->removeFromDesktop();
            editor.reset();
            EXPECT_EQ (plugin->getActiveEditor(), nullptr);
        }

        EXPECT_LT (audio.worst(), outputBound);
    }

    plugin->releaseResources();
}

// The crash the LV2 case above is skipped for, expected, so that this fails once a JUCE without it is in
// use: the skip, this test and its entry in cmake/JuceVersion.cmake can then go. The hosting crashes after
// a varying number of editors, one to a few dozen here; a thousand without a crash mean the fault is gone.
TEST (JuceWorkaround, Lv2HostingCrashesWhenAnEditorIsOpenedAndClosedRepeatedly)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display (ctest runs under xvfb-run from scripts/test.sh)";

    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (
        {
            const test::IgnoreXErrors ignoreXErrors;
            juce::String error;
            auto plugin = loadPlugin (Format::lv2, error);
            // Not loading is no crash of the hosting: the child ends normally, and the test fails.
            if (plugin == nullptr || !plugin->hasEditor())
                std::_Exit (0);
            plugin->setPlayConfigDetails (2, 2, sampleRate, blockSize);
            plugin->prepareToPlay (sampleRate, blockSize);
            AudioThread audio (*plugin, blockSize);

            for (int round = 0; round < 1000; ++round)
            {
                std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
                if (editor == nullptr)
                    std::_Exit (0);
                editor->setVisible (true);
                editor->addToDesktop (0);
                juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
                editor->removeFromDesktop();
            }
        },
        testing::KilledBySignal (SIGSEGV), "")
        << "JUCE's LV2 hosting survives a thousand editors now: remove the LV2 skip in "
           "EditorOpenedAndClosedFiftyTimesWhileAudioRuns, its entry in cmake/JuceVersion.cmake and this "
           "test.";
}

// Every rate a host may run at, every block size from single samples to large offline blocks, and a
// block longer than the one announced in prepareToPlay, each in its own prepare/release cycle.
TEST_P (HostConformance, PrepareReleaseCyclesAtEveryRateAndBlockSize)
{
    constexpr double rates[]{22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0};
    constexpr int blockSizes[]{1, 17, 64, 512, 4096};

    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    int cycles = 0, longerBlocks = 0;

    for (const double rate : rates)
        for (const int block : blockSizes)
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, block " << block);
            prepare (*plugin, rate, block);

            const int longBlock = 3 * block + 1;
            juce::AudioBuffer<float> buffer (2, longBlock);
            juce::MidiBuffer midi;
            long phase = 0;

            // About 8192 samples in the announced size, then one longer block.
            for (int n = 0; n < std::max (2, 8192 / block); ++n)
            {
                juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, 0, block);
                fillTone (view, block, phase, rate);
                plugin->processBlock (view, midi);
                ASSERT_LT (worstSample (view, block), outputBound);
            }

            // JUCE's VST3 wrapper copies every host block into scratch buffers sized in setupProcessing, so
            // a longer block overruns its heap before the processor sees it (an open fault outside this
            // code; VST3 forbids such blocks). LV2 hands the processor the longer block as it is.
            if (GetParam() == Format::lv2)
            {
                fillTone (buffer, longBlock, phase, rate);
                plugin->processBlock (buffer, midi);
                ASSERT_LT (worstSample (buffer, longBlock), outputBound) << "block longer than prepared";
                ++longerBlocks;
            }

            // The tone must come through, not silence.
            EXPECT_GT (worstSample (buffer, block), 0.01f);

            plugin->releaseResources();
            ++cycles;
        }

    RecordProperty ("cycles", cycles);
    RecordProperty ("longerBlocks", longerBlocks);
}

TEST_P (HostConformance, NegotiatesMatchingMonoOrStereoBusesOnly)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    auto layout = [] (juce::AudioChannelSet in, juce::AudioChannelSet out)
    {
        juce::AudioProcessor::BusesLayout buses;
        buses.inputBuses.add (in);
        buses.outputBuses.add (out);
        return buses;
    };

    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto surround = juce::AudioChannelSet::create5point1();

    EXPECT_TRUE (plugin->checkBusesLayoutSupported (layout (stereo, stereo)));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layout (stereo, mono)));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layout (mono, stereo)));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layout (surround, surround)));

    // LV2 fixes the port count in the bundle, so only VST3 can be switched to mono.
    if (GetParam() == Format::vst3)
    {
        ASSERT_TRUE (plugin->setBusesLayout (layout (mono, mono)));
        EXPECT_EQ (plugin->getMainBusNumInputChannels(), 1);

        plugin->prepareToPlay (sampleRate, blockSize);
        juce::AudioBuffer<float> buffer (1, blockSize);
        juce::MidiBuffer midi;
        long phase = 0;

        for (int n = 0; n < 8; ++n)
        {
            fillTone (buffer, blockSize, phase, sampleRate);
            plugin->processBlock (buffer, midi);
        }

        EXPECT_LT (worstSample (buffer, blockSize), outputBound);
        EXPECT_GT (worstSample (buffer, blockSize), 0.01f);
        plugin->releaseResources();
    }

    ASSERT_TRUE (plugin->setBusesLayout (layout (stereo, stereo)));
    EXPECT_EQ (plugin->getMainBusNumOutputChannels(), 2);
}

INSTANTIATE_TEST_SUITE_P (BuiltBinaries, HostConformance, testing::Values (Format::vst3, Format::lv2),
                          formatName);
} // namespace
