// libFuzzer target: whatever bytes a host hands to setStateInformation (a damaged project, another
// plug-in's state, a truncated transfer) must neither crash nor leak, and the processor must go on
// producing finite audio with whatever parameters the bytes managed to set.

#include "engine/KestrelProcessor.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 64;

struct Harness
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    KestrelProcessor processor;
    juce::MemoryBlock defaultState;
    juce::AudioBuffer<float> buffer{2, blockSize};
    juce::MidiBuffer midi;

    Harness()
    {
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
        processor.getStateInformation (defaultState);
    }
};

Harness* harness = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Lives for the whole run; libFuzzer ends the process without unwinding.
    static Harness instance;
    harness = &instance;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& processor = harness->processor;

    // Each input starts from the same state, so a finding reproduces from its bytes alone.
    processor.setStateInformation (harness->defaultState.getData(), (int) harness->defaultState.getSize());
    processor.setStateInformation (data, (int) std::min<std::size_t> (size, 1 << 22));

    // Saving what was restored must work too.
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    if (saved.isEmpty())
        __builtin_trap();

    auto& buffer = harness->buffer;

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (c, i, 0.5f * std::sin (0.05f * (float) (i + c * 7)));

    processor.processBlock (buffer, harness->midi);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            if (!std::isfinite (buffer.getSample (c, i)))
                __builtin_trap();

    return 0;
}
