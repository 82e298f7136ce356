#include "app/JackKeeper.h"

#include "editor/KestrelEditor.h"

namespace
{
constexpr const char* jackTypeName = "JACK";
// The processor's main input is stereo.
constexpr int inputChannelsWanted = 2;
// A few looks a second: the server is seen back soon enough, and a missing one costs a failed
// connection attempt each time.
constexpr int pollMilliseconds = 250;

juce::String chosenName (const juce::XmlElement& setup, bool input)
{
    const auto both = setup.getStringAttribute ("audioDeviceName");
    return both.isNotEmpty()
               ? both
               : setup.getStringAttribute (input ? "audioInputDeviceName" : "audioOutputDeviceName");
}
} // namespace

JackKeeper::Banner::Banner()
{
    setOpaque (true);
    text.setText (lostMessage, juce::dontSendNotification);
    text.setFont (juce::Font (16.0f, juce::Font::bold));
    text.setColour (juce::Label::textColourId, juce::Colours::black);
    addAndMakeVisible (text);
}

void JackKeeper::Banner::paint (juce::Graphics& g)
{
    // The framework's own notice (the muted input) is drawn in the same colours.
    auto area = getLocalBounds();
    g.setColour (juce::Colours::darkgoldenrod);
    g.fillRect (area.removeFromBottom (1));
    g.setColour (juce::Colours::lightgoldenrodyellow);
    g.fillRect (area);
}

void JackKeeper::Banner::resized()
{
    text.setBounds (getLocalBounds().reduced (8, 4));
}

JackKeeper::JackKeeper (juce::AudioDeviceManager& deviceManager, juce::ResizableWindow& mainWindow)
    : devices (deviceManager)
    , window (mainWindow)
{
    devices.addAudioCallback (this);
    wasJack = usesJack();
    if (wasJack && inputIsFrameworkChoice() && graph.open())
        chooseOwnInput (false);
    startTimer (pollMilliseconds);
}

JackKeeper::~JackKeeper()
{
    stopTimer();
    devices.removeAudioCallback (this);
    showBanner (false);
}

void JackKeeper::chooseOwnInput (bool treatAsChosen)
{
    const auto current = devices.getAudioDeviceSetup();
    const auto chosen = withOwnInput (current);
    if (chosen == current || devices.setAudioDeviceSetup (chosen, treatAsChosen).isEmpty())
        return;

    auto withoutInput = chosen;
    withoutInput.inputDeviceName = {};
    withoutInput.inputChannels.clear();
    devices.setAudioDeviceSetup (withoutInput, treatAsChosen);
}

bool JackKeeper::usesJack() const
{
    return devices.getCurrentAudioDeviceType() == jackTypeName;
}

// The device manager keeps the set-up the user chose (or the settings file named) apart from the one it
// runs when that was missing.
bool JackKeeper::inputIsFrameworkChoice() const
{
    const auto chosen = devices.createStateXml();
    return chosen == nullptr || chosen->getStringAttribute ("deviceType") != jackTypeName ||
           chosenName (*chosen, true) != devices.getAudioDeviceSetup().inputDeviceName;
}

juce::AudioDeviceManager::AudioDeviceSetup
JackKeeper::withOwnInput (juce::AudioDeviceManager::AudioDeviceSetup setup) const
{
    const auto ports = graph.sourcePorts();
    auto choice = jackinput::chooseInput (ports, clientName, inputChannelsWanted);

    // The framework opens only clients it has listed.
    if (auto* type = devices.getCurrentDeviceTypeObject();
        choice.has_value() && !type->getDeviceNames (true).contains (choice->client))
        choice.reset();

    setup.inputDeviceName = choice.has_value() ? choice->client : juce::String();
    setup.inputChannels = choice.has_value() ? choice->channels : juce::BigInteger();
    setup.useDefaultInputChannels = false;
    return setup;
}

