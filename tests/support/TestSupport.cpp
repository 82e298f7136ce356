/*
 * Generates test tones, measures sample arrays and moves processor parameters by raw value; the
 * measuring functions keep no state between calls.
 */
#include "TestSupport.h"

#include <algorithm>
#include <cmath>

namespace test
{
float gainToDb (double gain)
{
    return (float) (20.0 * std::log10 (std::max (1.0e-12, gain)));
}

void fillSine (juce::AudioBuffer<float>& buffer, int channel, double frequency, double sampleRate,
               float amplitude, int startPhaseSample)
{
    auto* data = buffer.getWritePointer (channel);

    // Phase follows the absolute sample index, so passing the number of samples already written as
    // startPhaseSample continues a tone without a jump.
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        data[i] = amplitude * (float) std::sin (2.0 * pi * frequency * (i + startPhaseSample) / sampleRate);
}

double rms (const float* data, int count)
{
    double sum = 0.0;

    for (int i = 0; i < count; ++i)
        sum += (double) data[i] * data[i];

    // Dividing by at least 1 makes an empty range read 0.
    return std::sqrt (sum / std::max (1, count));
}

float peak (const float* data, int count)
{
    float p = 0.0f;

    for (int i = 0; i < count; ++i)
        p = std::max (p, std::abs (data[i]));

    return p;
}

double amplitudeAt (const float* data, int count, double frequency, double sampleRate)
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

    // Squared magnitude from the last two filter states; rounding can push it just below zero,
    // hence the clamp. A sine of amplitude 0.5 over 480 samples holding 10 whole cycles has
    // magnitude 120, and 2 * 120 / 480 gives 0.5.
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return 2.0 * std::sqrt (std::max (0.0, power)) / count;
}

void setRaw (KestrelProcessor& processor, const char* id, float rawValue)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (rawValue));
}

float getRaw (KestrelProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}
} // namespace test
