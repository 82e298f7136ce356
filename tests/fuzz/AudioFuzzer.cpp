// libFuzzer target: the processor as any host may drive it. The bytes choose the sample rate (1 Hz to
// 768 kHz), the prepared and the actual block lengths (longer than prepared too), mono or stereo, every
// parameter, the real-time and Render HQ switches between blocks, and the samples themselves (raw float
// bits, huge levels, denormals, a tone). Finite input within +-1e30 must come out finite, and after
// non-finite input the output must be finite again within a few blocks.

#include "engine/KestrelProcessor.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

namespace
{
constexpr float largestFiniteLevel = 1.0e30f;
constexpr int recoveryBlocks = 2;
constexpr int maximumBlocks = 64;

// The framework's runtime, with a processor made once inside it: the framework's list of objects to delete
// at shutdown then exists before the runtime is complete, and so still exists when the runtime ends.
struct Runtime
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    KestrelProcessor first;
};

// Fills the block from the bytes; gives back whether every sample is finite and within the level above.
bool fillBlock (FuzzedDataProvider& in, juce::AudioBuffer<float>& block, double rate, int& phase)
{
    const auto kind = in.ConsumeIntegralInRange (0, 3);
    const float level = in.ConsumeFloatingPointInRange (-largestFiniteLevel, largestFiniteLevel);
    bool clean = true;

    for (int c = 0; c < block.getNumChannels(); ++c)
        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            const float tone = std::sin ((float) (phase + i) * (float) (6283.0 / rate) + (float) c);
            float x = 0.0f;

            switch (kind)
            {
                case 0:
                    x = in.remaining_bytes() >= 4 ? std::bit_cast<float> (in.ConsumeIntegral<std::uint32_t>())
                                                  : tone;
                    break;
                case 1:
                    x = level * tone;
                    break;
                case 2:
                    x = tone * 1.0e-40f;
                    break;
                default:
                    x = 0.5f * tone;
                    break;
            }

            clean = clean && std::isfinite (x) && std::abs (x) <= largestFiniteLevel;
            block.setSample (c, i, x);
        }

    phase += block.getNumSamples();
    return clean;
}

bool allFinite (const juce::AudioBuffer<float>& block)
{
    for (int c = 0; c < block.getNumChannels(); ++c)
        for (int i = 0; i < block.getNumSamples(); ++i)
            if (!std::isfinite (block.getSample (c, i)))
                return false;

    return true;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Lives for the whole run.
    static Runtime runtime;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in (data, size);

    // A fresh processor per input, so a finding reproduces from its bytes alone.
    KestrelProcessor processor;
    const double rate = in.ConsumeFloatingPointInRange (1.0, 768000.0);
    const int preparedLength = in.ConsumeIntegralInRange (1, 4096);
    const int channels = in.ConsumeBool() ? 2 : 1;

    const auto set = channels == 2 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);

    if (!processor.setBusesLayout (layout))
        __builtin_trap();

    const auto& parameters = processor.getParameters();

    for (auto* parameter : parameters)
        parameter->setValueNotifyingHost (in.ConsumeProbability<float>());

    processor.setNonRealtime (in.ConsumeBool());
    processor.setRateAndBufferSizeDetails (rate, preparedLength);
    processor.prepareToPlay (rate, preparedLength);

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block (channels, 4 * 4096);
    int phase = 0, blocksSinceBadInput = recoveryBlocks;

    for (int n = 0; n < maximumBlocks && in.remaining_bytes() > 0; ++n)
    {
        // Between blocks a host may move a parameter or switch between real time and offline.
        switch (in.ConsumeIntegralInRange (0, 3))
        {
            case 0:
                parameters[in.ConsumeIntegralInRange (0, parameters.size() - 1)]->setValueNotifyingHost (
                    in.ConsumeProbability<float>());
                break;
            case 1:
                processor.setNonRealtime (!processor.isNonRealtime());
                break;
            default:
                break;
        }

        const int length = in.ConsumeIntegralInRange (1, 4 * preparedLength);
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), channels, 0,
                                       std::min (length, 4 * 4096));
        const bool clean = fillBlock (in, view, rate, phase);

        processor.processBlock (view, midi);

        if (!clean)
            blocksSinceBadInput = 0;
        else if (++blocksSinceBadInput > recoveryBlocks && !allFinite (view))
            __builtin_trap();
    }

    return 0;
}
