#pragma once

// Keeps the desktop application on its JACK server. JUCE 7.0.5's JACK device forgets its client when
// the server goes (or PipeWire drops it) and then plays nothing, reporting 0 Hz, without a word; and
// when the saved device is missing it falls back to the first clients, taking its input from a sink's
// monitor ports on PipeWire. This watches the device from the message thread, says in the window when
// the server is lost, opens the same devices again when it is back and puts back the connections the
// application's ports had; and it replaces an input the framework picked on its own by one that is not
// a monitor. Both faults are expected by tests/framework/JackDeviceTests.cpp (cmake/JuceVersion.cmake).

#include "app/JackGraph.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

class JackKeeper : private juce::Timer, private juce::AudioIODeviceCallback
{
public:
    // The application's client name in the graph: the framework names it after the plug-in.
    static constexpr const char* clientName = JucePlugin_Name;

    // Made right after the window, before the message loop runs: until then the framework keeps the
    // input muted, so an input it picked on its own is replaced before a sample of it is heard.
    JackKeeper (juce::AudioDeviceManager& devices, juce::ResizableWindow& window);
    ~JackKeeper() override;

    static constexpr const char* lostMessage =
        "The JACK server has gone away and audio has stopped. Tallowbright will reconnect as soon as "
        "the server is back.";

private:
    class Banner : public juce::Component
    {
    public:
        Banner();
        void paint (juce::Graphics&) override;
        void resized() override;

    private:
        juce::Label text;
    };

    void timerCallback() override;
    void watchRunning();
    void tryToReconnect();
    bool usesJack() const;
    bool inputIsFrameworkChoice() const;
    juce::AudioDeviceManager::AudioDeviceSetup
        withOwnInput (juce::AudioDeviceManager::AudioDeviceSetup) const;
    void chooseOwnInput (bool treatAsChosen);
    void showBanner (bool shouldShow);

    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                           int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override;

    enum class State
    {
        running,
        lostSeen,
        lost
    };

    juce::AudioDeviceManager& devices;
    juce::ResizableWindow& window;
    JackGraph graph;
    Banner banner;
    State state = State::running;
    bool wasJack = false;
    static constexpr int bannerHeight = 30;
    // The band of the editor's panel titles, at its standard scale.
    static constexpr int titleBandHeight = 36;
    // Set when the device stops on a thread other than the message thread: only the JACK device's
    // shutdown does that.
    std::atomic<bool> clientLost{false};
    juce::AudioDeviceManager::AudioDeviceSetup setupToRestore;
    bool ownInputToRestore = false;
    std::vector<JackGraph::Connection> connections;

    JUCE_DECLARE_NON_COPYABLE (JackKeeper)
};
