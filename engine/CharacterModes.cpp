#include "engine/CpuFeatures.h"
#include "engine/KestrelProcessor.h"

#include <cstring>

namespace
{
// Corner frequencies: the Glue shelves, the Glue head bump, and the Smear feedback low-pass.
constexpr float glueShelfHz = 4000.0f;
constexpr float glueBumpHz = 50.0f;
constexpr float smearLowpassHz = 1000.0f;

// Scales the shaper so that it maps +-1 to +-1.
const float shaperNormaliser = 1.0f / std::tanh (1.5f);

// Smear's input term at most this far from 0, so that with the feedback terms (at most
// 0.45 * shaperNormaliser) the shaper's argument stays inside the range its rational form covers.
constexpr float smearDriveLimit = 7.4f;
static_assert (smearDriveLimit + 0.5f < dsp::fast::tanhLimit);

// Cookbook high shelf at 4 kHz, +12 dB (A = 2): the pre-emphasis ahead of the Glue shaper.
void setPreEmphasis (dsp::Biquad& bq, float c, float alpha) noexcept
{
    const float beta = 2.0f * std::sqrt (2.0f) * alpha;
    const float n = 3.0f - c + beta;
    bq.b0 = 2.0f * (3.0f + c + beta) / n;
    bq.b1 = -4.0f * (1.0f + 3.0f * c) / n;
    bq.b2 = 2.0f * (3.0f + c - beta) / n;
    bq.a1 = 2.0f * (1.0f - 3.0f * c) / n;
    bq.a2 = (3.0f - c - beta) / n;
}

// The same shelf at -12 dB (A = 0.5): the exact inverse of the pre-emphasis.
void setDeEmphasis (dsp::Biquad& bq, float c, float alpha) noexcept
{
    const float beta = 2.0f * std::sqrt (0.5f) * alpha;
    const float n = 1.5f + 0.5f * c + beta;
    bq.b0 = 0.5f * (1.5f - 0.5f * c + beta) / n;
    bq.b1 = -(1.5f * c - 0.5f) / n;
    bq.b2 = 0.5f * (1.5f - 0.5f * c - beta) / n;
    bq.a1 = 2.0f * (-0.5f - 1.5f * c) / n;
    bq.a2 = (1.5f + 0.5f * c - beta) / n;
}

// Cookbook peaking filter at 50 Hz, +3 dB, Q = 0.5: the low head bump.
void setBump (dsp::Biquad& bq, float rate) noexcept
{
    const float a = std::pow (10.0f, 0.075f);
    const float w0 = dsp::radiansPerSecond (glueBumpHz) / rate;
    const float c = std::cos (w0);
    const float s = std::sin (w0);
    const float n = 1.0f + s / a;
    bq.b0 = (1.0f + s * a) / n;
    bq.b1 = -2.0f * c / n;
    bq.b2 = (1.0f - s * a) / n;
    bq.a1 = -2.0f * c / n;
    bq.a2 = (1.0f - s / a) / n;
}
} // namespace

void KestrelProcessor::prepareCharacterModes()
{
    const auto rate = (float) processingRate;

    const float shelfW0 = dsp::radiansPerSecond (glueShelfHz) / rate;
    const float shelfCos = std::cos (shelfW0);
    const float shelfAlpha = std::sin (shelfW0) / 1.414f;

    for (int c = 0; c < 2; ++c)
    {
        auto& glue = history.glueState[c];
        setPreEmphasis (glue.preEmphasis, shelfCos, shelfAlpha);
        setDeEmphasis (glue.deEmphasis, shelfCos, shelfAlpha);
        setBump (glue.bump, rate);

        smearCoeff[c] = std::exp (-dsp::radiansPerSecond (smearLowpassHz) / rate);
        pushAttackCoeff[c] = std::exp (-1.0f / (rate * 0.002f));
        pushReleaseCoeff[c] = std::exp (-1.0f / (rate * 0.05f));
    }

    outDcCoeff = dsp::highPassPole (dsp::dcBlockerCutoffHz, rate);
}

