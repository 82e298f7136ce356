// What the installed Tallowbright LV2 costs next to three compressors from Debian's LV2 collections, each
// run by the same lilv host of our own (lv2bench gives a plug-in neither the options nor the URID map
// ours needs). 48 kHz, stereo, 512-frame blocks of a program-like signal; the plug-ins take turns in a
// rotating order, round after round, and each round times every one of them on the thread's CPU clock.
//
//   tallowbright-lv2-peers TALLOWBRIGHT_URI [--rounds N] [--seconds S]
//
// Prints one line per plug-in: "name<TAB>uri<TAB>median ns per frame<TAB>every round's figure".
// It measures; it judges nothing.

#include "tests/lv2/Lv2TestHost.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr uint32_t blockSize = 512;
constexpr int sourceFrames = 1 << 16;

struct ControlSetting
{
    const char* symbol;
    float value;
};

struct ParameterSetting
{
    const char* id;
    float value;
};

struct Subject
{
    std::string name, uri;
    std::vector<ControlSetting> controls;     // input control ports, by symbol
    std::vector<ParameterSetting> parameters; // patch:Set properties under the plug-in's URI
};

// Tallowbright with everything engaged: the saturation driven, the FET compressor pulling several dB at
// its second ratio, the opto at half peak reduction, both widths at +50 %, the three character modes at
// 100 %, the limiter and volume match on.
Subject tallowbright (const std::string& uri)
{
    return {"Tallowbright",
            uri,
            {},
            {{"DRIVE", 60.0f},
             {"FET_INPUT", 6.0f},
             {"FET_RATIO", 1.0f},
             {"OPTO_PEAK", 50.0f},
             {"WIDTH", 50.0f},
             {"FINAL_WIDTH", 50.0f},
             {"ZEL_GLUE", 100.0f},
             {"ZEL_SMEAR", 100.0f},
             {"ZEL_PUSH", 100.0f},
             {"LIMIT_ON", 1.0f},
             {"VOL_MATCH", 1.0f}}};
}

// The peers at their defaults, which compress this signal, except the threshold of ZamCompX2 (0 dB by
// default, where it would not act).
std::vector<Subject> peers()
{
    return {{"ZamCompX2", "urn:zamaudio:ZamCompX2", {{"thr", -18.0f}}, {}},
            {"LSP Compressor Stereo", "http://lsp-plug.in/plugins/lv2/compressor_stereo", {}, {}},
            {"Calf Compressor", "http://calf.sourceforge.net/plugins/Compressor", {}, {}}};
}

// Bass, a tone per channel and some noise, about -10 dBFS RMS: what the chain benchmark plays.
std::vector<std::vector<float>> programSignal()
{
    std::minstd_rand random (1234);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<std::vector<float>> channels (2, std::vector<float> (sourceFrames));
    for (size_t c = 0; c < 2; ++c)
        for (int i = 0; i < sourceFrames; ++i)
        {
            const auto t = (double) i / sampleRate;
            const auto twoPi = 2.0 * std::numbers::pi;
            channels[c][(size_t) i] = 0.35f * (float) std::sin (twoPi * 55.0 * t) +
                                      0.2f * (float) std::sin (twoPi * (c == 0 ? 440.0 : 660.0) * t) +
                                      0.1f * noise (random);
        }
    return channels;
}

double threadSeconds()
{
    timespec now{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
}

struct Loaded
{
    Subject subject;
    std::unique_ptr<lv2host::Host> host;
    int position = 0;
    std::vector<double> nsPerFrame;

    // Copies the next block of the signal into the first two inputs (any others, a sidechain, stay silent)
    // and runs it.
    void runBlock (const std::vector<std::vector<float>>& signal)
    {
        for (size_t c = 0; c < 2; ++c)
            std::copy_n (signal[c].begin() + position, blockSize, host->audioInputs[c]);
        position = (position + (int) blockSize) % (sourceFrames - (int) blockSize);
        host->run (blockSize, [] {});
    }
};

int fail (const std::string& message)
{
    std::cerr << "tallowbright-lv2-peers: " << message << "\n";
    return 1;
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc < 2)
        return fail ("usage: tallowbright-lv2-peers TALLOWBRIGHT_URI [--rounds N] [--seconds S]");

    int rounds = 11;
    double secondsPerTurn = 30.0;
    for (int i = 2; i + 1 < argc; i += 2)
    {
        const std::string option (argv[i]);
        if (option == "--rounds")
            rounds = std::max (1, std::stoi (argv[i + 1]));
        else if (option == "--seconds")
            secondsPerTurn = std::max (0.1, std::stod (argv[i + 1]));
        else
            return fail ("unknown option " + option);
    }

    std::vector<Loaded> loaded;
    auto subjects = peers();
    subjects.insert (subjects.begin(), tallowbright (argv[1]));
    for (auto& subject : subjects)
    {
        auto host = std::make_unique<lv2host::Host> (subject.uri.c_str(), sampleRate, blockSize);
        if (!host->ok())
            return fail (subject.name + ": " + host->error());
        if (host->audioInputs.size() < 2 || host->audioOutputs.size() < 2)
            return fail (subject.name + " has no stereo input and output");
        for (const auto& control : subject.controls)
            if (!host->setControl (control.symbol, control.value))
                return fail (subject.name + " has no control port " + control.symbol);
        loaded.push_back ({std::move (subject), std::move (host)});
    }

    const auto signal = programSignal();

    // Settings first, read back so that a misspelt or ignored one stops the run, then a second of audio so
    // that envelopes and smoothers settle.
    for (auto& plugin : loaded)
    {
        auto& host = *plugin.host;
        const auto property = [&] (const char* id)
        { return host.getUrids() (plugin.subject.uri + ":" + id); };
        host.run (blockSize,
                  [&]
                  {
                      for (const auto& parameter : plugin.subject.parameters)
                          host.set (property (parameter.id), parameter.value);
                  });
        for (const auto& parameter : plugin.subject.parameters)
        {
            const auto answers = host.run (blockSize, [&] { host.get (property (parameter.id)); });
            if (answers.size() != 1 || std::abs (answers[0].second - parameter.value) > 1.0e-3f)
                return fail (plugin.subject.name + " did not take " + parameter.id);
        }
        for (int b = 0; b < (int) (sampleRate / blockSize); ++b)
            plugin.runBlock (signal);
    }

    const auto blocksPerTurn = std::max (1, (int) (secondsPerTurn * sampleRate / blockSize));
    for (int round = 0; round < rounds; ++round)
        for (size_t turn = 0; turn < loaded.size(); ++turn)
        {
            auto& plugin = loaded[(turn + (size_t) round) % loaded.size()];
            const auto start = threadSeconds();
            for (int b = 0; b < blocksPerTurn; ++b)
                plugin.runBlock (signal);
            const auto seconds = threadSeconds() - start;
            plugin.nsPerFrame.push_back (seconds * 1.0e9 / ((double) blocksPerTurn * blockSize));
        }

    for (auto& plugin : loaded)
    {
        auto sorted = plugin.nsPerFrame;
        std::sort (sorted.begin(), sorted.end());
        std::cout << plugin.subject.name << "\t" << plugin.subject.uri << "\t" << sorted[sorted.size() / 2]
                  << "\t";
        for (size_t i = 0; i < plugin.nsPerFrame.size(); ++i)
            std::cout << (i == 0 ? "" : " ") << plugin.nsPerFrame[i];
        std::cout << "\n";
    }
    return 0;
}
