// A JACK client pair for the host tests: "source" plays a stereo file into another client's inputs and
// "sink" records that client's outputs, so audio goes through a host exactly as a user would patch it.
// Both clients live in this process so that JACK orders them source -> host -> sink within one cycle.
//
//   tallowbright-jack-loop SERVER TARGET_CLIENT INPUT.f32 OUTPUT.f32 [IN_PREFIX OUT_PREFIX]
//
// The target's ports are IN_PREFIX1, IN_PREFIX2 and OUT_PREFIX1, OUT_PREFIX2 (default audio_in_ and
// audio_out_, an LV2 host's names).
// Files are raw interleaved stereo 32-bit float (sox -t f32). The output starts at the first sample
// the target produced from the input and has the input's length. Exit status: 0 done, 1 usage or JACK
// failure, 2 file failure, 3 the target produced nothing.

#include <jack/jack.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int numChannels = 2;

struct Loop
{
    std::vector<float> input;    // interleaved
    std::vector<float> recorded; // interleaved, sized for input plus margin
    size_t frames = 0;
    std::atomic<bool> armed{false};
    std::atomic<size_t> played{0};
    std::atomic<size_t> recordedFrames{0};
    std::atomic<long> firstOutputFrame{-1};

    jack_client_t* source = nullptr;
    jack_client_t* sink = nullptr;
    std::array<jack_port_t*, numChannels> sourcePorts{};
    std::array<jack_port_t*, numChannels> sinkPorts{};
};

int playSource (jack_nframes_t count, void* arg)
{
    auto& loop = *static_cast<Loop*> (arg);
    std::array<float*, numChannels> out{};
    for (int c = 0; c < numChannels; ++c)
        out[(size_t) c] = static_cast<float*> (jack_port_get_buffer (loop.sourcePorts[(size_t) c], count));

    // Armed once per cycle: the file starts on a period boundary, as the renderer's first block does.
    const bool armed = loop.armed.load (std::memory_order_relaxed);
    auto position = loop.played.load (std::memory_order_relaxed);
    for (jack_nframes_t i = 0; i < count; ++i)
    {
        const bool playing = armed && position < loop.frames;
        for (int c = 0; c < numChannels; ++c)
            out[(size_t) c][i] = playing ? loop.input[position * numChannels + (size_t) c] : 0.0f;
        if (playing)
            ++position;
    }
    loop.played.store (position, std::memory_order_relaxed);
    return 0;
}

// Records from the first non-silent output sample on; the target is silent until the source plays.
int recordSink (jack_nframes_t count, void* arg)
{
    auto& loop = *static_cast<Loop*> (arg);
    std::array<const float*, numChannels> in{};
    for (int c = 0; c < numChannels; ++c)
        in[(size_t) c] = static_cast<const float*> (jack_port_get_buffer (loop.sinkPorts[(size_t) c], count));

    auto position = loop.recordedFrames.load (std::memory_order_relaxed);
    const auto capacity = loop.recorded.size() / numChannels;
    for (jack_nframes_t i = 0; i < count && position < capacity; ++i)
    {
        const bool started = position > 0 || in[0][i] != 0.0f || in[1][i] != 0.0f;
        if (!started)
            continue;
        for (int c = 0; c < numChannels; ++c)
            loop.recorded[position * numChannels + (size_t) c] = in[(size_t) c][i];
        ++position;
    }
    loop.recordedFrames.store (position, std::memory_order_relaxed);
    return 0;
}

bool connect (jack_client_t* client, const std::string& from, const std::string& to)
{
    const auto result = jack_connect (client, from.c_str(), to.c_str());
    if (result != 0)
        std::cerr << "tallowbright-jack-loop: cannot connect " << from << " to " << to << "\n";
    return result == 0;
}

jack_client_t* openClient (const std::string& server, const char* name)
{
    jack_status_t status{};
    auto* client = jack_client_open (name, JackServerName, &status, server.c_str());
    if (client == nullptr)
        std::cerr << "tallowbright-jack-loop: cannot reach the JACK server \"" << server << "\" (status "
                  << status << ")\n";
    return client;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 5 && argc != 7)
    {
        std::cerr << "usage: tallowbright-jack-loop SERVER TARGET_CLIENT INPUT.f32 OUTPUT.f32 [IN_PREFIX "
                     "OUT_PREFIX]\n";
        return 1;
    }

    const std::string server = argv[1], target = argv[2];
    const std::string inPrefix = argc == 7 ? argv[5] : "audio_in_",
                      outPrefix = argc == 7 ? argv[6] : "audio_out_";
    Loop loop;

    {
        std::ifstream file (argv[3], std::ios::binary | std::ios::ate);
        if (!file)
        {
            std::cerr << "tallowbright-jack-loop: cannot read " << argv[3] << "\n";
            return 2;
        }
        loop.input.resize ((size_t) file.tellg() / sizeof (float));
        file.seekg (0);
        file.read (reinterpret_cast<char*> (loop.input.data()),
                   (std::streamsize) (loop.input.size() * sizeof (float)));
        loop.frames = loop.input.size() / numChannels;
        loop.recorded.assign (loop.input.size(), 0.0f);
    }

    loop.source = openClient (server, "tb_source");
    loop.sink = openClient (server, "tb_sink");
    if (loop.source == nullptr || loop.sink == nullptr)
        return 1;

    for (int c = 0; c < numChannels; ++c)
    {
        const auto index = std::to_string (c + 1);
        loop.sourcePorts[(size_t) c] = jack_port_register (loop.source, ("out_" + index).c_str(),
                                                           JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        loop.sinkPorts[(size_t) c] = jack_port_register (loop.sink, ("in_" + index).c_str(),
                                                         JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    }

    jack_set_process_callback (loop.source, playSource, &loop);
    jack_set_process_callback (loop.sink, recordSink, &loop);
    if (jack_activate (loop.source) != 0 || jack_activate (loop.sink) != 0)
    {
        std::cerr << "tallowbright-jack-loop: cannot activate the clients\n";
        return 1;
    }

    bool connected = true;
    for (int c = 0; c < numChannels; ++c)
    {
        const auto index = std::to_string (c + 1);
        connected =
            connect (loop.source, "tb_source:out_" + index, target + ":" + inPrefix + index) && connected;
        connected = connect (loop.sink, target + ":" + outPrefix + index, "tb_sink:in_" + index) && connected;
    }
    if (!connected)
        return 1;

    // Let the connections settle for a few cycles before the first sample goes out.
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    loop.armed = true;

    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::milliseconds (2000 + (long) (loop.frames * 4000 / jack_get_sample_rate (loop.sink)));
    while (loop.recordedFrames.load() < loop.frames && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));

    jack_deactivate (loop.source);
    jack_deactivate (loop.sink);
    jack_client_close (loop.source);
    jack_client_close (loop.sink);

    const auto frames = loop.recordedFrames.load();
    if (frames == 0)
    {
        std::cerr << "tallowbright-jack-loop: " << target << " produced no audio\n";
        return 3;
    }
    if (frames < loop.frames)
        std::cerr << "tallowbright-jack-loop: recorded only " << frames << " of " << loop.frames
                  << " frames\n";

    std::ofstream out (argv[4], std::ios::binary | std::ios::trunc);
    out.write (reinterpret_cast<const char*> (loop.recorded.data()),
               (std::streamsize) (frames * numChannels * sizeof (float)));
    if (!out.flush())
    {
        std::cerr << "tallowbright-jack-loop: cannot write " << argv[4] << "\n";
        return 2;
    }
    return frames == loop.frames ? 0 : 3;
}
