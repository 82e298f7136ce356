#pragma once

#include "engine/CompressorSkeleton.h"

// The opto compressor's block constants and envelope follower, for the stage and for the character modes'
// loop, which runs the follower beside its own steps when the opto stage comes last.
namespace opto
{
constexpr float optoRatio = 3.0f;
constexpr float optoAttackMs = 10.0f;
constexpr float optoReleaseBaseMs = 60.0f;
constexpr float optoReleaseChargeMs = 2000.0f;

inline float smoothingCoeff (float rate, float timeMs) noexcept
{
    return std::exp (-1.0f / (rate * timeMs / 1000.0f));
}

// The same coefficient inside the sample loop, where it changes with the charge every sample, given
// 1000 / rate. The exponent y = 1 / (rate * timeMs / 1000) stays below 1 / (rate * 0.06): above 1 kHz that
// is under 0.017, where 1 - y + y^2/2 - y^3/6 equals exp(-y) to float precision. Slower rates take the
// general approximation.
template <bool useSeries, typename T>
T releaseCoeff (float msPerSample, T timeMs) noexcept
{
    // One division where the formula has two: y differs by an ulp at most, which moves the coefficient
    // only where it sits on a rounding boundary.
    const T y = msPerSample / timeMs;
    if constexpr (useSeries)
        return 1.0f - y * (1.0f - y * (0.5f - y * (1.0f / 6.0f)));
    else
        return dsp::fast::exp (-y);
}

// A threshold set by the peak reduction, a fixed 3:1 ratio, and a release that slows with a charge built
// up while compressing. The make-up gain is on the wet path, so bypassing the stage also removes it.
struct OptoCompressor
{
    static compressor::Members members (KestrelProcessor& p) noexcept
    {
        return {.wetRamp = p.wetRamps[optoStage],
                .bypass = p.raw.optoBypass,
                .listen = p.raw.scListen,
                .sidechainPreviousInput = p.history.optoScPrevIn,
                .sidechainPreviousOutput = p.history.optoScPrevOut,
                .envelopeDb = p.history.optoEnvelopeDb,
                .gainReductionDb = p.optoGainReductionDb};
    }

    explicit OptoCompressor (KestrelProcessor& p) noexcept
        : processor (p)
    {
        auto& raw = p.raw;
        auto& glides = p.glides;
        thresholdDb = glides.optoThresholdDb.aim (0.0f - raw.optoPeak.get() * 40.0f / 100.0f);
        sidechainPole =
            dsp::highPassPole (glides.optoScHpfHz.aim (raw.scHpf.get()), (float) p.processingRate);
        makeUpDb = glides.optoMakeUpDb.aim (raw.optoGain.get());
        const auto rate = (float) p.optoRate;
        attackCoeff = p.memos.optoAttack (rate, [] (float r) { return smoothingCoeff (r, optoAttackMs); });
        seriesRelease = rate >= 1000.0f;
        msPerSample = 1000.0f / rate;
        chargeRise = p.optoRateRatio * 0.002f;
        // Negated here, exactly, so the drain is a product and a sum with no negation between them.
        // Below about 22 Hz a sample would drain more than the whole charge; it drains all of it.
        chargeDrain = -std::min (1.0f, p.optoRateRatio * 0.0005f);
        // Envelope and charge are carried in every lane of a vector: the attack/release choices are then
        // masks, not trips through integer registers.
        envelope = dsp::fast::splat<dsp::fast::Lanes> (p.history.optoEnvelopeDb);
        charge = dsp::fast::splat<dsp::fast::Lanes> (p.history.optoCharge);
    }

    bool glides() const noexcept
    {
        const auto& g = processor.glides;
        return g.optoThresholdDb.isGliding() || g.optoMakeUpDb.isGliding() || g.optoScHpfHz.isGliding();
    }

    bool detectorGlides() const noexcept
    {
        const auto& g = processor.glides;
        return g.optoThresholdDb.isGliding() || g.optoScHpfHz.isGliding();
    }

    void glide (compressor::GlidingConstants& constants, int count) noexcept
    {
        auto& g = processor.glides;
        const auto rate = (float) processor.processingRate;

        for (size_t k = 0; k < (size_t) count; ++k)
        {
            constants.detectorGain[k] = detectorGain;
            constants.sidechainPole[k] = dsp::highPassPole (g.optoScHpfHz.next(), rate);
            constants.thresholdDb[k] = g.optoThresholdDb.next();
            constants.gainFactor[k] = g.optoMakeUpDb.next();
        }
    }

    // The make-up is in dB, added to the envelope's.
    void glidingGains (float* values, const compressor::GlidingConstants& constants, int count) const noexcept
    {
        for (size_t k = 0; k < (size_t) count; ++k)
            values[k] += constants.gainFactor[k];

        dsp::fast::mapLanes (values, values, count, [] (auto v) { return dsp::gainFromDb (v); });
    }

    void settleGlides() noexcept
    {
        auto& g = processor.glides;
        g.optoThresholdDb.settle();
        g.optoMakeUpDb.settle();
        g.optoScHpfHz.settle();
    }

    // The charge a recovering sample leaves. Never above the charge before it (the drain takes away less
    // than the charge, and the sum rounds to at most the charge), so it needs no clamp at 1.
    dsp::fast::Lanes drained (dsp::fast::Lanes q) const noexcept
    {
        return q + dsp::fast::rounded (chargeDrain * q);
    }

    // The charge a sample leaves while compressing and while recovering, each in every lane. It stays
    // within [0, 1]: the rise is never negative, and the drain takes away less than the charge.
    struct Charges
    {
        dsp::fast::Lanes compressing, recovering;
    };

