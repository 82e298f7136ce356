#pragma once

// Small signal toolkit and processor fixtures shared by the tests and the benchmark.

#include "engine/KestrelProcessor.h"

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace test
{
inline constexpr double pi = 3.14159265358979323846;

float gainToDb (double gain);

void fillSine (juce::AudioBuffer<float>& buffer, int channel, double frequency, double sampleRate,
               float amplitude, int startPhaseSample = 0);

double rms (const float* data, int count);

float peak (const float* data, int count);

// Amplitude of one frequency in a signal (Goertzel).
double amplitudeAt (const float* data, int count, double frequency, double sampleRate);

// Sets a parameter to a raw value in its own unit, as the host or the state would.
void setRaw (KestrelProcessor& processor, const char* id, float rawValue);

float getRaw (KestrelProcessor& processor, const char* id);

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
