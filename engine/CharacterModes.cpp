#include "engine/CpuFeatures.h"
#include "engine/KestrelProcessor.h"
#include "engine/OptoCompressor.h"
#include "engine/OptoStage.h"

#include <cstring>
#include <optional>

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
    const float w0 = std::min (dsp::maximumBiquadAngle, dsp::radiansPerSecond (glueBumpHz) / rate);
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

    const float shelfW0 = std::min (dsp::maximumBiquadAngle, dsp::radiansPerSecond (glueShelfHz) / rate);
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

using OptoChunks = compressor::Chunks<opto::OptoCompressor>;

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

// Two floats a sample, the channels side by side, for one chunk.
using ChunkPairs = std::array<float, 2 * dsp::fast::chunkSize>;

inline Lanes input (LanePointers io, int i) noexcept
{
    return Lanes{io.inLeft[i], io.inRight[i], 0.0f, 0.0f};
}

// The shaper over the first count pairs of a chunk, in place: over a whole chunk it fills every lane.
inline void shapePairs (ChunkPairs& pairs, int count) noexcept
{
    dsp::fast::mapLanes (pairs.data(), pairs.data(), 2 * count, [] (auto v) { return shape (v); });
}

// Glue's first half: the +12 dB pre-emphasis drives the highs into the shaper before the de-emphasis
// removes them. The pre-emphasis of sample i into a pair.
inline void preEmphasise (GlueLanes& g, LanePointers io, int i, float* pair) noexcept
{
    storePair (pair, g.preEmphasis.process (input (io, i)));
}

// Both for count samples from start.
inline void preEmphasiseAndShape (GlueLanes& g, LanePointers io, int start, int count,
                                  ChunkPairs& shaped) noexcept
{
    for (int k = 0; k < count; ++k)
        preEmphasise (g, io, start + k, &shaped[(size_t) (2 * k)]);

    shapePairs (shaped, count);
}

// Glue's blend of its bumped de-emphasis into x.
inline Lanes blendGlue (Lanes x, Lanes shapedBack, float glue) noexcept
{
    return x + glue * (0.95f * shapedBack - x);
}

// Glue's second half for one sample x, whose shaped pre-emphasis is at shapedPair.
inline Lanes finishGlue (GlueLanes& g, Lanes x, const float* shapedPair, float glue) noexcept
{
    return blendGlue (x, g.bump.process (g.deEmphasis.process (loadPair (shapedPair))), glue);
}

// Lanes 0 and 1 of low, then lanes 0 and 1 of high.
inline Lanes join (Lanes low, Lanes high) noexcept
{
    return __builtin_shufflevector (low, high, 0, 1, 4, 5);
}

// Lanes 2 and 3 moved down to 0 and 1, with zeros above them.
inline Lanes upperPair (Lanes v) noexcept
{
    return __builtin_shufflevector (v, Lanes{}, 2, 3, 4, 5);
}

// Two filters of one channel pair in one vector: low's in lanes 0 and 1, high's in 2 and 3. Each lane
// goes through the same operations as alone, so the results are the same.
inline BiquadLanes sideBySide (const BiquadLanes& low, const BiquadLanes& high) noexcept
{
    return {join (low.b0, high.b0), join (low.b1, high.b1), join (low.b2, high.b2),
            join (low.a1, high.a1), join (low.a2, high.a2), join (low.x1, high.x1),
            join (low.x2, high.x2), join (low.y1, high.y1), join (low.y2, high.y2)};
}

// The histories back to the two filters.
inline void apart (const BiquadLanes& both, BiquadLanes& low, BiquadLanes& high) noexcept
{
    const auto lower = [] (Lanes v) { return join (v, Lanes{}); };
    low.x1 = lower (both.x1);
    low.x2 = lower (both.x2);
    low.y1 = lower (both.y1);
    low.y2 = lower (both.y2);
    high.x1 = upperPair (both.x1);
    high.x2 = upperPair (both.x2);
    high.y1 = upperPair (both.y1);
    high.y2 = upperPair (both.y2);
}

inline Lanes pushBlend (Lanes x, Lanes shaped, float push) noexcept
{
    return x + push * (0.92f * shaped - x);
}

// Smear, then Push's envelope, one sample at a time; Push's shaper argument comes back in pushArgument.
template <bool smearOn, bool pushOn>
struct SmearAndEnvelope
{
    explicit SmearAndEnvelope (const ColourLanes& m, float smearAmount) noexcept
        : held0 (m.lowpassCoeff)
        , feedbackWeight (1.0f - m.lowpassCoeff)
        , smear (smearAmount)
    {
    }

