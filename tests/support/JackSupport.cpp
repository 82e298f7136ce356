/*
 * Runs a JACK server as a child process for tests, prepares the settings and state an application
 * starts from, and observes the result from outside through command-line tools. JackSession
 * launches jackd through Started and reads ports and connections by parsing what jack_lsp prints.
 * Waiting goes through waitUntil(), which repeats such a listing until it matches. Screenshots go
 * through a file on disk, which is then loaded as an image or handed to tesseract.
 */
#include "tests/support/JackSupport.h"

#include <csignal>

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

JackSession::JackSession (const juce::String& name, int periodToUse, int captureChannelsToUse)
    : server (name)
    , period (periodToUse)
    , captureChannels (captureChannelsToUse)
{
    start();
}

// After a first start, call kill() before calling this again: the new Started is built before the
// assignment releases the old one, so two servers would compete for one name.
bool JackSession::start()
{
    // Synchronous: a client late under load delays the cycle instead of dropping its output.
    jackd = std::make_unique<Started> (
        shellQuoted ({"env", "JACK_NO_AUDIO_RESERVATION=1", "jackd", "--no-realtime", "-S", "-t", "5000",
                      "-n", server, "-d", "dummy", "-r", juce::String ((int) jackSampleRate), "-p",
                      juce::String (period), "-C", juce::String (captureChannels), "-P", "2"}) +
        " >/dev/null 2>&1");
    up = run ({}, {"jack_wait", "-s", server, "-w", "-t", "10"}).contains ("available");
    return up;
}

void JackSession::kill()
{
    // SIGKILL has to go out before the reset below, because the destructor of Started sends
    // SIGTERM, which would let the server say goodbye to its clients.
    if (jackd != nullptr && jackd->processId() > 0)
        ::kill (jackd->processId(), SIGKILL);
    jackd = nullptr;
    up = false;
}

int JackSession::portsOf (const juce::String& client)
{
    int found = 0;
    // The colon keeps a renamed client out of the count: "Tallowbright:" does not match
    // "Tallowbright-01:in". An empty listing counts as 0 ports.
    for (const auto& port : juce::StringArray::fromLines (run ({}, {"jack_lsp", "-s", server})))
        found += port.startsWith (client + ":") ? 1 : 0;
    return found;
}

bool JackSession::hasPorts (const juce::String& client, int count, int timeoutMs)
{
    return waitUntil ([&] { return portsOf (client) >= count; }, timeoutMs);
}

juce::StringArray JackSession::connections()
{
    juce::StringArray pairs;
    juce::String port;
    for (const auto& line : juce::StringArray::fromLines (run ({}, {"jack_lsp", "-s", server, "-c"})))
    {
        if (line.trim().isEmpty())
            continue;
        // An unindented line names a port and the indented lines after it are its peers, so
        // "a:out" followed by " b:in" gives "a:out -> b:in".
        if (!line.startsWithChar (' '))
            port = line;
        else
            pairs.add (port + " -> " + line.trim());
    }
    return pairs;
}

bool JackSession::clientGone (const juce::String& client)
{
    return waitUntil ([&] { return portsOf (client) == 0; }, 20000);
}

bool waitUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    // The condition is tested before the clock, so it runs at least once even with a timeout of 0,
    // and a slow condition can overrun the deadline.
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::Thread::sleep (100);
    }
    return true;
}

juce::Image screenshot (const juce::StringArray& env, const juce::String& windowId, const juce::File& file)
{
    run (env, {"import", "-window", windowId, file.getFullPathName()});
    return juce::ImageFileFormat::loadFrom (file);
}

juce::String textOf (const juce::StringArray& env, const juce::String& windowId, juce::Rectangle<int> area,
                     const juce::File& file)
{
    // Three times the size: tesseract misreads text at the editor's small sizes.
    run (env, {"import", "-window", windowId, "-crop",
               juce::String (area.getWidth()) + "x" + juce::String (area.getHeight()) + "+" +
                   juce::String (area.getX()) + "+" + juce::String (area.getY()),
               "+repage", "-resize", "300%", file.getFullPathName()});
    return run ({}, {"tesseract", file.getFullPathName(), "stdout"}, 30000);
}
} // namespace desktop
