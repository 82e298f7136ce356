#pragma once

// The desktop application on a private JACK server, as the end-to-end test and the editor's CPU
// benchmark run it: a dummy-driver jackd of our own, processes stopped with SIGTERM, and the settings
// file a user leaves behind after choosing JACK in the audio settings.

#include "tests/support/DesktopSupport.h"
#include "tests/support/SignalKit.h"

#include <memory>
#include <span>

namespace desktop
{
// The rate the private server runs at.
inline constexpr double jackSampleRate = 48000.0;

// The processor's saved state with these raw values set and everything else at its default.
juce::MemoryBlock stateWith (std::span<const test::RawSetting> settings);

// The private server's JACK device at this period, the plug-in's state and the input un-muted.
bool writeJackSettingsFile (const juce::File& file, const juce::MemoryBlock& state, int period);

// A private jackd on the dummy driver at jackSampleRate, under the given name. A server that dies before
// it has cleaned up keeps its slot of the machine's server registry (eight slots) until a server of the
// same name starts again, so a name reused from run to run cannot use them up.
class JackSession
{
public:
    JackSession (const juce::String& name, int period);

    int portsOf (const juce::String& client);
    bool hasPorts (const juce::String& client, int count);

    // The server lets a client go some time after its process ends; a client of the same name that
    // joins before then is renamed ("Tallowbright-01").
    bool clientGone (const juce::String& client);

    juce::String server;
    std::unique_ptr<Started> jackd;
    bool up = false;
};

// Loads a screenshot of a window taken with ImageMagick's import.
juce::Image screenshot (const juce::StringArray& env, const juce::String& windowId, const juce::File& file);
} // namespace desktop
