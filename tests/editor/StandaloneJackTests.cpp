// The desktop application on a JACK server, as a JACK or PipeWire user runs it: a private JACK server
// on its dummy driver, the built application under X with a settings file that selects the JACK
// device, a JACK client that plays a signal into the application's ports and records what comes out,
// the window closed with its close button, and a second start that must find the same device and state.
// The server is also killed under the running application and started again, and a server whose only
// sources are a sink's monitor ports must not become the application's input.

#include "engine/KestrelProcessor.h"
#include "tests/support/ImageCompare.h"
#include "tests/support/JackSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#if defined(TALLOWBRIGHT_STANDALONE_PATH) && defined(TALLOWBRIGHT_JACK_LOOP_PATH) &&                         \
    defined(TALLOWBRIGHT_JACK_MONITOR_SINK_PATH)

namespace
{
using namespace desktop;

constexpr double sampleRate = jackSampleRate;
constexpr int period = 256;
constexpr int numFrames = 560 * period; // about three seconds, whole periods as the host runs them
constexpr int editorWidth = 1200;

// Every stage working, Volume Match off: its gain would otherwise start from where the silence before
// the signal left it, which a fresh reference processor has not seen.
namespace id = ParamIDs;
constexpr test::RawSetting settings[] = {
    {id::drive, 40.0f},        {id::fetInput, 12.0f}, {id::fetRatio, 4.0f}, {id::optoPeak, 50.0f},
    {id::zelGlue, 50.0f},      {id::zelSmear, 30.0f}, {id::zelPush, 30.0f}, {id::width, 30.0f},
    {id::routingState, 63.0f}, {id::volMatch, 0.0f}};

// Noise and a swelling sine, interleaved stereo, the same on every run.
std::vector<float> testSignal()
{
    juce::Random random (1234);
    std::vector<float> interleaved ((size_t) numFrames * 2);
    for (int i = 0; i < numFrames; ++i)
    {
        const auto t = i / sampleRate;
        const auto swell = 0.5 + 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 2.0 * t);
        const auto tone = 0.3 * swell * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t);
        interleaved[(size_t) i * 2] = (float) (tone + 0.15 * (random.nextFloat() * 2.0f - 1.0f));
        interleaved[(size_t) i * 2 + 1] = (float) (0.7 * tone + 0.15 * (random.nextFloat() * 2.0f - 1.0f));
    }
    return interleaved;
}

// The processor in this process, in the host's periods, on the same state and signal.
std::vector<float> referenceOutput (const juce::MemoryBlock& state, const std::vector<float>& input)
{
    KestrelProcessor processor;
    processor.setStateInformation (state.getData(), (int) state.getSize());
    processor.setPlayConfigDetails (2, 2, sampleRate, period);
    processor.prepareToPlay (sampleRate, period);

    std::vector<float> output (input.size());
    juce::AudioBuffer<float> buffer (2, period);
    juce::MidiBuffer midi;
    for (int start = 0; start < numFrames; start += period)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < period; ++i)
                buffer.setSample (c, i, input[(size_t) (start + i) * 2 + (size_t) c]);
        processor.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < period; ++i)
                output[(size_t) (start + i) * 2 + (size_t) c] = buffer.getSample (c, i);
    }
    processor.releaseResources();
    return output;
}

float peakDifferenceDb (const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return 0.0f;
    float peak = 0.0f;
    for (size_t i = 0; i < a.size(); ++i)
        peak = std::max (peak, std::abs (a[i] - b[i]));
    return juce::Decibels::gainToDecibels (peak, -400.0f);
}

std::vector<float> readRaw (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    std::vector<float> samples (data.getSize() / sizeof (float));
    std::memcpy (samples.data(), data.getData(), samples.size() * sizeof (float));
    return samples;
}

// The application with its settings in a home folder of its own, on the given display and server.
struct Application
{
    Application (const juce::String& displayName, const JackSession& jack, const juce::File& home)
        : env{"DISPLAY=" + displayName, "HOME=" + home.getFullPathName(),
              "JACK_DEFAULT_SERVER=" + jack.server, "JACK_NO_START_SERVER=1", "JACK_NO_AUDIO_RESERVATION=1"}
    {
    }