    Charges chargesAfter (dsp::fast::Lanes q, float risePerSample) const noexcept
    {
        using dsp::fast::Lanes;
        const Lanes one = dsp::fast::splat<Lanes> (1.0f);
        return {dsp::fast::min (q + risePerSample, one), drained (q)};
    }

    // The release coefficient for the charge a recovering sample leaves.
    template <bool series>
    dsp::fast::Lanes releasingCoeffFrom (dsp::fast::Lanes q) const noexcept
    {
        return releaseCoeff<series> (msPerSample, drained (q) * optoReleaseChargeMs + optoReleaseBaseMs);
    }

    void followEnvelope (float* values, int count) noexcept
    {
        if (seriesRelease)
            followEnvelope<true> (values, count);
        else
            followEnvelope<false> (values, count);
    }

    template <bool series>
    void followEnvelope (float* values, int count) noexcept;

    template <typename T>
    T gain (T envelopeDb) const noexcept
    {
        return dsp::gainFromDb (envelopeDb + makeUpDb);
    }

    void store() const noexcept
    {
        processor.history.optoEnvelopeDb = envelope[0];
        processor.history.optoCharge = charge[0];
    }

    KestrelProcessor& processor;
    float detectorGain = 1.0f, sidechainPole = 0.0f, thresholdDb = 0.0f, ratio = optoRatio;
    float makeUpDb = 0.0f, attackCoeff = 0.0f, msPerSample = 0.0f, chargeRise = 0.0f, chargeDrain = 0.0f;
    bool seriesRelease = true;
    dsp::fast::Lanes envelope{}, charge{};
};

// The envelope follower's state and constants as one value, stepped a sample at a time. A caller keeps
// it in a local variable, so that the stores of the envelope values cannot alias it and it stays in
// registers.
template <bool series>
struct OptoFollower
{
    using Lanes = dsp::fast::Lanes;
    using LaneMask = dsp::fast::LaneMask;

    explicit OptoFollower (const OptoCompressor& c) noexcept
        : compressor (c)
        , attack (dsp::fast::splat<Lanes> (c.attackCoeff))
        , e (c.envelope)
        , q (c.charge)
    {
    }

    // The envelope and charge it leaves, back into the compressor.
    void keepIn (OptoCompressor& c) const noexcept
    {
        c.envelope = e;
        c.charge = q;
    }

    // What the charge gains in each sample of the next count while compressing, into chargeSteps
    // (count + 1 floats: the last sample looks a step past the chunk, at a value it never uses). Then
    // the release coefficients of the first two samples.
    void begin (const float* values, float* chargeSteps, int count) noexcept
    {
        dsp::fast::mapLanes (values, chargeSteps, count,
                             [rise = compressor.chargeRise] (auto v)
                             { return rise * dsp::fast::abs (v) / 20.0f; });
        chargeSteps[count] = 0.0f;

        releasing = compressor.releasingCoeffFrom<series> (q);
        pending = compressor.releasingCoeffFrom<series> (charged (q, chargeSteps[0], secondCompressing));
    }

    // The charge builds while compressing and drains while recovering; a charged cell releases slowly.
    // Its rates are scaled so that they take the same time at every sample rate.
    // The release coefficient is a division and a series away from the charge, and the charge waits on
    // the envelope's comparison. Worked out when it is used, it would hold up every sample. So it is
    // worked out two samples ahead, for each of the four charges the next two comparisons may leave
    // (lane 2a + b after comparisons a and b, 1 for compressing), and each comparison halves the
    // candidates.
    void step (float* values, const float* chargeSteps, int k) noexcept
    {
        using dsp::fast::select;
        const Lanes targetDb = dsp::fast::splat<Lanes> (values[k]);
        const auto attacking = e > targetDb;
        const Lanes coeff = select (attacking, attack, releasing);

        const OptoCompressor::Charges next = compressor.chargesAfter (q, chargeSteps[k]);
        const Lanes first = select (firstCompressing, next.compressing, next.recovering);
        const Lanes ahead =
            compressor.releasingCoeffFrom<series> (charged (first, chargeSteps[k + 1], secondCompressing));

        // This comparison picks the next sample's coefficient from the two left of the four worked out
        // a sample ago, and halves the four worked out now.
        releasing = select (attacking, __builtin_shufflevector (pending, pending, 1, 1, 3, 3),
                            __builtin_shufflevector (pending, pending, 0, 0, 2, 2));
        pending = select (attacking, __builtin_shufflevector (ahead, ahead, 2, 3, 2, 3),
                          __builtin_shufflevector (ahead, ahead, 0, 1, 0, 1));
        q = select (attacking, next.compressing, next.recovering);

        e = dsp::fast::rounded (coeff * (e - targetDb)) + targetDb;
        values[k] = e[0];
    }

    Lanes charged (Lanes from, float chargeStep, LaneMask compressing) const noexcept
    {
        const OptoCompressor::Charges next = compressor.chargesAfter (from, chargeStep);
        return dsp::fast::select (compressing, next.compressing, next.recovering);
    }

    static constexpr LaneMask firstCompressing{0, 0, -1, -1}, secondCompressing{0, -1, 0, -1};

    // The constants, copied: read through a reference, they would be loaded again after every store.
    const OptoCompressor compressor;
    const Lanes attack;
    Lanes e, q, releasing{}, pending{};
};

template <bool series>
void OptoCompressor::followEnvelope (float* values, int count) noexcept
{
    std::array<float, dsp::fast::chunkSize + 1> chargeSteps;
    OptoFollower<series> f (*this);
    f.begin (values, chargeSteps.data(), count);

    for (int k = 0; k < count; ++k)
        f.step (values, chargeSteps.data(), k);

    f.keepIn (*this);
}
} // namespace opto
