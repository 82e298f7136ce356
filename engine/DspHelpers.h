#pragma once

#include <atomic>
#include <cmath>
#include <cstring>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <limits>

#include "engine/FastMath.h"

namespace dsp
{
inline constexpr float twoPi = 6.2831853f;

// The last result of a per-block formula, worked out again only when its argument changes: parameters
// move rarely compared with the block rate, and a libm call costs as much as a short block's audio.
struct Memo
{
    float argument =
        std::numeric_limits<float>::quiet_NaN(); // unequal to everything: the first call computes
    float result = 0.0f;

    template <typename Formula>
    float operator() (float x, Formula&& formula) noexcept
    {
        if (x != argument)
        {
            argument = x;
            result = formula (x);
        }

        return result;
    }
};

namespace detail
{
template <bool copy>
inline float sumOfSquares (const float* x, float* destination, int count) noexcept
{
    fast::Lanes low{}, high{};
    int k = 0;

    for (; k + 8 <= count; k += 8)
    {
        fast::Lanes a, b;
        std::memcpy (&a, x + k, sizeof (a));
        std::memcpy (&b, x + k + 4, sizeof (b));
        low += a * a;
        high += b * b;

        if constexpr (copy)
        {
            std::memcpy (destination + k, &a, sizeof (a));
            std::memcpy (destination + k + 4, &b, sizeof (b));
        }
    }

    const fast::Lanes both = low + high;
    float sum = (both[0] + both[1]) + (both[2] + both[3]);

    for (; k < count; ++k)
    {
        sum += x[k] * x[k];

        if constexpr (copy)
            destination[k] = x[k];
    }

    return sum;
}
} // namespace detail

// Sum of x^2 over a channel, in eight running sums: one running sum would wait on each addition in turn.
inline float sumOfSquares (const float* x, int count) noexcept
{
    return detail::sumOfSquares<false> (x, nullptr, count);
}

// The same sum, copying the samples to destination (which must not overlap x) in the same pass.
inline float copyAndSumSquares (const float* x, float* destination, int count) noexcept
{
    return detail::sumOfSquares<true> (x, destination, count);
}

// The largest |x| of a channel, in four running maxima of four lanes: one would wait on each comparison in
// turn, as the framework's own search for the smallest and largest sample does.
inline float peakMagnitude (const float* x, int count) noexcept
{
    fast::Lanes m0{}, m1{}, m2{}, m3{};
    int k = 0;

    for (; k + 16 <= count; k += 16)
    {
        fast::Lanes a, b, c, d;
        std::memcpy (&a, x + k, sizeof (a));
        std::memcpy (&b, x + k + 4, sizeof (b));
        std::memcpy (&c, x + k + 8, sizeof (c));
        std::memcpy (&d, x + k + 12, sizeof (d));
        m0 = fast::max (m0, fast::abs (a));
        m1 = fast::max (m1, fast::abs (b));
        m2 = fast::max (m2, fast::abs (c));
        m3 = fast::max (m3, fast::abs (d));
    }

    const auto m = fast::max (fast::max (m0, m1), fast::max (m2, m3));
    float peak = std::max (std::max (m[0], m[1]), std::max (m[2], m[3]));

    for (; k < count; ++k)
        peak = std::max (peak, std::abs (x[k]));

    return peak;
}

// The root mean square over channels summed in double, for a block whose float sum of squares overflows
// (samples beyond about 1e18): the square of any finite float is finite in double, and so is the result.
inline float rootMeanSquareInDouble (const float* const* channels, int numChannels, int count) noexcept
{
    double sum = 0.0;

    for (int c = 0; c < numChannels; ++c)
        for (int k = 0; k < count; ++k)
            sum += (double) channels[c][k] * (double) channels[c][k];

    return (float) std::sqrt (sum / std::max (1, numChannels * count));
}

// Parameter decibels to linear gain.
inline float decibelsToGain (float db) noexcept
{
    return std::pow (10.0f, db * 0.05f);
}

// Level of a sample in dB as the compressors measure it (floored at -120 dB). Runs once per sample.
template <typename T>
inline T levelDb (T x) noexcept
{
    return 8.685889f * fast::log (fast::max (fast::abs (x), fast::splat<T> (0.000001f)));
}

// Compressor gain from a dB value. Runs once per sample.
template <typename T>
inline T gainFromDb (T db) noexcept
{
    return fast::exp (db * 0.115129255f);
}

// 2 pi f: a frequency in radians per second. Over the processing rate it is the angle per sample.
constexpr float radiansPerSecond (float hz) noexcept
{
    return twoPi * hz;
}

// Where the DC blockers after the saturation stage and after the character modes sit.
inline constexpr float dcBlockerCutoffHz = 5.0f;

// Pole of the one-pole high-pass in DC-blocker form at cutoffHz. Where the cutoff comes near the rate
// (a host running at a few hundred hertz) the formula's pole passes below zero and soon outside the unit
// circle; it stops at zero, a plain difference.
inline float highPassPole (float cutoffHz, float processingRate) noexcept
{
    return std::max (0.0f, 1.0f - cutoffHz * twoPi / processingRate);
}

// The largest angle per sample a biquad of the character modes is designed for: its formulas hold below
// the Nyquist frequency (pi) and lose stability at it, which a 4 kHz shelf reaches at 8 kHz.
inline constexpr float maximumBiquadAngle = 0.9f * 3.14159265f;

// Largest magnitude across channels at one sample, after a gain: the compressors' detectors are linked.
inline float linkedPeak (float* const* channels, int numChannels, int index, float gain) noexcept
{
    float peak = 0.0f;

    for (int c = 0; c < numChannels; ++c)
        peak = std::max (peak, std::abs (gain * channels[c][index]));

    return peak;
}

// linkedPeak for count samples from start into peaks, four samples at a time.
inline void linkedPeaks (float* const* channels, int numChannels, int start, int count, float gain,
                         float* peaks) noexcept
{
    using dsp::fast::Lanes;
    const int whole = count & ~3;

    std::fill (peaks, peaks + count, 0.0f);

    for (int c = 0; c < numChannels; ++c)
    {
        const float* x = channels[c] + start;

        for (int k = 0; k < whole; k += 4)
        {
            Lanes v, peak;
            std::memcpy (&v, x + k, sizeof (v));
            std::memcpy (&peak, peaks + k, sizeof (peak));
            const Lanes magnitude = dsp::fast::abs (gain * v);
            peak = dsp::fast::select (peak < magnitude, magnitude, peak); // as std::max, also for NaN
            std::memcpy (peaks + k, &peak, sizeof (peak));
        }

        for (int k = whole; k < count; ++k)
            peaks[k] = std::max (peaks[k], std::abs (gain * x[k]));
    }
}

// One-pole, one-zero high-pass: y = x - x[-1] + R * y[-1]. On a float, or on Lanes where each lane is a
// channel of its own.
template <typename T>
struct DcBlockerOf
{
    T previousInput{};
    T previousOutput{};