    void start()
    {
        juce::StringArray command{"/usr/bin/env"};
        command.addArray (env);
        command.add (TALLOWBRIGHT_STANDALONE_PATH);
        process = std::make_unique<Started> (shellQuoted (command) + " >/dev/null 2>&1");
    }

    // Quits as a user does, with the window's close button.
    bool close (const juce::String& windowId)
    {
        const auto window = windowGeometry (env, windowId);
        if (!window.has_value())
            return false;
        clickCloseButton (env, *window, (window->getWidth() - editorWidth) / 2);
        return process->finished (30000);
    }

    juce::StringArray env;
    std::unique_ptr<Started> process;
};

// A scratch home for the application whose settings file selects the JACK device "system" with a state,
// beside the signal files a test plays and records.
struct ScratchHome
{
    juce::TemporaryFile folder;
    juce::File home = folder.getFile().getChildFile ("home");
    juce::File settingsFile = home.getChildFile (".Tallowbright/Tallowbright.settings");
    juce::File inputFile = file ("input.f32"), outputFile = file ("output.f32");

    // False when the folder or the settings could not be written.
    bool prepare (const juce::MemoryBlock& state, const std::vector<float>& input = {})
    {
        return folder.getFile().createDirectory() && writeJackSettingsFile (settingsFile, state, period) &&
               (input.empty() || inputFile.replaceWithData (input.data(), input.size() * sizeof (float)));
    }

    juce::File file (const char* name) const { return folder.getFile().getChildFile (name); }

    // What the application left in its settings when it quit.
    std::unique_ptr<juce::XmlElement> savedDevice() const
    {
        return juce::PropertiesFile (settingsFile, settingsOptions()).getXmlValue ("audioSetup");
    }

    juce::MemoryBlock savedState() const
    {
        juce::MemoryBlock state;
        state.fromBase64Encoding (
            juce::PropertiesFile (settingsFile, settingsOptions()).getValue ("filterState"));
        return state;
    }
};

// Plays the signal through the application's ports and returns what came out.
std::vector<float> playThrough (const JackSession& jack, const juce::File& inputFile,
                                const juce::File& outputFile)
{
    outputFile.deleteFile();
    Started loop (shellQuoted ({TALLOWBRIGHT_JACK_LOOP_PATH, jack.server, "Tallowbright",
                                inputFile.getFullPathName(), outputFile.getFullPathName(), "in_", "out_"}));
    if (!loop.finished (60000))
        return {};
    return readRaw (outputFile);
}

// The text tesseract reads off the window's title bar and the strip below it, where notices appear, in
// one line.
juce::String windowText (const Application& app, const juce::String& windowId, const juce::File& picture)
{
    return textOf (app.env, windowId, {0, 0, editorWidth, 90}, picture).replaceCharacters ("\n", " ");
}
// What every test here starts from: an X display, the programs it drives, a private JACK server under a
// name of its own, and a scratch home whose settings file selects the server's device for the application.
class StandaloneApplicationOnJack : public testing::Test
{
protected:
    void SetUp() override
    {
        if (display.name.isEmpty())
            GTEST_SKIP() << "no X display: DISPLAY is not set and no Xvfb server could be started";
        for (const auto* program : {"xdotool", "jackd", "jack_lsp", "jack_connect", "import", "tesseract"})
            if (!onPath (program))
                GTEST_SKIP() << program << " is not installed (scripts/setup.sh installs it)";
    }

    // The server, with no capture ports when captureChannels is 0, and the application's settings with this
    // state beside the signal a test plays (when one is given).
    void startServer (const juce::MemoryBlock& state, const std::vector<float>& input,
                      int captureChannels = 2)
    {
        jack.emplace ("tallowbright-app-" + juce::String (juce::Random::getSystemRandom().nextInt (1 << 30)),
                      period, captureChannels);
        ASSERT_TRUE (jack->up) << "the private JACK server did not start";
        ASSERT_TRUE (scratch.prepare (state, input));
        app.emplace (display.name, *jack, scratch.home);
    }