    Lanes operator() (ColourLanes& m, Lanes x, Lanes& pushArgument) const noexcept
    {
        return (*this) (m, x, pushArgument, smear);
    }

    // With a Smear amount of its own, for a sample whose amount glides.
    Lanes operator() (ColourLanes& m, Lanes x, Lanes& pushArgument, float smearAmount) const noexcept
    {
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
            x += smearAmount * (0.98f * m.feedback - x);
        }

        if constexpr (pushOn)
        {
            // The envelope biases the shaper, so loud passages clip one half-wave first.
            const Lanes level = dsp::fast::abs (x);
            const Lanes coeff = dsp::fast::select (level > m.envelope, m.attack, m.release);
            m.envelope = level + (m.envelope - level) * coeff;
            pushArgument = x + 0.5f * m.envelope;
        }

        return x;
    }

    const Lanes held0, feedbackWeight;
    const float smear;
};

// An amount: the block's, or one a sample while it glides.
inline float amountAt (float amount, int) noexcept
{
    return amount;
}

inline float amountAt (const float* amounts, int k) noexcept
{
    return amounts[k];
}

// A block of at most one chunk. Glue in three passes: the pre-emphasis, the shaper over the whole chunk,
// then de-emphasis, bump and blend; each filter's feedback loop is short, and run as one loop the long
// path from input to output through the shaper keeps too few samples in flight. Then the rest per sample.
// The amounts are floats, or arrays of one a sample while they glide.
template <bool glueOn, bool smearOn, bool pushOn, typename Amount = float>
void characterChunk (GlueLanes& glueState, ColourLanes& colourState, LanePointers io, int numSamples,
                     Amount glue, Amount smear, Amount push, float dcPole) noexcept
{
    // Local copies: the output pointers could alias the state, which would send it through memory.
    GlueLanes g = glueState;
    ColourLanes m = colourState;
    const SmearAndEnvelope<smearOn, pushOn> smearAndEnvelope (m, amountAt (smear, 0));
    ChunkPairs glued;

    if constexpr (glueOn)
    {
        preEmphasiseAndShape (g, io, 0, numSamples, glued);

        for (int k = 0; k < numSamples; ++k)
            storePair (&glued[(size_t) (2 * k)],
                       finishGlue (g, input (io, k), &glued[(size_t) (2 * k)], amountAt (glue, k)));
    }

    for (int k = 0; k < numSamples; ++k)
    {
        const Lanes in = glueOn ? loadPair (&glued[(size_t) (2 * k)]) : input (io, k);
        Lanes pushArgument;
        Lanes x = smearAndEnvelope (m, in, pushArgument, amountAt (smear, k));

        if constexpr (pushOn)
            x = pushBlend (x, shape (pushArgument), amountAt (push, k));

        const Lanes y = m.dcBlocker.process (x, dcPole);
        io.outLeft[k] = y[0];
        io.outRight[k] = y[1];
    }

    glueState = g;
    colourState = m;
}

// A block in which an amount glides, chunk by chunk with an amount a sample; a kernel of its own, so that
// the steady paths' code stays as compact as it was.
template <bool glueOn, bool smearOn, bool pushOn>
void characterGliding (GlueLanes& glueState, ColourLanes& colourState, LanePointers io, int numSamples,
                       KestrelProcessor::ParameterGlides& glides, float dcPole) noexcept
{
    for (int start = 0; start < numSamples; start += dsp::fast::chunkSize)
    {
        const int count = std::min (dsp::fast::chunkSize, numSamples - start);
        std::array<float, dsp::fast::chunkSize> glue, smear, push;

        for (size_t k = 0; k < (size_t) count; ++k)
        {
            glue[k] = glides.glue.next();
            smear[k] = glides.smear.next();
            push[k] = glides.push.next();
        }

        const LanePointers chunk{io.inLeft + start, io.inRight + start, io.outLeft + start,
                                 io.outRight + start};
        characterChunk<glueOn, smearOn, pushOn, const float*> (
            glueState, colourState, chunk, count, glue.data(), smear.data(), push.data(), dcPole);
    }
}

