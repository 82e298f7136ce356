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

    kept = latency + phaseTaps;
    for (auto& channel : input)
        channel.assign ((size_t) (kept + pieceLength), 0.0f);

    // A power of two, so that its positions wrap by a mask.
    minima.assign ((size_t) juce::nextPowerOfTwo (window + 1), Candidate{});
    gains.assign ((size_t) window, 1.0f);
    reset();
}

void TruePeakLimiter::reset() noexcept
{
    for (auto& channel : input)
        std::fill (channel.begin(), channel.end(), 0.0f);

    minimaFront = minimaCount = 0;
    sampleCount = 0;
    released = 1.0f;
    std::fill (gains.begin(), gains.end(), 1.0f);
    gainPosition = 0;
    gainSum = (double) window;
    previousInterval = 0.0f;
}

// For each sample of the piece, the largest magnitude on the stretch from the sample interpolatorDelay
// before it to the next one: that sample and the points the interpolator puts between them. Phase by
// phase over the whole piece, so that the filters run across the samples in vectors.
void TruePeakLimiter::findIntervalPeaks (int numChannels, int numSamples) noexcept
{
    std::fill (intervalPeaks.begin(), intervalPeaks.begin() + numSamples, 0.0f);

    for (int c = 0; c < numChannels; ++c)
    {
        const float* latest = input[(size_t) c].data() + kept;
        const float* centre = latest - interpolatorDelay;
        const float* oldest = latest - phaseTaps + 1;

        for (int i = 0; i < numSamples; ++i)
            intervalPeaks[(size_t) i] = std::max (intervalPeaks[(size_t) i], std::abs (centre[i]));

        for (int p = 0; p < factor - 1; ++p)
        {
            const auto& phase = interpolator[(size_t) p];
            std::array<float, pieceLength> points{};

            for (int k = 0; k < phaseTaps; ++k)
                for (int i = 0; i < numSamples; ++i)
                    points[(size_t) i] += oldest[i + k] * phase[(size_t) k];

            for (int i = 0; i < numSamples; ++i)
                intervalPeaks[(size_t) i] =
                    std::max (intervalPeaks[(size_t) i], std::abs (points[(size_t) i]));
        }
    }
}

float TruePeakLimiter::heldMinimum (float required) noexcept
{
    const auto mask = (int) minima.size() - 1;
    const auto at = [&] (int i) -> Candidate& { return minima[(size_t) ((minimaFront + i) & mask)]; };

    while (minimaCount > 0 && at (minimaCount - 1).gain >= required)
        --minimaCount;

    at (minimaCount) = {required, sampleCount + window};
    ++minimaCount;

    while (at (0).expires <= sampleCount)
    {
        minimaFront = (minimaFront + 1) & mask;
        --minimaCount;
    }

    ++sampleCount;
    return at (0).gain;
}

void TruePeakLimiter::process (float* const* channels, int numChannels, int numSamples,
                               float ceiling) noexcept
{
    numChannels = std::min (numChannels, maxChannels);

    for (int start = 0; start < numSamples; start += pieceLength)
    {
        float* piece[maxChannels] = {channels[0] + start, numChannels > 1 ? channels[1] + start : nullptr};
        processPiece (piece, numChannels, std::min (pieceLength, numSamples - start), ceiling);
    }
}

void TruePeakLimiter::processPiece (float* const* channels, int numChannels, int numSamples,
                                    float ceiling) noexcept
{
    for (int c = 0; c < numChannels; ++c)
        std::copy (channels[c], channels[c] + numSamples, input[(size_t) c].data() + kept);

    findIntervalPeaks (numChannels, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        // A point near a sample may belong to the stretch before it or after it: both stretches count.
        const float interval = intervalPeaks[(size_t) i];
        const float peak = std::max (interval, previousInterval);
        previousInterval = interval;

        // A non-finite peak fails the comparison and asks for no reduction, so the gain stays finite.
        const float required = peak > ceiling ? ceiling / peak : 1.0f;
        const float held = heldMinimum (required);
        released = held < released ? held : held + (released - held) * releaseCoeff;

        gainSum += (double) released - (double) gains[(size_t) gainPosition];
        gains[(size_t) gainPosition] = released;
        gainPosition = gainPosition + 1 == window ? 0 : gainPosition + 1;
        pieceGains[(size_t) i] = (float) (gainSum / window);
    }

    for (int c = 0; c < numChannels; ++c)
    {
        float* line = input[(size_t) c].data();
        const float* delayed = line + kept - latency;

        for (int i = 0; i < numSamples; ++i)
            channels[c][i] = std::clamp (delayed[i] * pieceGains[(size_t) i], -ceiling, ceiling);

        // What the next piece reads of this one's past.
        std::copy (line + numSamples, line + numSamples + kept, line);
    }
}
} // namespace dsp
