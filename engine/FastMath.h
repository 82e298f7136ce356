#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/CpuFeatures.h"

#if defined(__SSE__)
#include <immintrin.h>
#endif

// Branch-free exp, log and tanh for the per-sample paths. The standard library's versions take slow paths
// for some inputs (cost that changes with the signal) and work on one float at a time; these are plain
// arithmetic on a float or on four at once (Lanes), and they stay within a few float ulps of the exact
// functions (FastMathAccuracyTests checks them and the stages against straightforward references).
namespace dsp::fast
{
// Stages that split a sample loop into a serial part and vectorisable passes do so in chunks of this
// many samples, kept on the stack.
inline constexpr int chunkSize = 64;

// Four floats processed as one: the serial paths that run the two channels side by side keep the left
// channel in lane 0 and the right in lane 1. The functions below take a float or a Lanes alike.
using Lanes = float __attribute__ ((vector_size (16)));
using LaneMask = std::int32_t __attribute__ ((vector_size (16)));

// Eight floats as one, for the passes over whole chunks (mapLanes): the kernels' AVX2 build runs them in
// one step, the portable build in two.
using WideLanes = float __attribute__ ((vector_size (32)));
using WideLaneMask = std::int32_t __attribute__ ((vector_size (32)));

template <typename T>
inline constexpr bool isLanes = std::is_same_v<T, Lanes>;

template <typename T>
inline constexpr bool isVector = isLanes<T> || std::is_same_v<T, WideLanes>;

// The value in every lane (or the float itself).
template <typename T>
inline T splat (float v) noexcept
{
    if constexpr (isVector<T>)
        return T{} + v;
    else
        return v;
}

// a when the condition holds, else b, through a bit mask rather than a branch: for choices that follow the
// audio (attack or release) a branch mispredicts often and makes the cost depend on the signal.
inline float select (bool condition, float a, float b) noexcept
{
    const auto mask = -static_cast<std::int32_t> (condition);
    return std::bit_cast<float> ((std::bit_cast<std::int32_t> (a) & mask) |
                                 (std::bit_cast<std::int32_t> (b) & ~mask));
}

inline Lanes select (LaneMask condition, Lanes a, Lanes b) noexcept
{
    return condition ? a : b;
}

inline WideLanes select (WideLaneMask condition, WideLanes a, WideLanes b) noexcept
{
    return condition ? a : b;
}

// Larger and smaller of two values through select: with std::max / std::min the compiler may branch to
// constant-fold the floor (a cheap path for silence only) or mispredict on every threshold crossing.
// On vectors the instructions themselves, which compare and pick the same way in one step.
template <typename T>
inline T max (T a, T b) noexcept
{
#if defined(__SSE__)
    if constexpr (isLanes<T>)
        return (Lanes) _mm_max_ps ((__m128) a, (__m128) b);
#endif
    return select (a > b, a, b);
}

template <typename T>
inline T min (T a, T b) noexcept
{
#if defined(__SSE__)
    if constexpr (isLanes<T>)
        return (Lanes) _mm_min_ps ((__m128) a, (__m128) b);
#endif
    return select (a < b, a, b);
}

// The integer lanes (or the int) holding the same bits.
template <typename T>
using BitsOf =
    std::conditional_t<isLanes<T>, LaneMask, std::conditional_t<isVector<T>, WideLaneMask, std::int32_t>>;

template <typename T>
inline T abs (T x) noexcept
{
    if constexpr (isVector<T>)
        return std::bit_cast<T> (std::bit_cast<BitsOf<T>> (x) & 0x7fffffff);
    else
        return std::abs (x);
}

// x limited to [low, high]; a NaN stays NaN, as with comparisons, so the state guard still sees it.
// Vectors use min/max instructions (written as comparisons they become four-step blends, and clamps sit
// on feedback paths); for floats the comparisons let loops over the function vectorise.
template <typename T>
inline T clamp (T x, float low, float high) noexcept
{
#if defined(__SSE__)
    // With a NaN the instructions return their second operand.
    if constexpr (isLanes<T>)
        return (Lanes) _mm_min_ps (_mm_set1_ps (high), _mm_max_ps (_mm_set1_ps (low), (__m128) x));
#endif

    const T lowest = splat<T> (low), highest = splat<T> (high);
    x = x < lowest ? lowest : x;
    return x > highest ? highest : x;
}

template <typename T>
inline T clampMagnitude (T x, float limit) noexcept
{
    return clamp (x, -limit, limit);
}

// The value itself, made opaque to the optimiser so that a product passed through here is rounded on its
// own rather than fused into the addition that follows. For compressor envelopes with time constants of
// thousands of samples: there a fused multiply-add rounds each step differently from the formula, and the
// difference builds up (measured: 20 times the drift of the unfused form against the exact formula).
template <typename T>
inline T rounded (T x) noexcept
{
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
    asm("" : "+x"(x));
#endif
    return x;
}

// e^x, relative error below 3e-7; the argument is clamped to [-87, 88] so the result stays a normal float.
template <typename T>
inline T exp (T x) noexcept
{
    x = clamp (x, -87.0f, 88.0f);

    // x = n ln2 + r with |r| <= ln2 / 2; adding 1.5 * 2^23 rounds n to the nearest integer in the mantissa.
    constexpr float roundingShift = 12582912.0f;
    const T shifted = x * 1.44269504f + roundingShift;
    const T n = shifted - roundingShift;
    const T r = x - n * 0.693359375f + n * 2.12194440e-4f;

    T p = splat<T> (1.9875691500e-4f);
    p = p * r + 1.3981999507e-3f;
    p = p * r + 8.3334519073e-3f;
    p = p * r + 4.1665795894e-2f;
    p = p * r + 1.6666665459e-1f;
    p = p * r + 5.0000001201e-1f;
    const T er = p * (r * r) + r + 1.0f;

    // 2^n built directly in the exponent field.
    const auto exponent = std::bit_cast<BitsOf<T>> (shifted) - 0x4b400000;
    return er * std::bit_cast<T> ((exponent + 127) << 23);
}

// Natural log of a positive normal float, absolute error below 2e-7 (log(0) and denormals are not
// handled: callers floor the argument first).
template <typename T>
inline T log (T x) noexcept
{
    // x = m 2^e with m in [sqrt(0.5), sqrt(2)), so that log(m) has a short series around 1.
    const auto bits = std::bit_cast<BitsOf<T>> (x);
    T e;

    if constexpr (isVector<T>)
        e = __builtin_convertvector((bits >> 23) - 126, T);
    else
        e = (float) ((bits >> 23) - 126);

    T m = std::bit_cast<T> ((bits & 0x007fffff) | 0x3f000000);
    const auto belowRootHalf = m < 0.707106781f;
    e -= select (belowRootHalf, splat<T> (1.0f), splat<T> (0.0f));
    m = m - 1.0f + select (belowRootHalf, m, splat<T> (0.0f));

    const T z = m * m;
    T p = splat<T> (7.0376836292e-2f);
    p = p * m - 1.1514610310e-1f;
    p = p * m + 1.1676998740e-1f;
    p = p * m - 1.2420140846e-1f;
    p = p * m + 1.4249322787e-1f;
    p = p * m - 1.6668057665e-1f;
    p = p * m + 2.0000714765e-1f;
    p = p * m - 2.4999993993e-1f;
    p = p * m + 3.3333331174e-1f;
    T y = p * m * z;
    y += e * -2.12194440e-4f;
    y -= 0.5f * z;
    return m + y + e * 0.693359375f;
}

// scale * tanh(x) as a rational function of x: numerator and denominator. Beyond |x| = 7.9 tanh is +-1 in
// float anyway. Both are evaluated in x^4 pairs and the scale is applied beside x^2, so the chain of
// dependent operations stays short.
template <typename T>
struct TanhRatio
{
    T numerator, denominator;
};

inline constexpr float tanhLimit = 7.90531110763549805f;

// The ratio for an x already within +-tanhLimit, with no clamp on the way.
template <typename T>
inline TanhRatio<T> tanhRatioWithin (T x, T x2, float scale) noexcept
{
    const T scaledX = scale * x;
    const T x4 = x2 * x2;
    const T x8 = x4 * x4;

    const T n01 = 4.89352455891786e-03f + 6.37261928875436e-04f * x2;
    const T n23 = 1.48572235717979e-05f + 5.12229709037114e-08f * x2;
    const T n45 = -8.60467152213735e-11f + 2.00018790482477e-13f * x2;
    const T n6 = splat<T> (-2.76076847742355e-16f);

    const T d01 = 4.89352518554385e-03f + 2.26843463243900e-03f * x2;
    const T d23 = 1.18534705686654e-04f + 1.19825839466702e-06f * x2;

    return {scaledX * ((n01 + n23 * x4) + (n45 + n6 * x4) * x8), d01 + d23 * x4};
}

template <typename T>
inline TanhRatio<T> tanhRatio (T x, float scale) noexcept
{
    // The square of the clamped x, as the minimum of x^2 and the limit's square: rounding keeps the order
    // of squares, so it is the same float, and the polynomials' chain no longer waits for the clamp.
    return tanhRatioWithin (clampMagnitude (x, tanhLimit), min (x * x, splat<T> (tanhLimit * tanhLimit)),
                            scale);
}

// scale * tanh(x), absolute error below 1e-7 (times the scale).
template <typename T>
inline T tanh (T x, float scale = 1.0f) noexcept
{
    const auto ratio = tanhRatio (x, scale);
    return ratio.numerator / ratio.denominator;
}

// The same within 2e-7, for feedback loops that wait on the result: the denominator is ready well before
// the numerator, so dividing it into 1 overlaps the numerator's last steps and only a multiply remains
// after them. Where throughput counts rather than delay, the extra multiply makes it the slower choice.
template <typename T>
inline T tanhOnLoop (T x, float scale = 1.0f) noexcept
{
    const auto ratio = tanhRatio (x, scale);
    return ratio.numerator * (1.0f / ratio.denominator);
}

// tanhOnLoop for an x the caller keeps within +-tanhLimit off the loop: a clamp on the loop would add its
// delay to every step.
template <typename T>
inline T tanhOnLoopWithin (T x, float scale = 1.0f) noexcept
{
    const auto ratio = tanhRatioWithin (x, x * x, scale);
    return ratio.numerator * (1.0f / ratio.denominator);
}

// destination[k] = f (source[k]) for count floats, four at a time through a function of Lanes, or eight
// through WideLanes where the AVX2 kernels run; the arrays may be the same. Written out rather than left to
// the auto-vectoriser, which gives up on these functions. Each value goes through the same operations at
// either width, so the results are the same. The portable kernels stay at four: without AVX, eight-float
// vectors are split up slowly.
template <typename Function>
inline void mapLanes (const float* source, float* destination, int count, Function&& f) noexcept
{
    int k = 0;

    // Whole vectors of type V from k on, as many as fit.
    const auto runWhole = [&]<typename V>()
    {
        constexpr int width = (int) (sizeof (V) / sizeof (float));

        for (; k + width <= count; k += width)
        {
            V v;
            std::memcpy (&v, source + k, sizeof (v));
            v = f (v);
            std::memcpy (destination + k, &v, sizeof (v));
        }
    };

    if (cpu::wideKernels)
        runWhole.template operator()<WideLanes>();

    runWhole.template operator()<Lanes>();

    // The last one to three values through a small array: a copy of variable length straight into a
    // vector would go through memory byte by byte.
    if (k < count)
    {
        float rest[4]{};
        std::copy (source + k, source + count, rest);
        Lanes v;
        std::memcpy (&v, rest, sizeof (v));
        v = f (v);
        std::memcpy (rest, &v, sizeof (v));
        std::copy (rest, rest + (count - k), destination + k);
    }
}
} // namespace dsp::fast
