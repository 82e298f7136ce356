#include "engine/TruePeakLimiter.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace dsp
{
namespace
{
// Zeroth-order modified Bessel function of the first kind, for the Kaiser window.
double besselI0 (double x) noexcept
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 32; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

constexpr double kaiserBeta = 7.0;
} // namespace

void TruePeakLimiter::prepare (double sampleRate)
{
    // Point p of 4 lies p/4 of a sample after the sample the interpolator centres on, which is tap
    // halfTaps - 1; d is each tap's distance in samples from the point.
    for (int p = 1; p < phases; ++p)
    {
        auto& filter = interpolator[(size_t) (p - 1)];
        double sum = 0.0;

        for (int k = 0; k < taps; ++k)
        {
            const double d = (double) (k - halfTaps + 1) - p / (double) phases;
            const double sinc = std::sin (juce::MathConstants<double>::pi * d) / (juce::MathConstants<double>::pi * d);
            const double edge = d / (double) halfTaps;
            const double kaiser = besselI0 (kaiserBeta * std::sqrt (std::max (0.0, 1.0 - edge * edge))) /
                                  besselI0 (kaiserBeta);
            filter[(size_t) k] = (float) (sinc * kaiser);
            sum += sinc * kaiser;
        }

        // Unity at DC, so a steady level is estimated as itself.
        for (auto& tap : filter)
            tap = (float) (tap / sum);
    }

    window = std::max (1, (int) std::lround (lookAheadSeconds * sampleRate));
    latency = halfTaps + window - 1;
    releaseCoeff = (float) std::exp (-1.0 / (releaseSeconds * sampleRate));

    inputSize = latency + taps + 1;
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

// The largest magnitude on the stretch from the sample halfTaps before the latest to the next one: that
// sample and the three points the interpolator puts between them.
float TruePeakLimiter::intervalPeakOfLatest (int channel) const noexcept
{
    // The last taps samples, oldest first, end at the one just written.
    const float* recent = input[(size_t) channel].data() + inputPosition + inputSize - taps + 1;
    float peak = std::abs (recent[halfTaps - 1]);

    for (const auto& filter : interpolator)
    {
        float point = 0.0f;
        for (int k = 0; k < taps; ++k)
            point += recent[k] * filter[(size_t) k];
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

void TruePeakLimiter::process (float* const* channels, int numChannels, int numSamples, float ceiling) noexcept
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