void JackKeeper::timerCallback()
{
    const bool jack = usesJack() || state != State::running;
    const bool becameJack = jack && !wasJack;
    wasJack = jack;
    if (!jack)
    {
        // Another device type stopping on its own thread says nothing about JACK.
        clientLost = false;
        graph.close();
        return;
    }

    switch (state)
    {
        case State::running:
            // Switched to JACK in the settings window: the framework has just picked the first clients, and
            // what the window now shows is taken as the user's.
            if (becameJack && graph.open())
                chooseOwnInput (true);
            watchRunning();
            break;

        case State::lostSeen:
            // The device was told a tick ago; its shutdown handler has long returned, so it can go.
            setupToRestore = devices.getAudioDeviceSetup();
            ownInputToRestore = inputIsFrameworkChoice();
            devices.closeAudioDevice();
            graph.close();
            state = State::lost;
            tryToReconnect();
            break;

        case State::lost:
            // The user opened a device from the settings window meanwhile.
            if (devices.getCurrentAudioDevice() != nullptr)
            {
                state = State::running;
                showBanner (false);
                break;
            }
            tryToReconnect();
            break;
    }
}

void JackKeeper::watchRunning()
{
    if (clientLost.exchange (false))
    {
        state = State::lostSeen;
        showBanner (true);
        return;
    }

    // The connections are asked for only when the server says one changed: each look is a round trip per
    // port, and an application left open on a quiet track should cost next to nothing.
    if (!graph.open() || devices.getCurrentAudioDevice() == nullptr || !graph.takeConnectionChange())
        return;

    // What the ports are wired to now, to wire them again after a loss; nothing is kept from a graph
    // that no longer lists them.
    if (auto now = graph.connectionsOf (clientName))
        connections = std::move (*now);
}

void JackKeeper::tryToReconnect()
{
    if (!graph.open())
        return;

    auto* type = devices.getCurrentDeviceTypeObject();
    type->scanForDevices();

    auto setup = setupToRestore;
    const auto outputs = type->getDeviceNames (false);
    if (setup.outputDeviceName.isNotEmpty() && !outputs.contains (setup.outputDeviceName))
        setup.outputDeviceName = outputs[type->getDefaultDeviceIndex (false)];
    if (ownInputToRestore ||
        (setup.inputDeviceName.isNotEmpty() && !type->getDeviceNames (true).contains (setup.inputDeviceName)))
        setup = withOwnInput (setup);

    if (setup.inputDeviceName.isEmpty() && setup.outputDeviceName.isEmpty())
        return;
    if (devices.setAudioDeviceSetup (setup, false).isNotEmpty() || devices.getCurrentAudioDevice() == nullptr)
        return;

    for (const auto& connection : connections)
        if (graph.hasPort (connection.first) && graph.hasPort (connection.second))
            graph.connect (connection);

    state = State::running;
    showBanner (false);
}

void JackKeeper::showBanner (bool shouldShow)
{
    if (!shouldShow)
    {
        banner.setVisible (false);
        if (auto* parent = banner.getParentComponent())
            parent->removeChildComponent (&banner);
        return;
    }

    if (auto* content = window.getContentComponent())
    {
        // Below the panels' title band, which stays readable, over the top of the displays, which have
        // nothing to show while the server is gone. Scaled as the editor is.
        auto area = content->getLocalBounds();
        for (auto* child : content->getChildren())
            if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (child))
                area = editor->getBoundsInParent();
        const auto scale = (float) area.getWidth() / (float) KestrelEditor::layoutWidth;
        content->addAndMakeVisible (banner);
        banner.setBounds (area.getX(), area.getY() + juce::roundToInt (titleBandHeight * scale),
                          area.getWidth(), juce::roundToInt (bannerHeight * scale));
        banner.toFront (false);
    }
}

void JackKeeper::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs,
                                                   int numOutputs, int numSamples,
                                                   const juce::AudioIODeviceCallbackContext&)
{
    // The device manager adds what every callback writes; this one only listens.
    for (int channel = 0; channel < numOutputs; ++channel)
        if (outputs[channel] != nullptr)
            juce::FloatVectorOperations::clear (outputs[channel], numSamples);
}

void JackKeeper::audioDeviceStopped()
{
    if (!juce::MessageManager::existsAndIsCurrentThread())
        clientLost = true;
}