namespace
{
using dsp::fast::Lanes;

// A biquad running the two channels in lanes 0 and 1, with each channel's own coefficients and history.
using BiquadLanes = dsp::BiquadOf<Lanes>;

// What each pass carries from sample to sample, both channels side by side. The channels are independent;
// in one vector the two feedback paths cost one. Glue runs in a pass of its own so that each pass's state
// fits in registers: spilled, every step of a filter would wait on a store and a load.
struct GlueLanes
{
    BiquadLanes preEmphasis, deEmphasis, bump;
};

struct ColourLanes
{
    Lanes lowpass, feedback, lowpassCoeff, envelope, attack, release;
    dsp::DcBlockerOf<Lanes> dcBlocker;
};

Lanes gather (const float (&perChannel)[2]) noexcept
{
    return Lanes{perChannel[0], perChannel[1], 0.0f, 0.0f};
}

BiquadLanes gather (const dsp::Biquad& l, const dsp::Biquad& r) noexcept
{
    const auto pair = [] (float left, float right) { return Lanes{left, right, 0.0f, 0.0f}; };
    return {pair (l.b0, r.b0), pair (l.b1, r.b1), pair (l.b2, r.b2), pair (l.a1, r.a1), pair (l.a2, r.a2),
            pair (l.x1, r.x1), pair (l.x2, r.x2), pair (l.y1, r.y1), pair (l.y2, r.y2)};
}

void scatter (const BiquadLanes& lanes, dsp::Biquad& bq, int lane) noexcept
{
    bq.x1 = lanes.x1[lane];
    bq.x2 = lanes.x2[lane];
    bq.y1 = lanes.y1[lane];
    bq.y2 = lanes.y2[lane];
}

template <typename T>
inline T shape (T v) noexcept
{
    return dsp::fast::tanh (1.5f * v, shaperNormaliser);
}

// The channel pointers of one pass; in mono the right lane reads the left samples and writes elsewhere.
struct LanePointers
{
    const float* inLeft;
    const float* inRight;
    float* outLeft;
    float* outRight;
};

// Lanes 0 and 1 to and from two adjacent floats of an interleaved scratch array.
inline void storePair (float* destination, Lanes v) noexcept
{
    std::memcpy (destination, &v, 2 * sizeof (float));
}

inline Lanes loadPair (const float* source) noexcept
{
#if defined(__SSE2__)
    // One 64-bit load; through memcpy into a zeroed vector it becomes a store-forwarding stall. This
    // intrinsic reads through a may-alias type, so the floats need not be read as another type.
    return (Lanes) _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (source)));
#else
    Lanes v{};
    std::memcpy (&v, source, 2 * sizeof (float));
    return v;
#endif
}

// In three passes: the pre-emphasis, the shaper over the whole chunk, then de-emphasis, bump and blend.
// Each filter's feedback loop is short; run as one loop, the long path from input to output through the
// shaper keeps too few samples in flight.
void glueLanes (GlueLanes& state, LanePointers io, int numSamples, float glue) noexcept
{
    // A local copy: the output pointers could alias the state, which would send it through memory.
    GlueLanes m = state;
    std::array<float, 2 * dsp::fast::chunkSize> shaped;

    for (int start = 0; start < numSamples; start += dsp::fast::chunkSize)
    {
        const int count = std::min (dsp::fast::chunkSize, numSamples - start);

        // The +12 dB pre-emphasis drives the highs into the shaper before the de-emphasis removes it.
        for (int k = 0; k < count; ++k)
        {
            const Lanes x{io.inLeft[start + k], io.inRight[start + k], 0.0f, 0.0f};
            storePair (&shaped[(size_t) (2 * k)], m.preEmphasis.process (x));
        }

        dsp::fast::mapLanes (shaped.data(), shaped.data(), 2 * count, [] (auto v) { return shape (v); });

        for (int k = 0; k < count; ++k)
        {
            const int i = start + k;
            const Lanes x{io.inLeft[i], io.inRight[i], 0.0f, 0.0f};
            const Lanes g = m.bump.process (m.deEmphasis.process (loadPair (&shaped[(size_t) (2 * k)])));
            const Lanes y = x + glue * (0.95f * g - x);
            io.outLeft[i] = y[0];
            io.outRight[i] = y[1];
        }
    }

    state = m;
}

