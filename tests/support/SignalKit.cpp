/*
 * Makes test signals, reads figures from what comes back, and drives a processor the way a host
 * does. A caller prepares the fixture, fills a buffer, runs it through in blocks that overwrite it
 * in place, and measures the result. A gain trace needs the input as well, so keep a copy of it
 * before processing. The fixture's processor carries its state from one block to the next.
 */
#include "tests/support/SignalKit.h"

#include <cmath>

namespace test
{
void fillSine (juce::AudioBuffer<float>& buffer, int channel, double frequency, double sampleRate,
               float amplitude, int startPhaseSample)
{
    auto* data = buffer.getWritePointer (channel);

    // The phase counts from startPhaseSample, so passing the number of samples already generated
    // continues the sine without a jump.
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        data[i] = amplitude * (float) std::sin (2.0 * pi * frequency * (i + startPhaseSample) / sampleRate);
}

void fillNoise (juce::AudioBuffer<float>& buffer, float amplitude, juce::Random& random)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, amplitude * (random.nextFloat() * 2.0f - 1.0f));
}

float quarterRateAmplitude (float detectorDb, double cutoffHz, double sampleRate)
{
    // At -20 dB, 20 Hz and 48 kHz, R is about 0.9974, so the amplitude is 0.1 * 1.9974, or about
    // 0.1997.
    return (float) (std::pow (10.0, detectorDb / 20.0) *
                    quarterRateAmplitudePerDetectorLevel (cutoffHz, sampleRate));
}

void fillQuarterRateTone (juce::AudioBuffer<float>& buffer, float amplitude)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, amplitude * quarterRateSample (i));
}

double rms (const float* data, int count)
{
    double sum = 0.0;

    for (int i = 0; i < count; ++i)
        sum += (double) data[i] * data[i];

    // The divisor is at least 1, so an empty window gives 0 rather than NaN.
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
    const double coeff = 2.0 * std::cos (2.0 * pi * frequency / sampleRate);
    double s1 = 0.0, s2 = 0.0;

    for (int i = 0; i < count; ++i)
    {
        const double s0 = data[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }

    // The squared magnitude at that frequency, whatever the phase; rounding can take it just below
    // zero, hence the clamp before the root.
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    // A sine of amplitude A sums to a magnitude of A * count / 2, which this scaling undoes; count
    // must be above 0.
    return 2.0 * std::sqrt (std::max (0.0, power)) / count;
}

std::vector<float> gainTraceDb (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                                int channel, int from)
{
    std::vector<float> trace ((size_t) std::max (0, input.getNumSamples() - from), 0.0f);

    for (size_t i = 0; i < trace.size(); ++i)
    {
        // Silence at the very start has no earlier value to repeat and reads as 0 dB.
        const float in = input.getSample (channel, from + (int) i);
        trace[i] = in != 0.0f ? (float) gainToDb (std::abs (output.getSample (channel, from + (int) i) / in))
                              : (i > 0 ? trace[i - 1] : 0.0f);
    }

    return trace;
}

int samplesUntil (const std::vector<float>& trace, size_t start, float levelDb, bool rising)
{
    // The count includes the sample that reaches the level: if trace[start] already does, the
    // result is 1.
    for (size_t i = start; i < trace.size(); ++i)
        if (rising ? trace[i] >= levelDb : trace[i] <= levelDb)
            return (int) (i - start + 1);

    return -1;
}

void forEachBlock (juce::AudioBuffer<float>& signal, int blockSize,
                   const std::function<void (juce::AudioBuffer<float>&)>& processBlock)
{
    for (int start = 0; start < signal.getNumSamples(); start += blockSize)
    {
        // The last block may be shorter: 1000 samples in blocks of 512 give 512 and 488. blockSize
        // must be positive or the loop never advances.
        const int length = std::min (blockSize, signal.getNumSamples() - start);
        juce::AudioBuffer<float> view (signal.getArrayOfWritePointers(), signal.getNumChannels(), start,
                                       length);
        processBlock (view);
    }
}

void ProcessorFixture::prepare (double sampleRate, int blockSize, int channels, bool nonRealtime)
{
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    // Layout, render mode and rate are set before prepareToPlay, so that it can prepare for them.
    processor->setBusesLayout (layout);
    processor->setNonRealtime (nonRealtime);
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
}

void ProcessorFixture::processInBlocks (juce::AudioBuffer<float>& signal, int blockSize)
{
    forEachBlock (signal, blockSize, [this] (juce::AudioBuffer<float>& block) { process (block); });
}
} // namespace test
