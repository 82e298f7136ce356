// A JACK client shaped like a PipeWire sink as pw-jack shows it: playback ports that take audio in, and
// monitor ports that send the same audio back out.
//
//   tallowbright-jack-monitor-sink SERVER CLIENT_NAME
//
// Runs until SIGTERM or SIGINT. Exit status: 0 done, 1 usage or JACK failure.

#include <jack/jack.h>

#include <array>
#include <csignal>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>

namespace
{
constexpr std::array channels{"FL", "FR"};

struct Sink
{
    std::array<jack_port_t*, channels.size()> playback{};
    std::array<jack_port_t*, channels.size()> monitor{};
};

volatile std::sig_atomic_t stopRequested = 0;

int process (jack_nframes_t count, void* arg)
{
    auto& sink = *static_cast<Sink*> (arg);
    for (size_t c = 0; c < channels.size(); ++c)
        std::memcpy (jack_port_get_buffer (sink.monitor[c], count),
                     jack_port_get_buffer (sink.playback[c], count), count * sizeof (float));
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: tallowbright-jack-monitor-sink SERVER CLIENT_NAME\n";
        return 1;
    }

    jack_status_t status{};
    auto* client = jack_client_open (argv[2], static_cast<jack_options_t> (JackServerName | JackUseExactName),
                                     &status, argv[1]);
    if (client == nullptr)
    {
        std::cerr << "tallowbright-jack-monitor-sink: cannot reach the JACK server \"" << argv[1] << "\"\n";
        return 1;
    }

    Sink sink;
    for (size_t c = 0; c < channels.size(); ++c)
    {
        sink.playback[c] = jack_port_register (client, ("playback_" + std::string (channels[c])).c_str(),
                                               JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        sink.monitor[c] = jack_port_register (client, ("monitor_" + std::string (channels[c])).c_str(),
                                              JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    }
    jack_set_process_callback (client, process, &sink);
    if (jack_activate (client) != 0)
    {
        std::cerr << "tallowbright-jack-monitor-sink: cannot activate the client\n";
        return 1;
    }

    std::signal (SIGTERM, [] (int) { stopRequested = 1; });
    std::signal (SIGINT, [] (int) { stopRequested = 1; });
    while (stopRequested == 0)
        usleep (50000);

    jack_deactivate (client);
    jack_client_close (client);
    return 0;
}
