#pragma once

// The signal toolkit and processor rig that the tests, the benchmark and the measuring program share:
// signals to feed the processor, figures read from what comes out, and the processor set and prepared as
// a host would. No GoogleTest, no display and no JACK in it, so a program that is not a test links it too.

#include "engine/KestrelProcessor.h"

#include <cmath>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace test
{
inline constexpr double pi = 3.14159265358979323846;

// A gain in dB, floored at -200 dB so that silence still reads as a number.
inline double gainToDb (double gain)
{
    return 20.0 * std::log10 (std::max (1.0e-10, gain));
}

// Signals ---------------------------------------------------------------------------------------------

void fillSine (juce::AudioBuffer<float>& buffer, int channel, double frequency, double sampleRate,
               float amplitude, int startPhaseSample = 0);

// White noise, uniform within +-amplitude, drawn channel after channel from the generator given.
void fillNoise (juce::AudioBuffer<float>& buffer, float amplitude, juce::Random& random);

// Pole R of a detector's one-pole high-pass at cutoffHz (y = x - x[-1] + R y[-1], R = 1 - 2 pi f / rate).
inline double detectorPole (double cutoffHz, double sampleRate)
{
    return 1.0 - 2.0 * pi * cutoffHz / sampleRate;
}

// A tone at a quarter of the sample rate (0, A, 0, -A, ...) rectifies to 0, A, 0, A, ..., which the
// detector's high-pass turns into +-A / (1 + R): a detector level that stays put sample after sample.
inline constexpr float quarterRateSample (int index)
{
    constexpr float pattern[4] = {0.0f, 1.0f, 0.0f, -1.0f};
    return pattern[index % 4];
}

// The tone's amplitude per unit of steady detector level.
inline double quarterRateAmplitudePerDetectorLevel (double cutoffHz, double sampleRate)
{
    return 1.0 + detectorPole (cutoffHz, sampleRate);
}

// The amplitude that puts the filtered detector at detectorDb.
float quarterRateAmplitude (float detectorDb, double cutoffHz, double sampleRate);

void fillQuarterRateTone (juce::AudioBuffer<float>& buffer, float amplitude);

// Figures ---------------------------------------------------------------------------------------------

double rms (const float* data, int count);
float peak (const float* data, int count);

// Amplitude of one frequency in a window holding whole cycles of it (Goertzel).
double amplitudeAt (const float* data, int count, double frequency, double sampleRate);

// The gain in dB applied to one channel, sample by sample from `from` on; where the input is silent the
// previous value repeats.
std::vector<float> gainTraceDb (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                                int channel, int from = 0);

// How many samples of a gain trace, from trace[start] on, pass until it first reaches levelDb: rising
// to it from below, or falling to it from above. -1 if it never does.
int samplesUntil (const std::vector<float>& trace, size_t start, float levelDb, bool rising);

// The processor ------------------------------------------------------------------------------------------

// A parameter and a raw value in its own unit, as the host or the state sets it.
struct RawSetting
{
    const char* id;
    float rawValue;
};

inline void setRaw (KestrelProcessor& processor, const char* id, float rawValue)
{
    auto* parameter = processor.parameters.getParameter (id);
    if (parameter == nullptr)
        throw std::invalid_argument (std::string ("no parameter ") + id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (rawValue));
}

inline void setRaw (KestrelProcessor& processor, std::span<const RawSetting> settings)
{
    for (const auto& setting : settings)
        setRaw (processor, setting.id, setting.rawValue);
}

inline float getRaw (KestrelProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

// Cuts a buffer into consecutive blocks of at most blockSize samples, each a view into it, as a host
// hands them over.
void forEachBlock (juce::AudioBuffer<float>& signal, int blockSize,
                   const std::function<void (juce::AudioBuffer<float>&)>& processBlock);

// A processor at its default settings, prepared for a layout, rate and path; each user sets what it
// looks at.
struct ProcessorFixture
{
    std::unique_ptr<KestrelProcessor> processor = std::make_unique<KestrelProcessor>();
    juce::MidiBuffer midi;

    void prepare (double sampleRate, int blockSize, int channels = 2, bool nonRealtime = false);

    void process (juce::AudioBuffer<float>& buffer) { processor->processBlock (buffer, midi); }

    // Runs a whole buffer through in host blocks of blockSize.
    void processInBlocks (juce::AudioBuffer<float>& signal, int blockSize);
};
} // namespace test
