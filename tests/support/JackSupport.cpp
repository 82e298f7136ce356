#include "tests/support/JackSupport.h"

namespace desktop
{
juce::MemoryBlock stateWith (std::span<const test::RawSetting> settings)
{
    KestrelProcessor processor;
    test::setRaw (processor, settings);
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

bool writeJackSettingsFile (const juce::File& file, const juce::MemoryBlock& state, int period)
{
    if (!file.getParentDirectory().createDirectory())
        return false;
    juce::PropertiesFile properties (file, settingsOptions());
    juce::XmlElement device ("DEVICESETUP");
    device.setAttribute ("deviceType", "JACK");
    device.setAttribute ("audioOutputDeviceName", "system");
    device.setAttribute ("audioInputDeviceName", "system");
    device.setAttribute ("audioDeviceRate", jackSampleRate);
    device.setAttribute ("audioDeviceBufferSize", period);
    properties.setValue ("audioSetup", &device);
    properties.setValue ("filterState", state.toBase64Encoding());
    properties.setValue ("shouldMuteInput", false);
    return properties.save();
}

JackSession::JackSession (const juce::String& name, int period)
    : server (name)
{
    // Synchronous: a client late under load delays the cycle instead of dropping its output.
    jackd = std::make_unique<Started> (
        shellQuoted ({"env", "JACK_NO_AUDIO_RESERVATION=1", "jackd", "--no-realtime", "-S", "-t", "5000",
                      "-n", server, "-d", "dummy", "-r", juce::String ((int) jackSampleRate), "-p",
                      juce::String (period)}) +
        " >/dev/null 2>&1");
    up = run ({}, {"jack_wait", "-s", server, "-w", "-t", "10"}).contains ("available");
}

int JackSession::portsOf (const juce::String& client)
{
    int found = 0;
    for (const auto& port : juce::StringArray::fromLines (run ({}, {"jack_lsp", "-s", server})))
        found += port.startsWith (client + ":") ? 1 : 0;
    return found;
}

bool JackSession::hasPorts (const juce::String& client, int count)
{
    for (int wait = 0; wait < 100; ++wait)
    {
        if (portsOf (client) >= count)
            return true;
        juce::Thread::sleep (100);
    }
    return false;
}

bool JackSession::clientGone (const juce::String& client)
{
    for (int wait = 0; wait < 200; ++wait)
    {
        if (portsOf (client) == 0)
            return true;
        juce::Thread::sleep (100);
    }
    return false;
}

juce::Image screenshot (const juce::StringArray& env, const juce::String& windowId, const juce::File& file)
{
    run (env, {"import", "-window", windowId, file.getFullPathName()});
    return juce::ImageFileFormat::loadFrom (file);
}
} // namespace desktop
