// Cost of the processor per stereo frame: each stage alone, the character modes, the output section and
// the whole chain, on a stereo stream in host-sized blocks. Each benchmark reports "ns/frame" and "xRT"
// (seconds of audio processed per second of CPU time).

#include "engine/FetStage.h"
#include "engine/KestrelProcessor.h"
#include "engine/OptoStage.h"
#include "engine/OutputSection.h"
#include "engine/SaturationStage.h"
#include "engine/WidthStage.h"
#include "tests/support/SignalKit.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <string>

namespace
{
// What the stream carries; the last three show whether the cost depends on the signal.
enum class Signal
{
    program,
    silence,
    fullScaleNoise,
    denormal
};

const char* signalName (Signal signal)
{
    switch (signal)
    {
        case Signal::program:
            return "program";
        case Signal::silence:
            return "silence";
        case Signal::fullScaleNoise:
            return "noise";
        case Signal::denormal:
            return "denormal";
    }

    return "";
}

using test::setRaw;

// Every stage engaged with settings a user would dial in: both compressors pulling several dB, the
// saturation driven, the width stages at +-50 % with a side cutoff, all three character modes at 100 %,
// volume match and the ceiling on.
void engageEverything (KestrelProcessor& p)
{
    using namespace ParamIDs;
    const test::RawSetting everything[] = {
        {drive, 50.0f},       {fetInput, 6.0f},      {fetRatio, 1.0f},       {fetScHpf, 60.0f},
        {optoPeak, 50.0f},    {optoGain, 3.0f},      {scHpf, 60.0f},         {width, 50.0f},
        {finalWidth, -50.0f}, {preWidthHpf, 150.0f}, {postWidthHpf, 150.0f}, {zelGlue, 100.0f},
        {zelSmear, 100.0f},   {zelPush, 100.0f},     {volMatch, 1.0f},       {limitOn, 1.0f},
        {limitCeil, -1.0f}};

    setRaw (p, everything);
}

// A processor prepared for one rate and block size, fed from a long pre-computed stereo stream so that
// the stages see moving audio rather than their own output over and over.
struct Rig
{
    static constexpr int sourceFrames = 1 << 16;

    test::ProcessorFixture fixture;
    KestrelProcessor& processor = *fixture.processor;
    juce::AudioBuffer<float> source{2, sourceFrames};
    juce::AudioBuffer<float> block;
    int position = 0;

    Rig (double rate, int frames, bool oversampled, Signal signal, std::vector<test::RawSetting> extra = {})
    {
        // As the plug-in formats make it, with no editor open.
        processor.feedDisplayOnlyToEditors();
        engageEverything (processor);
        setRaw (processor, ParamIDs::osRender, oversampled ? 1.0f : 0.0f);
        setRaw (processor, extra);
        fixture.prepare (rate, frames, 2, oversampled);
        fill (signal, rate);

        const int workFrames = oversampled ? frames * 4 : frames;
        block.setSize (2, workFrames);
    }

    void fill (Signal signal, double rate)
    {
        juce::Random random (1234);

        switch (signal)
        {
            case Signal::program:
            {
                // Bass, a mid tone and some air, about -10 dBFS RMS with peaks near -2 dBFS; the channels
                // differ so the width stages have a side signal to work on.
                test::fillNoise (source, 0.1f, random);
                juce::AudioBuffer<float> tone (2, sourceFrames);

                for (int c = 0; c < 2; ++c)
                {
                    test::fillSine (tone, 0, 55.0, rate, 0.35f);
                    test::fillSine (tone, 1, c == 0 ? 440.0 : 660.0, rate, 0.2f);
                    source.addFrom (c, 0, tone, 0, 0, sourceFrames);
                    source.addFrom (c, 0, tone, 1, 0, sourceFrames);
                }
                break;
            }
            case Signal::silence:
                source.clear();
                break;
            case Signal::fullScaleNoise:
                test::fillNoise (source, 1.0f, random);
                break;
            case Signal::denormal:
                test::fillNoise (source, 1.0e-39f, random);
                break;
        }
    }

