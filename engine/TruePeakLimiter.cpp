#include "engine/TruePeakLimiter.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace dsp
{
void TruePeakLimiter::prepare (double sampleRate)
{
    factor = sampleRate < 96000.0 ? 4 : sampleRate < 192000.0 ? 2 : 1;
    constexpr int centre = (prototypeTaps - 1) / 2;
    phaseTaps = factor > 1 ? (prototypeTaps + factor - 1) / factor : 1;
    interpolatorDelay = factor > 1 ? centre / factor : 0;

    // Phase p's point lies p / factor of a sample after the sample interpolatorDelay before the latest;
    // it reads the latest phaseTaps samples, of which tap k is phaseTaps - 1 - k samples old.
    for (int p = 1; p < factor; ++p)
    {
        auto& phase = interpolator[(size_t) (p - 1)];
        phase.fill (0.0f);

        for (int i = 0; i < phaseTaps; ++i)
        {
            const int j = factor * i + p;
            if (j >= prototypeTaps)
                continue;
            const double m = (j - centre) / (double) factor;
            const double sinc =
                std::sin (juce::MathConstants<double>::pi * m) / (juce::MathConstants<double>::pi * m);
            const double hann =
                0.5 * (1.0 - std::cos (2.0 * juce::MathConstants<double>::pi * j / (prototypeTaps - 1)));
            phase[(size_t) (phaseTaps - 1 - i)] = (float) (sinc * hann);
        }
    }

    window = std::max (1, (int) std::lround (lookAheadSeconds * sampleRate));
    latency = interpolatorDelay + window - 1;
    releaseCoeff = (float) std::exp (-1.0 / (releaseSeconds * sampleRate));

    inputSize = latency + phaseTaps + 1;
    for (auto& channel : input)
        channel.assign ((size_t) (2 * inputSize), 0.0f);

    minima.assign ((size_t) window + 1, Candidate{});
    gains.assign ((size_t) window, 1.0f);
    reset();
}

void TruePeakLimiter::reset() noexcept
{
    for (auto& channel : input)
        std::fill (channel.begin(), channel.end(), 0.0f);

    inputPosition = 0;
    minimaFront = minimaCount = 0;
    sampleCount = 0;
    released = 1.0f;
    std::fill (gains.begin(), gains.end(), 1.0f);
    gainPosition = 0;
    gainSum = (double) window;
    previousInterval = 0.0f;
}

// The largest magnitude on the stretch from the sample interpolatorDelay before the latest to the next
// one: that sample and the points the interpolator puts between them.
float TruePeakLimiter::intervalPeakOfLatest (int channel) const noexcept
{
    const float* recent = input[(size_t) channel].data() + inputPosition + inputSize - phaseTaps + 1;
    float peak = std::abs (recent[phaseTaps - 1 - interpolatorDelay]);

    for (int p = 0; p < factor - 1; ++p)
    {
        const auto& phase = interpolator[(size_t) p];
        float point = 0.0f;
        for (int k = 0; k < phaseTaps; ++k)
            point += recent[k] * phase[(size_t) k];
        peak = std::max (peak, std::abs (point));
    }

    return peak;
}

float TruePeakLimiter::heldMinimum (float required) noexcept
{
    const auto capacity = (int) minima.size();
    const auto at = [&] (int i) -> Candidate& { return minima[(size_t) ((minimaFront + i) % capacity)]; };

    while (minimaCount > 0 && at (minimaCount - 1).gain >= required)
        --minimaCount;

    at (minimaCount) = {required, sampleCount + window};
    ++minimaCount;

    while (at (0).expires <= sampleCount)
    {
        minimaFront = (minimaFront + 1) % capacity;
        --minimaCount;
    }

    ++sampleCount;
    return at (0).gain;
}

void TruePeakLimiter::process (float* const* channels, int numChannels, int numSamples,
                               float ceiling) noexcept
{
    numChannels = std::min (numChannels, maxChannels);
    const int delayed = inputSize - latency; // offset of the output sample from the latest in the ring

    for (int i = 0; i < numSamples; ++i)
    {
        float interval = 0.0f;

        for (int c = 0; c < numChannels; ++c)
        {
            auto& ring = input[(size_t) c];
            ring[(size_t) inputPosition] = ring[(size_t) (inputPosition + inputSize)] = channels[c][i];
            interval = std::max (interval, intervalPeakOfLatest (c));
        }

        // A point near a sample may belong to the stretch before it or after it: both stretches count.
        const float peak = std::max (interval, previousInterval);
        previousInterval = interval;

        // A non-finite peak fails the comparison and asks for no reduction, so the gain stays finite.
        const float required = peak > ceiling ? ceiling / peak : 1.0f;
        const float held = heldMinimum (required);
        released = held < released ? held : held + (released - held) * releaseCoeff;

        gainSum += (double) released - (double) gains[(size_t) gainPosition];
        gains[(size_t) gainPosition] = released;
        gainPosition = gainPosition + 1 == window ? 0 : gainPosition + 1;
        const auto gain = (float) (gainSum / window);

        for (int c = 0; c < numChannels; ++c)
        {
            const float x = input[(size_t) c][(size_t) (inputPosition + delayed)] * gain;
            channels[c][i] = std::clamp (x, -ceiling, ceiling);
        }

        inputPosition = inputPosition + 1 == inputSize ? 0 : inputPosition + 1;
    }
}
} // namespace dsp