    // Starts the application and waits for its window and for this many of its ports in the graph.
    void startApplication (int ports)
    {
        app->start();
        ASSERT_TRUE (jack->hasPorts ("Tallowbright", ports)) << "the application's JACK ports did not appear";
        windowId = findWindow (app->env, "Tallowbright");
        ASSERT_TRUE (windowId.isNotEmpty()) << "the application's window did not appear";
    }

    const Display display;
    std::optional<JackSession> jack;
    ScratchHome scratch;
    std::optional<Application> app;
    juce::String windowId;
};
} // namespace

TEST_F (StandaloneApplicationOnJack, RunsOnJackAndKeepsItsDeviceAndStateAcrossARestart)
{
    const auto state = stateWith (settings);
    const auto input = testSignal();
    ASSERT_NO_FATAL_FAILURE (startServer (state, input));
    const auto expected = referenceOutput (state, input);

    for (const auto* start : {"first start", "restart"})
    {
        SCOPED_TRACE (start);
        ASSERT_NO_FATAL_FAILURE (startApplication (4));
        juce::Thread::sleep (1000); // let the editor lay out and paint

        // Plays the file through the application; meanwhile two screenshots of its window.
        Started loop (shellQuoted ({TALLOWBRIGHT_JACK_LOOP_PATH, jack->server, "Tallowbright",
                                    scratch.inputFile.getFullPathName(), scratch.outputFile.getFullPathName(),
                                    "in_", "out_"}));
        juce::Thread::sleep (1200);
        const auto first = screenshot (app->env, windowId, scratch.file ("playing-1.png"));
        juce::Thread::sleep (500);
        const auto second = screenshot (app->env, windowId, scratch.file ("playing-2.png"));
        ASSERT_TRUE (loop.finished (60000)) << "the JACK client did not finish";

        const auto recorded = readRaw (scratch.outputFile);
        ASSERT_EQ (recorded.size(), expected.size()) << "the application passed no or too little audio";
        const auto difference = peakDifferenceDb (recorded, expected);
        std::cout << "[ measured ] " << start << ": output minus the processor's: peak " << difference
                  << " dBFS\n";
        EXPECT_LT (difference, -120.0f) << "the application's output is not the processor's";

        // The meters, scope and goniometers move while audio plays.
        EXPECT_GT (test::differingPixels (first, second), 500) << "the editor's displays did not move";

        ASSERT_TRUE (app->close (windowId)) << "the application did not quit from its close button";
        ASSERT_TRUE (jack->clientGone ("Tallowbright")) << "the JACK server still lists the application";

        // Quitting keeps the JACK device and the state for the next start.
        const auto device = scratch.savedDevice();
        ASSERT_NE (device, nullptr) << "no audio set-up in " << scratch.settingsFile.getFullPathName();
        EXPECT_EQ (device->getStringAttribute ("deviceType"), "JACK");
        EXPECT_EQ (scratch.savedState(), state) << "the saved state is not the one the application was given";
    }
}