// A longer block, as a pipeline over chunks, each step a chunk behind the one before: in the loop over
// chunk c, Glue's de-emphasis, bump and blend work on chunk c + 1, Smear and Push's envelope on chunk c,
// and Push's blend and the DC blocker on chunk c - 1. Smear's feedback loop waits on a long shaper at every
// sample; the steps of the other chunks do not depend on it and fill that time. On the same sample they
// would lengthen the path from input to output instead, and too few samples would be in flight to hide
// it. The memoryless shapers of Glue and Push run apart, over whole chunks, where they fill every lane.
// Glue's pre-emphasis runs with its shaper before the loop that needs it; beside Smear, whose loop has
// time to spare, it runs in the loop a chunk earlier instead (on chunk c + 2), and its shaper after it.
// An opto stage that comes last in the chain can ride along (withOpto): its envelope, another feedback
// loop of long steps, runs in the same loop on a chunk ahead of every chunk the others read, with its
// detector before the loop and its gains after it; its first chunks run on their own before the first round.
template <bool glueOn, bool smearOn, bool pushOn, bool withOpto, int chunk>
void characterPipeline (GlueLanes& glueState, ColourLanes& colourState, LanePointers io, int numSamples,
                        float glue, float smear, float push, float dcPole, OptoChunks* optoChunks) noexcept
{
    static_assert (chunk <= dsp::fast::chunkSize);
    constexpr bool preEmphasisInLoop = glueOn && smearOn;
    // The chunk the opto stage finishes in a round is the first the others have not read yet.
    constexpr int optoLead = preEmphasisInLoop ? 3 : glueOn ? 2 : 1;
    GlueLanes g = glueState;
    ColourLanes m = colourState;
    const SmearAndEnvelope<smearOn, pushOn> smearAndEnvelope (m, smear);
    ChunkPairs glueShaped[2], glued[2], coloured[2], pushShaped[2];

    const auto at = [] (ChunkPairs& pairs, int k) { return pairs.data() + 2 * k; };
    const auto countOf = [numSamples] (int c) { return std::clamp (numSamples - c * chunk, 0, chunk); };
    const auto preEmphasiseChunk = [&] (int c)
    { preEmphasiseAndShape (g, io, c * chunk, countOf (c), glueShaped[c & 1]); };
    const auto glueAt = [&] (int c, int k)
    {
        storePair (at (glued[c & 1], k),
                   finishGlue (g, input (io, c * chunk + k), at (glueShaped[c & 1], k), glue));
    };

    // The pre-emphasis of sample k of chunk c + 2 and Glue's second half on chunk c + 1.
    [[maybe_unused]] const auto emphasiseAndGlueAt = [&] (BiquadLanes& emphases, int c, int k)
    {
        const Lanes both = emphases.process (
            join (input (io, (c + 2) * chunk + k), loadPair (at (glueShaped[(c + 1) & 1], k))));
        storePair (at (glueShaped[c & 1], k), both);
        storePair (at (glued[(c + 1) & 1], k),
                   blendGlue (input (io, (c + 1) * chunk + k), g.bump.process (upperPair (both)), glue));
    };

    const auto colour = [&] (int c, int k)
    {
        Lanes pushArgument;
        const Lanes in = glueOn ? loadPair (at (glued[c & 1], k)) : input (io, c * chunk + k);
        storePair (at (coloured[c & 1], k), smearAndEnvelope (m, in, pushArgument));

        if constexpr (pushOn)
            storePair (at (pushShaped[c & 1], k), pushArgument);
    };

    const auto finish = [&] (int c, int k)
    {
        Lanes x = loadPair (at (coloured[c & 1], k));

        if constexpr (pushOn)
            x = pushBlend (x, loadPair (at (pushShaped[c & 1], k)), push);

        const Lanes y = m.dcBlocker.process (x, dcPole);
        io.outLeft[c * chunk + k] = y[0];
        io.outRight[c * chunk + k] = y[1];
    };

    [[maybe_unused]] std::array<float, (size_t) chunk> optoValues;

    // The opto stage's first chunks on their own, before the follower takes over its state.
    if constexpr (withOpto)
        for (int c = 0; c < optoLead; ++c)
            optoChunks->run (c * chunk, countOf (c), optoValues.data(), true);

    // Local, like the states above; its steps read the chunk's targets and charge steps from these arrays.
    [[maybe_unused]] auto follower = [&]
    {
        if constexpr (withOpto)
            return opto::OptoFollower<true> (optoChunks->compressor);
        else
            return false;
    }();
    [[maybe_unused]] std::array<float, (size_t) chunk + 1> chargeSteps;
    [[maybe_unused]] const auto optoStep = [&] (int k)
    {
        if constexpr (withOpto)
            follower.step (optoValues.data(), chargeSteps.data(), k);
    };

    // Glue's first chunk before the first round; a block here is longer than one chunk.
    if constexpr (glueOn)
    {
        preEmphasiseChunk (0);

        for (int k = 0; k < chunk; ++k)
            glueAt (0, k);

        if constexpr (preEmphasisInLoop)
            preEmphasiseChunk (1);
    }

    // One more round than there are chunks, to finish the last. The chunks' lengths never grow, so a round's
    // steps stop in order: the opto stage's first, then the pre-emphasis's, Glue's, the chunk's own, and
    // last the finishing of the chunk behind. Each stretch between two stops is a loop of its own, free of
    // tests, so that the steps it runs share one stretch of straight code.
    for (int c = 0; c * chunk < numSamples + chunk; ++c)
    {
        const int ahead = glueOn ? countOf (c + 1) : 0;
        const int twoAhead = preEmphasisInLoop ? countOf (c + 2) : 0;
        const int current = countOf (c);
        const int behind = c > 0 ? countOf (c - 1) : 0;
        const int optoAhead = withOpto ? countOf (c + optoLead) : 0;

        if (!preEmphasisInLoop && ahead > 0)
            preEmphasiseChunk (c + 1);

        if constexpr (withOpto)
            if (optoAhead > 0)
            {
                optoChunks->detect ((c + optoLead) * chunk, optoAhead, optoValues.data());
                follower.begin (optoValues.data(), chargeSteps.data(), optoAhead);
            }

        const auto round = [&]<bool finishing>()
        {
            // Steps from sample from up to end (none if end is not past it); returns where the next stretch
            // starts.
            const auto steps =
                [&]<bool opto, bool preEmphasis, bool glueing, bool colouring> (int from, int end)
            {
                // The pre-emphasis runs only beside Glue (chunk c + 2 is never longer than c + 1), and
                // shares one vector with its de-emphasis.
                static_assert (!preEmphasis || glueing);
                [[maybe_unused]] BiquadLanes emphases;

                if constexpr (preEmphasis)
                    emphases = sideBySide (g.preEmphasis, g.deEmphasis);

                for (int k = from; k < end; ++k)
                {
                    if constexpr (preEmphasis)
                        emphasiseAndGlueAt (emphases, c, k);
                    else if constexpr (glueing)
                        glueAt (c + 1, k);
                    if constexpr (colouring)
                        colour (c, k);
                    if constexpr (finishing)
                        finish (c - 1, k);
                    if constexpr (opto)
                        optoStep (k);
                }

                if constexpr (preEmphasis)
                    apart (emphases, g.preEmphasis, g.deEmphasis);

                return std::max (from, end);
            };

            int k = steps.template operator()<withOpto, preEmphasisInLoop, glueOn, true> (0, optoAhead);
            k = steps.template operator()<false, preEmphasisInLoop, glueOn, true> (k, twoAhead);
            k = steps.template operator()<false, false, glueOn, true> (k, ahead);
            k = steps.template operator()<false, false, false, true> (k, current);
            steps.template operator()<false, false, false, false> (k, behind);
        };

        // The first round has no chunk behind it.
        if (c == 0)
            round.template operator()<false>();
        else
            round.template operator()<true>();

        if constexpr (pushOn)
            shapePairs (pushShaped[c & 1], current);

        if (twoAhead > 0)
            shapePairs (glueShaped[c & 1], twoAhead);

        if constexpr (withOpto)
            if (optoAhead > 0)
                optoChunks->applySteady ((c + optoLead) * chunk, optoAhead, optoValues.data());
    }

    if constexpr (withOpto)
        follower.keepIn (optoChunks->compressor);

    glueState = g;
    colourState = m;
}

