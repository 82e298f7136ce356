// An LV2 host that bounces as a DAW does: the plug-in plays in real time first (noise, settings on its
// control ports from the second block on), then the host turns its free-wheeling port on, without
// deactivating, and runs a file through it offline, compensating the latency the plug-in reports as a host
// aligns a track. The caller compares the result with the renderer's.
//
//   tallowbright-lv2-freewheel PLUGIN_URI INPUT OUTPUT [ID=VALUE...]
//
// INPUT and OUTPUT are raw interleaved stereo 32-bit float at 48 kHz; VALUE is the raw parameter value.

#include "tests/lv2/Lv2TestHost.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>

namespace
{
constexpr uint32_t blockSize = 1024;
constexpr int realtimeBlocks = 20;

int fail (const std::string& what)
{
    std::printf ("FAIL: %s\n", what.c_str());
    return 1;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf (stderr, "usage: tallowbright-lv2-freewheel PLUGIN_URI INPUT OUTPUT [ID=VALUE...]\n");
        return 2;
    }

    std::ifstream inputFile (argv[2], std::ios::binary);
    std::vector<char> bytes ((std::istreambuf_iterator<char> (inputFile)), std::istreambuf_iterator<char>());
    if (!inputFile.is_open() || bytes.empty() || bytes.size() % (2 * sizeof (float)) != 0)
        return fail (std::string ("cannot read stereo float samples from ") + argv[2]);
    std::vector<float> input (bytes.size() / sizeof (float));
    std::copy (bytes.begin(), bytes.end(), reinterpret_cast<char*> (input.data()));

    lv2host::Host host (argv[1], 48000.0, blockSize);
    if (!host.ok())
        return fail (host.error());
    if (!host.freeWheelingPort || host.audioInputs.size() != 2 || host.audioOutputs.size() != 2)
        return fail ("the plug-in has no free-wheeling port or not two audio inputs and outputs");

    std::vector<std::pair<std::string, float>> settings;
    for (int i = 4; i < argc; ++i)
    {
        const std::string setting (argv[i]);
        const auto equals = setting.find ('=');
        if (equals == std::string::npos)
            return fail ("bad setting " + setting);
        settings.emplace_back (setting.substr (0, equals), std::stof (setting.substr (equals + 1)));
    }

    // Real time: the settings, then noise, whose traces the offline run must not hear.
    std::minstd_rand random (5);
    std::uniform_real_distribution<float> noise (-0.8f, 0.8f);
    host.setFreeWheeling (false);
    for (int b = 0; b < realtimeBlocks; ++b)
    {
        for (auto* channel : host.audioInputs)
            std::generate (channel, channel + blockSize, [&] { return noise (random); });
        if (b == 1)
            for (const auto& [symbol, value] : settings)
                if (!host.setControl (symbol.c_str(), value))
                    return fail ("the plug-in has no control port " + symbol);
        host.run (blockSize, [] {});
    }
    const int realtimeLatency = host.reportedLatency();

    // Offline, as a bounce: the latency reported is dropped from the start and as many silent frames
    // follow the input.
    host.setFreeWheeling (true);
    const auto frames = (int64_t) input.size() / 2;
    std::vector<float> output;
    output.reserve (input.size());
    int64_t toDrop = -1;

    for (int64_t start = 0; (int64_t) output.size() / 2 < frames; start += blockSize)
    {
        for (uint32_t i = 0; i < blockSize; ++i)
            for (size_t c = 0; c < 2; ++c)
                host.audioInputs[c][i] = start + i < frames ? input[(size_t) (start + i) * 2 + c] : 0.0f;

        host.run (blockSize, [] {});

        if (toDrop < 0)
        {
            toDrop = host.reportedLatency();
            if (toDrop != realtimeLatency)
                return fail ("the latency changed from " + std::to_string (realtimeLatency) +
                             " in real time to " + std::to_string (toDrop) +
                             " offline: a host bouncing would not compensate it");
        }

        for (uint32_t i = 0; i < blockSize && (int64_t) output.size() / 2 < frames; ++i)
        {
            if (toDrop > 0)
            {
                --toDrop;
                continue;
            }
            output.push_back (host.audioOutputs[0][i]);
            output.push_back (host.audioOutputs[1][i]);
        }
    }

    std::ofstream outputFile (argv[3], std::ios::binary);
    outputFile.write (reinterpret_cast<const char*> (output.data()),
                      (std::streamsize) (output.size() * sizeof (float)));
    if (!outputFile)
        return fail (std::string ("cannot write ") + argv[3]);

    std::printf ("rendered %lld frames offline after %d real-time blocks; latency %d samples\n",
                 (long long) frames, realtimeBlocks, realtimeLatency);
    return 0;
}
