#pragma once

// Small signal toolkit and processor fixtures shared by the tests and the benchmark.

#include "engine/KestrelProcessor.h"

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace test
{
inline constexpr double pi = 3.14159265358979323846;

inline float gainToDb (double gain)
{
    return (float) (20.0 * std::log10 (std::max (1.0e-12, gain)));
}

void fillSine (juce::AudioBuffer<float>& buffer, int channel, double frequency, double sampleRate,
               float amplitude, int startPhaseSample = 0);

double rms (const float* data, int count);
float peak (const float* data, int count);

// Amplitude of one frequency in a signal (Goertzel).
double amplitudeAt (const float* data, int count, double frequency, double sampleRate);

// Cuts a buffer into consecutive blocks of at most blockSize samples, each a view into it, as a host
// hands them over.
void forEachBlock (juce::AudioBuffer<float>& signal, int blockSize,
                   const std::function<void (juce::AudioBuffer<float>&)>& processBlock);

// Sets a parameter to a raw value in its own unit, as the host or the state would.
inline void setRaw (KestrelProcessor& processor, const char* id, float rawValue)
{
    auto* parameter = processor.parameters.getParameter (id);
    if (parameter == nullptr)
        throw std::invalid_argument (std::string ("no parameter ") + id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (rawValue));
}

inline float getRaw (KestrelProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

// A processor at its default settings, prepared for a layout, rate and path; each test sets what it
// looks at.
struct ProcessorFixture
{
    std::unique_ptr<KestrelProcessor> processor = std::make_unique<KestrelProcessor>();

    void prepare (double sampleRate, int blockSize, int channels = 2, bool nonRealtime = false);

    void process (juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
    }

    // Runs a whole buffer through in host blocks of blockSize.
    void processInBlocks (juce::AudioBuffer<float>& signal, int blockSize);
};
} // namespace test
