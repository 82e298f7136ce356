#pragma once

// Small signal toolkit and processor fixtures shared by the tests.

#include "XErrorGuard.h"
#include "engine/KestrelProcessor.h"

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace test
{
inline constexpr double pi = 3.14159265358979323846;

inline float gainToDb (double gain)
{
    return (float) (20.0 * std::log10 (std::max (1.0e-12, gain)));
}

inline void fillSine (juce::AudioBuffer<float>& buffer, int channel, double frequency, double sampleRate,
                      float amplitude, int startPhaseSample = 0)
{
    auto* data = buffer.getWritePointer (channel);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
        data[i] = amplitude * (float) std::sin (2.0 * pi * frequency * (i + startPhaseSample) / sampleRate);
}

inline double rms (const float* data, int count)
{
    double sum = 0.0;

    for (int i = 0; i < count; ++i)
        sum += (double) data[i] * data[i];

    return std::sqrt (sum / std::max (1, count));
}

inline float peak (const float* data, int count)
{
    float p = 0.0f;

    for (int i = 0; i < count; ++i)
        p = std::max (p, std::abs (data[i]));

    return p;
}

// Amplitude of one frequency in a signal (Goertzel).
inline double amplitudeAt (const float* data, int count, double frequency, double sampleRate)
{
    const double w = 2.0 * pi * frequency / sampleRate;
    const double coeff = 2.0 * std::cos (w);
    double s1 = 0.0, s2 = 0.0;

    for (int i = 0; i < count; ++i)
    {
        const double s0 = data[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }

    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return 2.0 * std::sqrt (std::max (0.0, power)) / count;
}

// Sets a parameter to a raw value in its own unit, as the host or the state would.
inline void setRaw (KestrelProcessor& processor, const char* id, float rawValue)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (rawValue));
}

inline float getRaw (KestrelProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

// A processor with every stage, the character modes and the output section neutral enough
// that a test can look at one piece at a time.
struct ProcessorFixture
{
    std::unique_ptr<KestrelProcessor> processor = std::make_unique<KestrelProcessor>();

    void prepare (double sampleRate, int blockSize, int channels = 2, bool nonRealtime = false)
    {
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        processor->setBusesLayout (layout);
        processor->setNonRealtime (nonRealtime);
        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);
    }

    void process (juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
    }

    // Runs a whole buffer through in host blocks of blockSize.
    void processInBlocks (juce::AudioBuffer<float>& signal, int blockSize)
    {
        for (int start = 0; start < signal.getNumSamples(); start += blockSize)
        {
            const int length = std::min (blockSize, signal.getNumSamples() - start);
            juce::AudioBuffer<float> view (signal.getArrayOfWritePointers(), signal.getNumChannels(), start,
                                           length);
            process (view);
        }
    }
};
} // namespace test
