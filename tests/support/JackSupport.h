#pragma once

// The desktop application on a private JACK server, as the end-to-end test and the editor's CPU
// benchmark run it: a dummy-driver jackd of our own, processes stopped with SIGTERM, and the settings
// file a user leaves behind after choosing JACK in the audio settings.

#include "tests/support/DesktopSupport.h"
#include "tests/support/SignalKit.h"

#include <functional>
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

// A private jackd on the dummy driver at jackSampleRate, under the given name, with two playback ports
// and `captureChannels` capture ports. A server that dies before it has cleaned up keeps its slot of the
// machine's server registry (eight slots) until a server of the same name starts again, so a name reused
// from run to run cannot use them up.
class JackSession
{
public:
    JackSession (const juce::String& name, int period, int captureChannels = 2);

    // Ends the server as a crash would, without a word to its clients; start() brings it back under the
    // same name.
    void kill();
    bool start();

    int portsOf (const juce::String& client);
    // Waits (polling, so that a slow machine only takes longer) until the client has this many ports.
    bool hasPorts (const juce::String& client, int count, int timeoutMs = 20000);
    // Every connection as "from -> to", from jack_lsp -c.
    juce::StringArray connections();

    // The server lets a client go some time after its process ends; a client of the same name that
    // joins before then is renamed ("Tallowbright-01").
    bool clientGone (const juce::String& client);

    juce::String server;
    std::unique_ptr<Started> jackd;
    bool up = false;

private:
    int period, captureChannels;
};

// Polls the condition every 100 ms until it holds or the time is up.
bool waitUntil (const std::function<bool()>& condition, int timeoutMs);

// Loads a screenshot of a window taken with ImageMagick's import.
juce::Image screenshot (const juce::StringArray& env, const juce::String& windowId, const juce::File& file);

// The text in an area of a window, as tesseract reads it from a screenshot.
juce::String textOf (const juce::StringArray& env, const juce::String& windowId, juce::Rectangle<int> area,
                     const juce::File& file);
} // namespace desktop