    T process (T x, float pole) noexcept
    {
        const T y = x - previousInput + pole * previousOutput;
        previousInput = x;
        previousOutput = y;
        return y;
    }

    void reset() noexcept { previousInput = previousOutput = T{}; }
};

using DcBlocker = DcBlockerOf<float>;

// DcBlocker::process over count samples (in may be out). Four samples per step of the recursion: within
// the four, the terms that do not depend on the previous output are summed apart from it, so the loop
// waits on one multiply-add per four samples instead of per sample.
inline void highPass (DcBlocker& filter, const float* in, float* out, int count, float pole) noexcept
{
    using fast::Lanes;
    const Lanes zero{};
    const Lanes poles{pole, pole * pole, pole * pole * pole, (pole * pole) * (pole * pole)};
    const float pole2 = pole * pole;
    Lanes previousInputs = zero + filter.previousInput; // lane 3 is the one used
    Lanes previousOutputs = zero + filter.previousOutput;
    int k = 0;

    for (; k + 4 <= count; k += 4)
    {
        Lanes x;
        std::memcpy (&x, in + k, sizeof (x));
        const Lanes d = x - __builtin_shufflevector (previousInputs, x, 3, 4, 5, 6);
        const Lanes once = d + pole * __builtin_shufflevector (zero, d, 3, 4, 5, 6);
        const Lanes twice = once + pole2 * __builtin_shufflevector (zero, once, 2, 3, 4, 5);
        const Lanes y =
            twice + poles * __builtin_shufflevector (previousOutputs, previousOutputs, 3, 3, 3, 3);
        std::memcpy (out + k, &y, sizeof (y));
        previousInputs = x;
        previousOutputs = y;
    }

    filter.previousInput = previousInputs[3];
    filter.previousOutput = previousOutputs[3];

    for (; k < count; ++k)
        out[k] = filter.process (in[k], pole);
}
} // namespace dsp

