/*
 * Picks an input client from the server's list of ports. chooseInput() gathers the client names in
 * list order, then goes through each one's ports until a client yields at least one audio port
 * that is not a monitor. Ports are tied to clients by the text before the first colon.
 */
#include "app/JackInputChoice.h"

namespace jackinput
{
namespace
{
juce::String clientOf (const juce::String& portName)
{
    return portName.upToFirstOccurrenceOf (":", false, false);
}

bool namesMonitor (const juce::String& portName)
{
    return portName.fromLastOccurrenceOf (":", false, false).startsWithIgnoreCase ("monitor_");
}
} // namespace

bool isMonitor (const SourcePort& port)
{
    if (namesMonitor (port.name))
        return true;
    for (const auto& alias : port.aliases)
        if (namesMonitor (alias))
            return true;
    return false;
}

std::optional<InputChoice> chooseInput (std::span<const SourcePort> ports, const juce::String& self,
                                        int channelsWanted)
{
    juce::StringArray clients;
    for (const auto& port : ports)
        clients.addIfNotAlreadyThere (clientOf (port.name));
    clients.removeString (self);

    for (const auto& client : clients)
    {
        InputChoice choice{client, {}};
        int index = 0;
        for (const auto& port : ports)
        {
            if (clientOf (port.name) != client)
                continue;
            if (port.isAudio && !isMonitor (port) && choice.channels.countNumberOfSetBits() < channelsWanted)
                choice.channels.setBit (index);
            // Skipped ports count too: for monitor_FL, capture_1 and capture_2 with two channels
            // wanted, bits 1 and 2 are set, not 0 and 1.
            ++index;
        }
        if (!choice.channels.isZero())
            return choice;
    }
    return std::nullopt;
}
} // namespace jackinput