// The chunk of the pipeline in a block no longer than a full chunk: small enough that a few chunks are in
// flight even in a short block. A block of one such chunk or less runs in one pass (characterChunk).
constexpr int shortBlockChunk = 16;

// The character modes, after the opto stage when withOpto is set: inside their loop where it runs steady
// beside Smear on a stereo block longer than a pipeline's chunk, else on its own first.
void characterModes (KestrelProcessor& p, juce::AudioBuffer<float>& workBuffer, bool withOpto)
{
    auto& glides = p.glides;
    const float glue = glides.glue.aim (p.raw.zelGlue.get() / 100.0f);
    const float smear = glides.smear.aim (p.raw.zelSmear.get() / 100.0f);
    const float push = glides.push.aim (p.raw.zelPush.get() / 100.0f);
    const int numChannels = std::min (workBuffer.getNumChannels(), 2);
    const int numSamples = workBuffer.getNumSamples();
    const bool gliding = glides.glue.isGliding() || glides.smear.isGliding() || glides.push.isGliding();

    // A mode gliding to or from nothing runs the whole block: its amount passes through every value between.
    const auto isOn = [] (dsp::LinearGlide& glide, float amount)
    { return amount > 0.001f || (glide.isGliding() && glide.value.getCurrentValue() > 0.001f); };
    const bool glueOn = isOn (glides.glue, glue);
    const bool smearOn = isOn (glides.smear, smear);
    const bool pushOn = isOn (glides.push, push);

    std::optional<OptoChunks> optoChunks;

    if (withOpto)
    {
        if (smearOn && !gliding && numChannels == 2 && workBuffer.getNumChannels() == 2 &&
            numSamples > shortBlockChunk && compressor::runsSteady<opto::OptoCompressor> (p))
            optoChunks.emplace (p, workBuffer);

        // The follower in the loop takes the series form of the release, which every audio rate uses.
        if (!optoChunks || !optoChunks->compressor.seriesRelease)
        {
            optoChunks.reset();
            processOptoStage (p, workBuffer);
        }
    }

    // Nothing runs, the DC blocker included, so that all-off is bit-transparent and the state rests.
    if (!gliding && glue < 0.001f && smear < 0.001f && push < 0.001f)
        return;

    if (gliding && !glueOn && !smearOn && !pushOn)
    {
        for (auto* glide : {&glides.glue, &glides.smear, &glides.push})
            glide->settle();

        return;
    }

    if (numChannels == 0)
        return;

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

    float* left = workBuffer.getWritePointer (0);

    const auto run = [&] (LanePointers io, int count)
    {
        const auto pipeline = [&]<bool glueOn, bool smearOn, bool pushOn, int chunk>()
        {
            if (smearOn && optoChunks)
                dsp::cpu::runKernel<characterPipeline<glueOn, smearOn, pushOn, smearOn, chunk>> (
                    glueLanesState, m, io, count, glue, smear, push, p.outDcCoeff, &*optoChunks);
            else
                dsp::cpu::runKernel<characterPipeline<glueOn, smearOn, pushOn, false, chunk>> (
                    glueLanesState, m, io, count, glue, smear, push, p.outDcCoeff, nullptr);
        };
        const auto with = [&]<bool glueOn, bool smearOn, bool pushOn>()
        {
            if (gliding)
                dsp::cpu::runKernel<characterGliding<glueOn, smearOn, pushOn>> (glueLanesState, m, io, count,
                                                                                p.glides, p.outDcCoeff);
            else if (count <= shortBlockChunk)
                characterChunk<glueOn, smearOn, pushOn> (glueLanesState, m, io, count, glue, smear, push,
                                                         p.outDcCoeff);
            else if (count <= dsp::fast::chunkSize)
                pipeline.template operator()<glueOn, smearOn, pushOn, shortBlockChunk>();
            else
                pipeline.template operator()<glueOn, smearOn, pushOn, dsp::fast::chunkSize>();
        };
        const auto withSmearAndPush = [&]<bool glueOn>()
        {
            if (smearOn && pushOn)
                with.template operator()<glueOn, true, true>();
            else if (smearOn)
                with.template operator()<glueOn, true, false>();
            else if (pushOn)
                with.template operator()<glueOn, false, true>();
            else
                with.template operator()<glueOn, false, false>();
        };

        if (glueOn)
            withSmearAndPush.template operator()<true>();
        else
            withSmearAndPush.template operator()<false>();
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

    if (optoChunks)
        optoChunks->finish();
}

} // namespace

void KestrelProcessor::processCharacterModes (juce::AudioBuffer<float>& workBuffer)
{
    dsp::cpu::runKernel<characterModes> (*this, workBuffer, false);
}

void KestrelProcessor::processOptoAndCharacterModes (juce::AudioBuffer<float>& workBuffer)
{
    dsp::cpu::runKernel<characterModes> (*this, workBuffer, true);
}