    // One host block of the stream through processBlock, kept from being optimised away.
    void processNext (int frames)
    {
        auto& buffer = next (frames);
        juce::AudioBuffer<float> host (buffer.getArrayOfWritePointers(), 2, frames);
        fixture.process (host);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    // The next stretch of the stream in a buffer of the given length (the host block, or the
    // oversampled working length when a piece of the chain is measured on its own).
    juce::AudioBuffer<float>& next (int frames)
    {
        if (position + frames > sourceFrames)
            position = 0;

        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, source, c, position, frames);

        position += frames;
        return block;
    }
};

void report (benchmark::State& state, double frames, double rate)
{
    // A rate counter with kInvert reports time per unit: CPU time / (frames * 1e-9) is ns per frame.
    state.counters["ns/frame"] =
        benchmark::Counter (frames * 1.0e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["xRT"] = benchmark::Counter (frames / rate, benchmark::Counter::kIsRate);
}

// One piece of the chain on its own, called the way processBlock calls it (denormals flushed).
void runPiece (benchmark::State& state, const std::function<void (KestrelProcessor&)>& configure,
               const std::function<void (KestrelProcessor&, juce::AudioBuffer<float>&)>& piece, Signal signal)
{
    constexpr double rate = 48000.0;
    constexpr int frames = 512;
    auto rig = std::make_unique<Rig> (rate, frames, false, signal);
    configure (rig->processor);
    juce::ScopedNoDenormals noDenormals;

    double processed = 0.0;

    for (auto _ : state)
    {
        auto& buffer = rig->next (frames);
        piece (rig->processor, buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
        processed += frames;
    }

    report (state, processed, rate);
}

// The whole processor through processBlock, as a host calls it.
void runChain (benchmark::State& state, double rate, int frames, bool oversampled, Signal signal,
               std::vector<test::RawSetting> extra = {})
{
    auto rig = std::make_unique<Rig> (rate, frames, oversampled, signal, std::move (extra));
    double processed = 0.0;

    for (auto _ : state)
    {
        rig->processNext (frames);
        processed += frames;
    }

    report (state, processed, rate);
}

// The whole chain while every continuous parameter glides: the host's automation moves each one a step of
// 1 % of its range (as a normalised value) at every block, back and forth between 20 % and 80 %, so no
// glide ever arrives. Setting the parameters is not timed.
void runGlidingChain (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    constexpr int frames = 512;
    auto rig = std::make_unique<Rig> (rate, frames, false, Signal::program);
    std::vector<juce::RangedAudioParameter*> moving;

    for (const auto& spec : parameterTable)
        if (spec.type == ParameterType::floating)
            moving.push_back (rig->processor.parameters.getParameter (spec.id));

    double processed = 0.0;
    int step = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        const float phase = (float) (step++ % 120) / 60.0f;
        const float position = 0.2f + 0.6f * (phase < 1.0f ? phase : 2.0f - phase);

        for (auto* parameter : moving)
            parameter->setValueNotifyingHost (position);

        state.ResumeTiming();

        rig->processNext (frames);
        processed += frames;
    }

    report (state, processed, rate);
}

// Bypass every stage and mode except the one measured, so that the settings are the only difference.
void only (KestrelProcessor& p, std::initializer_list<const char*> keepOn)
{
    using namespace ParamIDs;

    for (auto* bypass : {satBypass, fetBypass, optoBypass, preWidthBypass, postWidthBypass})
        setRaw (p, bypass, 1.0f);

    for (auto* mode : {zelGlue, zelSmear, zelPush})
        setRaw (p, mode, 0.0f);

    for (auto* id : keepOn)
    {
        if (juce::String (id).endsWith ("BYPASS"))
            setRaw (p, id, 0.0f);
        else
            setRaw (p, id, 100.0f);
    }
}

void registerPieces()
{
    using namespace ParamIDs;
    using Piece = std::function<void (KestrelProcessor&, juce::AudioBuffer<float>&)>;

    struct Case
    {
        std::string name;
        std::function<void (KestrelProcessor&)> configure;
        Piece piece;
    };

    const std::vector<Case> cases{
        {"Stage/Saturation", [] (auto& p) { only (p, {satBypass}); }, processSaturationStage},
        {"Stage/FET", [] (auto& p) { only (p, {fetBypass}); }, processFetStage},
        {"Stage/Opto", [] (auto& p) { only (p, {optoBypass}); }, processOptoStage},
        {"Stage/PreWidth", [] (auto& p) { only (p, {preWidthBypass}); }, processPreWidthStage},
        {"Stage/PostWidth", [] (auto& p) { only (p, {postWidthBypass}); }, processPostWidthStage},
        {"Character/Glue", [] (auto& p) { only (p, {zelGlue}); },
         [] (KestrelProcessor& p, juce::AudioBuffer<float>& b) { p.processCharacterModes (b); }},
        {"Character/Smear", [] (auto& p) { only (p, {zelSmear}); },
         [] (KestrelProcessor& p, juce::AudioBuffer<float>& b) { p.processCharacterModes (b); }},
        {"Character/Push", [] (auto& p) { only (p, {zelPush}); },
         [] (KestrelProcessor& p, juce::AudioBuffer<float>& b) { p.processCharacterModes (b); }},
        {"Character/All",
         [] (auto& p) {
             only (p, {zelGlue, zelSmear, zelPush});
         },
         [] (KestrelProcessor& p, juce::AudioBuffer<float>& b) { p.processCharacterModes (b); }},
        {"OutputSection", [] (auto&) {},
         [] (KestrelProcessor& p, juce::AudioBuffer<float>& b) { processOutputSection (p, b, 2); }},
    };

    for (const auto& c : cases)
        for (auto signal : {Signal::program, Signal::silence, Signal::fullScaleNoise, Signal::denormal})
            benchmark::RegisterBenchmark ((c.name + "/" + signalName (signal)).c_str(),
                                          [c, signal] (benchmark::State& state)
                                          { runPiece (state, c.configure, c.piece, signal); });
}

void registerChain()
{
    const auto add = [] (const std::string& name, double rate, int frames, bool oversampled, Signal signal)
    {
        benchmark::RegisterBenchmark (name.c_str(), [=] (benchmark::State& state)
                                      { runChain (state, rate, frames, oversampled, signal); });
    };

    for (auto signal : {Signal::program, Signal::silence, Signal::fullScaleNoise, Signal::denormal})
        add (std::string ("Chain/48k/512/") + signalName (signal), 48000.0, 512, false, signal);

    add ("Chain/48k/512/oversampled4x/program", 48000.0, 512, true, Signal::program);
    benchmark::RegisterBenchmark ("Chain/48k/512/gliding/program", runGlidingChain);

    // What live oversampling and the true-peak limiter cost in real time, per host frame.
    const std::pair<const char*, std::vector<test::RawSetting>> liveOptions[] = {
        {"live2x", {{ParamIDs::osLive, 1.0f}}},
        {"live4x", {{ParamIDs::osLive, 2.0f}}},
        {"live8x", {{ParamIDs::osLive, 3.0f}}},
        {"truePeak", {{ParamIDs::limitTruePeak, 1.0f}}},
    };
    for (const auto& [label, extra] : liveOptions)
        benchmark::RegisterBenchmark ((std::string ("Chain/48k/512/") + label + "/program").c_str(),
                                      [extra] (benchmark::State& state)
                                      { runChain (state, 48000.0, 512, false, Signal::program, extra); });

    for (int frames : {16, 64, 4096})
        add ("Chain/48k/" + std::to_string (frames) + "/program", 48000.0, frames, false, Signal::program);

    for (auto [label, rate] : {std::pair{"44.1k", 44100.0}, {"96k", 96000.0}, {"192k", 192000.0}})
        add (std::string ("Chain/") + label + "/512/program", rate, 512, false, Signal::program);
}
} // namespace

// The processor's parameter tree needs JUCE's message manager.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    registerPieces();
    registerChain();

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