namespace dsp
{
// Direct-form-I biquad, coefficients normalised so that a0 = 1. On a float, or on Lanes where each lane is
// a channel with its own coefficients and history.
template <typename T>
struct BiquadOf
{
    T b0{}, b1{}, b2{}, a1{}, a2{};
    T x1{}, x2{}, y1{}, y2{};

    T process (T x) noexcept
    {
        // The previous output enters last, so one multiply-add separates it from the next.
        const T y = (b0 * x + b1 * x1 + b2 * x2 - a2 * y2) - a1 * y1;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    void clearHistory() noexcept { x1 = x2 = y1 = y2 = T{}; }
};

using Biquad = BiquadOf<float>;

// How long a continuous parameter takes to reach a new value: short enough to follow a knob, long enough
// that no step of a host's automation (or of the parameter's own interval) is heard as one.
inline constexpr double glideSeconds = 0.03;

// A parameter's value on its way to the value last read: a straight line over glideSeconds, aimed again
// at every block, so that a steady sweep becomes a straight line sample by sample. Gains glide
// multiplicatively, in dB. The first aim after a restart (prepareToPlay, a change of path) jumps to the
// value: nothing glides from before.
template <typename Smoothing>
struct Glide
{
    juce::SmoothedValue<float, Smoothing> value;
    bool aimed = false;

    void restart (double rate) noexcept
    {
        value.reset (rate, glideSeconds);
        aimed = false;
    }

    // Aims at target and returns it: the value a steady block uses.
    float aim (float target) noexcept
    {
        if (aimed)
            value.setTargetValue (target);
        else
            value.setCurrentAndTargetValue (target);

        aimed = true;
        return target;
    }

    bool isGliding() const noexcept { return value.isSmoothing(); }
    float next() noexcept { return value.getNextValue(); }

    // At target at once, for a stage whose output does not depend on the value this block.
    float jumpTo (float target) noexcept
    {
        value.setCurrentAndTargetValue (target);
        aimed = true;
        return target;
    }

    void settle() noexcept { jumpTo (value.getTargetValue()); }
};

using LinearGlide = Glide<juce::ValueSmoothingTypes::Linear>;
using GainGlide = Glide<juce::ValueSmoothingTypes::Multiplicative>;

// Points a stage's bypass crossfade (0 = input, 1 = processed) at its switch. False once a bypassed stage
// has faded out: it then has nothing left to do this block.
[[nodiscard]] inline bool crossfadeToSwitch (juce::SmoothedValue<float>& wetRamp, bool bypassed) noexcept
{
    wetRamp.setTargetValue (bypassed ? 0.0f : 1.0f);
    return !(bypassed && wetRamp.getCurrentValue() < 0.001f);
}
} // namespace dsp