// Smear and Push as engaged, then the closing DC blocker.
template <bool smearOn, bool pushOn>
void colourLanes (ColourLanes& state, LanePointers io, int numSamples, float smear, float push,
                  float dcPole) noexcept
{
    ColourLanes m = state;
    const Lanes held0 = m.lowpassCoeff;
    const Lanes feedbackWeight = 1.0f - m.lowpassCoeff;

    for (int i = 0; i < numSamples; ++i)
    {
        Lanes x{io.inLeft[i], io.inRight[i], 0.0f, 0.0f};

        if constexpr (smearOn)
        {
            // The shaper's argument 1.5 (x + 0.3 lowpass) is formed so that only one multiply-add of the
            // previous feedback lies on the loop: the rest does not wait for it. The feedback terms together
            // stay within 0.45 / tanh (1.5), so with the input's part clamped here, off the loop, the
            // argument never needs the shaper's own clamp. Where this clamp acts, tanh is within 2e-6 of 1.
            const Lanes drive = dsp::fast::clampMagnitude (1.5f * x, smearDriveLimit);
            const Lanes held = held0 * m.lowpass;
            m.lowpass = feedbackWeight * m.feedback + held;
            m.feedback = dsp::fast::tanhOnLoopWithin (
                (0.45f * feedbackWeight) * m.feedback + (drive + 0.45f * held), shaperNormaliser);
            x += smear * (0.98f * m.feedback - x);
        }

        if constexpr (pushOn)
        {
            // The envelope biases the shaper, so loud passages clip one half-wave first.
            const Lanes level = dsp::fast::abs (x);
            const Lanes coeff = dsp::fast::select (level > m.envelope, m.attack, m.release);
            m.envelope = level + (m.envelope - level) * coeff;
            x += push * (0.92f * shape (x + 0.5f * m.envelope) - x);
        }

        const Lanes y = m.dcBlocker.process (x, dcPole);
        io.outLeft[i] = y[0];
        io.outRight[i] = y[1];
    }

    state = m;
}

void characterModes (KestrelProcessor& p, juce::AudioBuffer<float>& workBuffer)
{
    const float glue = p.raw.zelGlue.get() / 100.0f;
    const float smear = p.raw.zelSmear.get() / 100.0f;
    const float push = p.raw.zelPush.get() / 100.0f;

    // Nothing runs, the DC blocker included, so that all-off is bit-transparent and the state rests.
    if (glue < 0.001f && smear < 0.001f && push < 0.001f)
        return;

    const int numChannels = std::min (workBuffer.getNumChannels(), 2);

    if (numChannels == 0)
        return;

    const bool glueOn = glue > 0.001f;
    const bool smearOn = smear > 0.001f;
    const bool pushOn = push > 0.001f;

    GlueLanes glueLanesState{gather (p.history.glueState[0].preEmphasis, p.history.glueState[1].preEmphasis),
                             gather (p.history.glueState[0].deEmphasis, p.history.glueState[1].deEmphasis),
                             gather (p.history.glueState[0].bump, p.history.glueState[1].bump)};
    ColourLanes m{gather (p.history.smearLowpass),
                  gather (p.history.smearFeedback),
                  gather (p.smearCoeff),
                  gather (p.history.pushEnvelope),
                  gather (p.pushAttackCoeff),
                  gather (p.pushReleaseCoeff),
                  {gather (p.history.outDcX), gather (p.history.outDcY)}};

    const int numSamples = workBuffer.getNumSamples();
    float* left = workBuffer.getWritePointer (0);

    const auto run = [&] (LanePointers io, int count)
    {
        if (glueOn)
        {
            glueLanes (glueLanesState, io, count, glue);
            io.inLeft = io.outLeft;
            io.inRight = io.outRight;
        }

        if (smearOn && pushOn)
            colourLanes<true, true> (m, io, count, smear, push, p.outDcCoeff);
        else if (smearOn)
            colourLanes<true, false> (m, io, count, smear, push, p.outDcCoeff);
        else if (pushOn)
            colourLanes<false, true> (m, io, count, smear, push, p.outDcCoeff);
        else
            colourLanes<false, false> (m, io, count, smear, push, p.outDcCoeff);
    };

    if (numChannels > 1)
    {
        float* right = workBuffer.getWritePointer (1);
        run ({left, right, left, right}, numSamples);
    }
    else
    {
        // Mono runs the left lane only; the right lane reads the same samples and its results are dropped.
        std::array<float, dsp::fast::chunkSize> discarded;

        for (int start = 0; start < numSamples; start += dsp::fast::chunkSize)
        {
            float* chunk = left + start;
            run ({chunk, chunk, chunk, discarded.data()},
                 std::min (dsp::fast::chunkSize, numSamples - start));
        }
    }

    for (int c = 0; c < numChannels; ++c)
    {
        scatter (glueLanesState.preEmphasis, p.history.glueState[c].preEmphasis, c);
        scatter (glueLanesState.deEmphasis, p.history.glueState[c].deEmphasis, c);
        scatter (glueLanesState.bump, p.history.glueState[c].bump, c);
        p.history.smearLowpass[c] = m.lowpass[c];
        p.history.smearFeedback[c] = m.feedback[c];
        p.history.pushEnvelope[c] = m.envelope[c];
        p.history.outDcX[c] = m.dcBlocker.previousInput[c];
        p.history.outDcY[c] = m.dcBlocker.previousOutput[c];
    }
}

} // namespace

void KestrelProcessor::processCharacterModes (juce::AudioBuffer<float>& workBuffer)
{
    dsp::cpu::runKernel<characterModes> (*this, workBuffer);
}
