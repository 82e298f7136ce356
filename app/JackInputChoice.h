#pragma once

// Which JACK client the application takes its input from when nobody chose one. The framework takes the
// first client that sends audio; on PipeWire that is often a sink, whose monitor ports carry back what
// the application itself plays, so its input would loop its own output.

#include <juce_core/juce_core.h>

#include <optional>
#include <span>

namespace jackinput
{
// One port that sends audio into the graph (a JACK output port), as the server lists it.
struct SourcePort
{
    juce::String name; // "client:port"
    juce::StringArray aliases;
    bool isAudio = true;
};

// A monitor port repeats what a sink plays: PipeWire names them "monitor_FL", "monitor_MONO" and so on,
// in the port's own name or in one of its aliases.
bool isMonitor (const SourcePort& port);

struct InputChoice
{
    juce::String client;
    // Indices among the client's ports in the server's order, as the framework numbers its channels.
    juce::BigInteger channels;
};

// The first client other than `self` that has an audio port that is not a monitor, with up to
// `channelsWanted` of those ports; nothing when every candidate is a monitor.
std::optional<InputChoice> chooseInput (std::span<const SourcePort> ports, const juce::String& self,
                                        int channelsWanted);
} // namespace jackinput
