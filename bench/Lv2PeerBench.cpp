// What the installed Tallowbright LV2 costs next to three compressors from Debian's LV2 collections, each
// run by the same lilv host of our own (lv2bench gives a plug-in neither the options nor the URID map
// ours needs). 48 kHz, stereo, blocks of a program-like signal; the plug-ins take turns in a rotating
// order, round after round, and each round times every one of them on the thread's CPU clock.
//
//   tallowbright-lv2-peers TALLOWBRIGHT_URI [--block FRAMES] [--rounds N] [--seconds S]
//
// Prints one line per plug-in: "name<TAB>uri<TAB>median ns per frame<TAB>every round's figure<TAB>output
// RMS minus input RMS in dB", and a line "load<TAB>..." with the one-minute load average at the start of
// every round. It measures; it judges nothing.

#include "tests/lv2/Lv2TestHost.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int sourceFrames = 1 << 16;

struct ControlSetting
{
    const char* symbol;
    float value;
};

struct Subject
{
    std::string name, uri;
    std::vector<ControlSetting> controls; // input control ports, by symbol
};

// Tallowbright with everything engaged: the saturation driven, the FET compressor pulling several dB at
// its second ratio, the opto at half peak reduction, both widths at +50 %, the three character modes at
// 100 %, the limiter and volume match on.
Subject tallowbright (const std::string& uri)
{
    return {"Tallowbright",
            uri,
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

// The peers compressing: each at a threshold of -18 dB and 4:1, without make-up gain, the rest at its
// defaults. ZamCompX2's threshold is 0 dB by default, where it would not act on this signal; LSP takes its
// threshold as a gain (0.125893 = -18 dB), Calf's default threshold is 0.125 (-18.06 dB) already.
std::vector<Subject> peers()
{
    return {{"ZamCompX2", "urn:zamaudio:ZamCompX2", {{"thr", -18.0f}, {"rat", 4.0f}, {"mak", 0.0f}}},
            {"LSP Compressor Stereo",
             "http://lsp-plug.in/plugins/lv2/compressor_stereo",
             {{"al", 0.125893f}, {"cr", 4.0f}, {"mk", 1.0f}}},
            {"Calf Compressor",
             "http://calf.sourceforge.net/plugins/Compressor",
             {{"threshold", 0.125f}, {"ratio", 4.0f}, {"makeup", 1.0f}}}};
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
    uint32_t blockSize = 0;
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

    // Output RMS minus input RMS over `seconds` of the signal, in dB: how much the plug-in takes off.
    double levelChangeDb (const std::vector<std::vector<float>>& signal, double seconds)
    {
        double in = 0.0, out = 0.0;
        for (int b = 0; b < (int) (seconds * sampleRate / blockSize); ++b)
        {
            runBlock (signal);
            for (size_t c = 0; c < 2; ++c)
                for (uint32_t i = 0; i < blockSize; ++i)
                {
                    in += (double) host->audioInputs[c][i] * host->audioInputs[c][i];
                    out += (double) host->audioOutputs[c][i] * host->audioOutputs[c][i];
                }
        }
        return 10.0 * std::log10 (out / in);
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
        return fail (
            "usage: tallowbright-lv2-peers TALLOWBRIGHT_URI [--block FRAMES] [--rounds N] [--seconds S]");

    int rounds = 11;
    double secondsPerTurn = 30.0;
    uint32_t blockSize = 512;
    for (int i = 2; i + 1 < argc; i += 2)
    {
        const std::string option (argv[i]);
        if (option == "--rounds")
            rounds = std::max (1, std::stoi (argv[i + 1]));
        else if (option == "--seconds")
            secondsPerTurn = std::max (0.1, std::stod (argv[i + 1]));
        else if (option == "--block")
            blockSize = (uint32_t) std::clamp (std::stoi (argv[i + 1]), 1, 8192);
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
        loaded.push_back ({std::move (subject), std::move (host), blockSize});
    }

    const auto signal = programSignal();

    // A second of audio so that envelopes and smoothers settle, then a second measured for the level.
    std::vector<double> levelChangesDb;
    for (auto& plugin : loaded)
    {
        for (int b = 0; b < (int) (sampleRate / blockSize); ++b)
            plugin.runBlock (signal);
        levelChangesDb.push_back (plugin.levelChangeDb (signal, 1.0));
    }

    const auto blocksPerTurn = std::max (1, (int) (secondsPerTurn * sampleRate / blockSize));
    std::vector<double> loadAverages;
    for (int round = 0; round < rounds; ++round)
    {
        double load = 0.0;
        loadAverages.push_back (getloadavg (&load, 1) == 1 ? load : -1.0);
        for (size_t turn = 0; turn < loaded.size(); ++turn)
        {
            auto& plugin = loaded[(turn + (size_t) round) % loaded.size()];
            const auto start = threadSeconds();
            for (int b = 0; b < blocksPerTurn; ++b)
                plugin.runBlock (signal);
            const auto seconds = threadSeconds() - start;
            plugin.nsPerFrame.push_back (seconds * 1.0e9 / ((double) blocksPerTurn * blockSize));
        }
    }

    for (size_t p = 0; p < loaded.size(); ++p)
    {
        const auto& plugin = loaded[p];
        auto sorted = plugin.nsPerFrame;
        std::sort (sorted.begin(), sorted.end());
        std::cout << plugin.subject.name << "\t" << plugin.subject.uri << "\t" << sorted[sorted.size() / 2]
                  << "\t";
        for (size_t i = 0; i < plugin.nsPerFrame.size(); ++i)
            std::cout << (i == 0 ? "" : " ") << plugin.nsPerFrame[i];
        std::cout << "\t" << levelChangesDb[p] << "\n";
    }
    std::cout << "load";
    for (const auto load : loadAverages)
        std::cout << "\t" << load;
    std::cout << "\n";
    return 0;
}