// The server killed under the playing application (as a crash or a PipeWire restart ends it) and
// started again: the application stays up, says in its window what happened, and comes back on its own
// with its ports, its connections and the processor it had.
TEST_F (StandaloneApplicationOnJack, ReconnectsToARestartedJackServerWithItsStateAndSaysSoWhileItWaits)
{
    const auto state = stateWith (settings);
    const auto input = testSignal();
    ASSERT_NO_FATAL_FAILURE (startServer (state, input));
    const auto expected = referenceOutput (state, input);
    const auto picture = scratch.file ("window.png");
    ASSERT_NO_FATAL_FAILURE (startApplication (4));

    // A connection the user made by hand, beside the ones the device set-up makes, once the application
    // has settled and looked at the ones it started with.
    juce::Thread::sleep (1500);
    const auto byHand = "system:capture_1 -> Tallowbright:in_2";
    run ({}, {"jack_connect", "-s", jack->server, "system:capture_1", "Tallowbright:in_2"});
    ASSERT_TRUE (waitUntil ([&] { return jack->connections().contains (byHand); }, 20000));
    ASSERT_LT (peakDifferenceDb (playThrough (*jack, scratch.inputFile, scratch.outputFile), expected),
               -120.0f)
        << "the application's output is not the processor's before the server went";

    const auto message = "reconnect as soon as the server is back";
    EXPECT_FALSE (windowText (*app, windowId, picture).contains (message));

    jack->kill();
    EXPECT_TRUE (waitUntil ([&] { return windowText (*app, windowId, picture).contains (message); }, 60000))
        << "the window does not say that the server was lost; it reads: "
        << windowText (*app, windowId, picture);
    // The notice leaves the panels' titles readable (below the window's own title bar).
    const auto titles = textOf (app->env, windowId, {0, 0, editorWidth, 64}, picture).toUpperCase();
    for (const auto* title : {"SATURATION", "FET COMP", "OPTO COMP"})
        EXPECT_TRUE (titles.contains (title))
            << "the notice hides the title " << title << "; the band reads: " << titles;
    ASSERT_TRUE (app->process->running()) << "the application did not survive its server";

    ASSERT_TRUE (jack->start()) << "the private JACK server did not start again";
    ASSERT_TRUE (jack->hasPorts ("Tallowbright", 4, 120000))
        << "the application's JACK ports did not come back";
    EXPECT_TRUE (waitUntil ([&] { return jack->connections().contains (byHand); }, 20000))
        << "the connection made by hand was not made again";
    EXPECT_TRUE (waitUntil ([&] { return !windowText (*app, windowId, picture).contains (message); }, 60000))
        << "the window still says the server is lost";

    // The same processor on the same state: the output equals a fresh processor's again.
    const auto recorded = playThrough (*jack, scratch.inputFile, scratch.outputFile);
    ASSERT_EQ (recorded.size(), expected.size())
        << "the application passed no or too little audio after the restart";
    const auto difference = peakDifferenceDb (recorded, expected);
    std::cout << "[ measured ] after the server's restart: output minus the processor's: peak " << difference
              << " dBFS\n";
    EXPECT_LT (difference, -120.0f) << "the application's output is not the processor's after the restart";

    ASSERT_TRUE (app->close (windowId)) << "the application did not quit from its close button";
    EXPECT_EQ (scratch.savedState(), state) << "the state changed across the server's restart";
    const auto device = scratch.savedDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getStringAttribute ("audioInputDeviceName"), "system");
    EXPECT_EQ (device->getStringAttribute ("audioOutputDeviceName"), "system");
}

// As on PipeWire when the saved "system" device does not exist: the only client that sends audio is a
// sink, whose monitor ports carry back what the application plays. The framework would take its input
// from them; the application takes none, plays on, and keeps the user's choice in its settings.
TEST_F (StandaloneApplicationOnJack, TakesNoInputFromAMonitorPortWhenTheSavedDeviceIsMissing)
{
    ASSERT_NO_FATAL_FAILURE (startServer (stateWith ({}), {}, 0));
    const auto sinkName = "alsa_output.test-card.analog-stereo";
    Started sink (shellQuoted ({TALLOWBRIGHT_JACK_MONITOR_SINK_PATH, jack->server, sinkName}));
    ASSERT_TRUE (jack->hasPorts (sinkName, 4)) << "the sink's ports did not appear";
    ASSERT_NO_FATAL_FAILURE (startApplication (2));
    ASSERT_TRUE (waitUntil (
        [&] { return jack->connections().contains ("Tallowbright:out_1 -> system:playback_1"); }, 20000))
        << "the application does not play to the server's playback ports";

    for (const auto& connection : jack->connections())
        EXPECT_FALSE (connection.matchesWildcard ("*:monitor_* -> Tallowbright:in_*", false))
            << "the application takes its input from a monitor port: " << connection;

    ASSERT_TRUE (app->close (windowId)) << "the application did not quit from its close button";
    const auto device = scratch.savedDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getStringAttribute ("audioInputDeviceName"), "system")
        << "the device the user chose was overwritten";
}

#endif
