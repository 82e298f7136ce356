// Faults of JUCE 7.0.5's JACK device that the desktop application works around in app/JackKeeper.* (with
// app/JackGraph.* and app/JackInputChoice.*), met here on a private JACK server through the framework's own
// device manager, as the application's window opens it. Each test expects the fault, so that it fails once
// a JUCE without it is in use: the workaround can then go, with the test and its entry in
// cmake/JuceVersion.cmake.

#include "tests/support/JackSupport.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

namespace
{
using namespace desktop;

constexpr auto gone = "JUCE no longer has this fault: remove the workaround named in cmake/JuceVersion.cmake "
                      "for this test, then this test.";
constexpr int period = 256;

// The framework's clients find the private server by name, and never start one of their own.
class OnServer
{
public:
    explicit OnServer (const juce::String& server)
    {
        setenv ("JACK_DEFAULT_SERVER", server.toRawUTF8(), 1);
        setenv ("JACK_NO_START_SERVER", "1", 1);
    }

    ~OnServer()
    {
        unsetenv ("JACK_DEFAULT_SERVER");
        unsetenv ("JACK_NO_START_SERVER");
    }
};

// The set-up a user's settings file holds after choosing JACK's "system" device.
std::unique_ptr<juce::XmlElement> systemDevice()
{
    auto device = std::make_unique<juce::XmlElement> ("DEVICESETUP");
    device->setAttribute ("deviceType", "JACK");
    device->setAttribute ("audioOutputDeviceName", "system");
    device->setAttribute ("audioInputDeviceName", "system");
    device->setAttribute ("audioDeviceRate", jackSampleRate);
    device->setAttribute ("audioDeviceBufferSize", period);
    return device;
}

struct Listener final : juce::AudioIODeviceCallback
{
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override
    {
        for (int channel = 0; channel < numOutputs; ++channel)
            if (outputs[channel] != nullptr)
                juce::FloatVectorOperations::clear (outputs[channel], numSamples);
        ++blocks;
    }

    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}

    void audioDeviceStopped() override
    {
        if (!juce::MessageManager::existsAndIsCurrentThread())
            stoppedOnAnotherThread = true;
    }

    void audioDeviceError (const juce::String&) override { errorReported = true; }

    std::atomic<int> blocks{0};
    std::atomic<bool> stoppedOnAnotherThread{false}, errorReported{false};
};

juce::String serverName()
{
    return "tallowbright-juce-" + juce::String (juce::Random::getSystemRandom().nextInt (1 << 30));
}

bool jackInstalled()
{
    return onPath ("jackd") && onPath ("jack_wait") && onPath ("jack_lsp");
}
} // namespace

// The server goes (killed, or PipeWire restarted): the device forgets its client, stops on JACK's thread,
// reads 0 Hz and is no longer open, and says nothing; when the server is back it stays that way. The
// application watches for the stop, tells the user and opens the device again itself.
TEST (JuceWorkaround, JackDeviceStaysClosedWithoutAWordWhenItsServerGoesAndComesBack)
{
    if (!jackInstalled())
        GTEST_SKIP() << "JACK's programs are not installed (scripts/setup.sh installs them)";

    JackSession jack (serverName(), period);
    ASSERT_TRUE (jack.up) << "the private JACK server did not start";
    const OnServer onServer (jack.server);

    juce::AudioDeviceManager devices;
    const auto saved = systemDevice();
    ASSERT_EQ (devices.initialise (2, 2, saved.get(), false), juce::String());
    Listener listener;
    devices.addAudioCallback (&listener);
    ASSERT_TRUE (waitUntil ([&] { return listener.blocks > 20; }, 20000)) << "the device does not run";
    auto* device = devices.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getCurrentSampleRate(), jackSampleRate);

    jack.kill();
    ASSERT_TRUE (waitUntil ([&] { return listener.stoppedOnAnotherThread.load(); }, 20000))
        << "the device did not stop on the thread that saw its server go; JackKeeper::audioDeviceStopped "
           "relies on that. "
        << gone;
    EXPECT_EQ (devices.getCurrentAudioDevice(), device) << gone;
    EXPECT_EQ (device->getCurrentSampleRate(), 0.0) << gone;
    EXPECT_FALSE (device->isOpen()) << gone;
    EXPECT_FALSE (listener.errorReported.load()) << gone;

    ASSERT_TRUE (jack.start()) << "the private JACK server did not start again";
    const int blocksBefore = listener.blocks;
    EXPECT_FALSE (waitUntil ([&] { return listener.blocks > blocksBefore || device->isOpen(); }, 3000))
        << gone;

    devices.removeAudioCallback (&listener);
    devices.closeAudioDevice();
}

// The saved device is missing (as "system" is on PipeWire): the framework falls back to the first client
// that sends audio for its input, though that is a sink whose monitor ports carry back what the application
// plays. The application picks an input of its own (jackinput::chooseInput) or none.
TEST (JuceWorkaround, JackDeviceFallsBackToTheFirstClientForItsInputEvenASinksMonitor)
{
    if (!jackInstalled())
        GTEST_SKIP() << "JACK's programs are not installed (scripts/setup.sh installs them)";

    JackSession jack (serverName(), period, 0);
    ASSERT_TRUE (jack.up) << "the private JACK server did not start";
    const auto sinkName = "alsa_output.test-card.analog-stereo";
    Started sink (shellQuoted ({TALLOWBRIGHT_JACK_MONITOR_SINK_PATH, jack.server, sinkName}));
    ASSERT_TRUE (jack.hasPorts (sinkName, 4)) << "the sink's ports did not appear";
    const OnServer onServer (jack.server);

    juce::AudioDeviceManager devices;
    const auto saved = systemDevice();
    devices.initialise (2, 2, saved.get(), true);

    EXPECT_EQ (devices.getCurrentAudioDeviceType(), "JACK");
    EXPECT_EQ (devices.getAudioDeviceSetup().inputDeviceName, sinkName) << gone;
    devices.closeAudioDevice();
}
