#pragma once

// The desktop application on a private JACK server, as the end-to-end test and the editor's CPU
// benchmark run it: a dummy-driver jackd of our own, processes stopped with SIGTERM, and the settings
// file a user leaves behind after choosing JACK in the audio settings.

#include "DesktopSupport.h"
#include "engine/KestrelProcessor.h"

#include <juce_data_structures/juce_data_structures.h>

#include <csignal>
#include <memory>
#include <span>

namespace desktop
{
struct ParameterSetting
{
    const char* id;
    float value;
};

// The processor's saved state with these raw values set and everything else at its default.
inline juce::MemoryBlock stateWith (std::span<const ParameterSetting> settings)
{
    KestrelProcessor processor;
    for (const auto& setting : settings)
    {
        auto* parameter = processor.parameters.getParameter (setting.id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (setting.value));
    }
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

inline juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}

// The JACK device at this rate and period, the plug-in's state and the input un-muted.
inline bool writeJackSettingsFile (const juce::File& file, const juce::MemoryBlock& state, double sampleRate,
                                   int period)
{
    if (!file.getParentDirectory().createDirectory())
        return false;
    juce::PropertiesFile properties (file, settingsOptions());
    juce::XmlElement device ("DEVICESETUP");
    device.setAttribute ("deviceType", "JACK");
    device.setAttribute ("audioOutputDeviceName", "system");
    device.setAttribute ("audioInputDeviceName", "system");
    device.setAttribute ("audioDeviceRate", sampleRate);
    device.setAttribute ("audioDeviceBufferSize", period);
    properties.setValue ("audioSetup", &device);
    properties.setValue ("filterState", state.toBase64Encoding());
    properties.setValue ("shouldMuteInput", false);
    return properties.save();
}

inline juce::String shellQuoted (const juce::StringArray& words)
{
    juce::StringArray quoted;
    for (const auto& word : words)
        quoted.add (word.quoted ('\''));
    return quoted.joinIntoString (" ");
}

// A process started through the shell, so that it can be stopped with SIGTERM and clean up.
class Started
{
public:
    explicit Started (const juce::String& commandLine)
    {
        if (!process.start (juce::StringArray{"sh", "-c", "echo $$; exec " + commandLine},
                            juce::ChildProcess::wantStdOut))
            return;
        juce::String line;
        char c = 0;
        while (line.length() < 16 && process.readProcessOutput (&c, 1) == 1 && c != '\n')
            line += c;
        pid = line.trim().getIntValue();
    }

    ~Started() { stop(); }

    bool running() { return pid > 0 && process.isRunning(); }
    bool finished (int timeoutMs) { return process.waitForProcessToFinish (timeoutMs); }
    // The program's own process id: the shell execs it.
    int processId() const noexcept { return pid; }

    void stop()
    {
        if (pid > 0 && process.isRunning())
        {
            ::kill (pid, SIGTERM);
            // A JACK server waits up to its client timeout (5 s) for clients that went before it, and
            // one killed before it has cleaned up keeps a slot of the machine's server registry for good.
            if (!process.waitForProcessToFinish (15000))
            {
                process.kill();
                // Reaped here, or it stays a zombie that a JACK server still counts as a live client.
                process.waitForProcessToFinish (5000);
            }
        }
        pid = 0;
    }

private:
    juce::ChildProcess process;
    int pid = 0;

    JUCE_DECLARE_NON_COPYABLE (Started)
};

// A private jackd on the dummy driver at 48 kHz, under the given name. A server that dies before it has
// cleaned up keeps its slot of the machine's server registry (eight slots) until a server of the same
// name starts again, so a name reused from run to run cannot use them up.
class JackSession
{
public:
    JackSession (const juce::String& name, int period)
        : server (name)
    {
        // Synchronous: a client late under load delays the cycle instead of dropping its output.
        jackd = std::make_unique<Started> (
            shellQuoted ({"env", "JACK_NO_AUDIO_RESERVATION=1", "jackd", "--no-realtime", "-S", "-t", "5000",
                          "-n", server, "-d", "dummy", "-r", "48000", "-p", juce::String (period)}) +
            " >/dev/null 2>&1");
        up = run ({}, {"jack_wait", "-s", server, "-w", "-t", "10"}).contains ("available");
    }

    int portsOf (const juce::String& client)
    {
        int found = 0;
        for (const auto& port : juce::StringArray::fromLines (run ({}, {"jack_lsp", "-s", server})))
            found += port.startsWith (client + ":") ? 1 : 0;
        return found;
    }

    bool hasPorts (const juce::String& client, int count)
    {
        for (int wait = 0; wait < 100; ++wait)
        {
            if (portsOf (client) >= count)
                return true;
            juce::Thread::sleep (100);
        }
        return false;
    }

    // The server lets a client go some time after its process ends; a client of the same name that
    // joins before then is renamed ("Tallowbright-01").
    bool clientGone (const juce::String& client)
    {
        for (int wait = 0; wait < 200; ++wait)
        {
            if (portsOf (client) == 0)
                return true;
            juce::Thread::sleep (100);
        }
        return false;
    }

    juce::String server;
    std::unique_ptr<Started> jackd;
    bool up = false;
};

// Loads a screenshot of a window taken with ImageMagick's import.
inline juce::Image screenshot (const juce::StringArray& env, const juce::String& windowId,
                               const juce::File& file)
{
    run (env, {"import", "-window", windowId, file.getFullPathName()});
    return juce::ImageFileFormat::loadFrom (file);
}
} // namespace desktop
