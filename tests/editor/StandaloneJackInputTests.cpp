// The input the desktop application takes on its own on a JACK graph: never a sink's monitor ports,
// which would feed its own output back into it. The graphs are the ones JACK and pw-jack show.

#include "app/JackInputChoice.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using jackinput::SourcePort;

// One row of the table: the ports offered to chooseInput and the choice expected from them.
struct Case
{
    const char* graph;
    std::vector<SourcePort> ports; // the ports that send audio, in the server's order
    const char* client;            // empty: no input
    // Zero-based positions among all ports of the chosen client, including those that are not
    // taken. In the pro-audio row the two monitor ports hold 0 and 1, so the first two capture
    // ports are 2 and 3.
    std::vector<int> channels;
};

SourcePort audio (const char* name, juce::StringArray aliases = {})
{
    return {name, aliases, true};
}

// False in the last field marks a port that carries no audio; it still takes up a channel number.
SourcePort midi (const char* name)
{
    return {name, {}, false};
}

// Port order matters: the expected client is the first one with a usable port, so the sink rows
// list the monitors first to show that they are passed over.
const std::vector<Case> cases{
    {"JACK on a sound card", {audio ("system:capture_1"), audio ("system:capture_2")}, "system", {0, 1}},
    {"PipeWire: the sink is listed before the microphone",
     {audio ("alsa_output.pci-0000_00_1f.3.analog-stereo:monitor_FL"),
      audio ("alsa_output.pci-0000_00_1f.3.analog-stereo:monitor_FR"),
      audio ("alsa_input.pci-0000_00_1f.3.analog-stereo:capture_FL"),
      audio ("alsa_input.pci-0000_00_1f.3.analog-stereo:capture_FR")},
     "alsa_input.pci-0000_00_1f.3.analog-stereo",
     {0, 1}},
    {"PipeWire with only a sink: no input at all",
     {audio ("alsa_output.usb-headset.analog-stereo:monitor_FL"),
      audio ("alsa_output.usb-headset.analog-stereo:monitor_FR")},
     "",
     {}},
    {"a mono monitor", {audio ("bluez_output.headset:monitor_MONO")}, "", {}},
    {"the application's own outputs are no input",
     {audio ("Tallowbright:out_1"), audio ("Tallowbright:out_2"),
      audio ("alsa_input.usb-mic.mono:capture_MONO")},
     "alsa_input.usb-mic.mono",
     {0}},
    {"a pro-audio node that both plays and records: its capture ports, counted among all of its ports",
     {audio ("alsa_card.pro-audio:monitor_AUX0"), audio ("alsa_card.pro-audio:monitor_AUX1"),
      audio ("alsa_card.pro-audio:capture_AUX0"), audio ("alsa_card.pro-audio:capture_AUX1"),
      audio ("alsa_card.pro-audio:capture_AUX2")},
     "alsa_card.pro-audio",
     {2, 3}},
    {"a MIDI port counts as a channel but is not taken",
     {midi ("a2j:midi_capture_1"), audio ("synth:out_L"), midi ("synth:midi_out"), audio ("synth:out_R")},
     "synth",
     {0, 2}},
    {"a monitor known only by its alias",
     {audio ("system:capture_1", {"alsa_output.pci.analog-stereo:monitor_FL"}),
      audio ("system:capture_2", {"alsa_output.pci.analog-stereo:monitor_FR"}), audio ("mic:capture_1")},
     "mic",
     {0}},
    {"another client's monitor-sounding name is not a monitor port",
     {audio ("monitor_mixer:out_1"), audio ("monitor_mixer:out_2")},
     "monitor_mixer",
     {0, 1}},
};
} // namespace

TEST (StandaloneJackInput, NeverTakesAMonitorPortAndOtherwiseTheFirstClientsPorts)
{
    for (const auto& c : cases)
    {
        // Names the row in failure messages, since all rows share this one test.
        SCOPED_TRACE (c.graph);
        // The limit of two channels is why the pro-audio row leaves out its third capture port,
        // channel 4.
        const auto choice = jackinput::chooseInput (c.ports, "Tallowbright", 2);
        if (juce::String (c.client).isEmpty())
        {
            // The message is only evaluated when the check fails, so choice is dereferenced only
            // when it holds a value.
            EXPECT_FALSE (choice.has_value()) << "took " << choice->client;
            continue;
        }
        // Ends the whole test on failure, because the lines below dereference choice.
        ASSERT_TRUE (choice.has_value());
        EXPECT_EQ (choice->client, c.client);
        juce::BigInteger expected;
        for (const auto channel : c.channels)
            expected.setBit (channel);
        // Compared as binary text so that a failure shows the channels: {2, 3} reads 1100 and {0,
        // 2} reads 101.
        EXPECT_EQ (choice->channels.toString (2), expected.toString (2));
    }
}
