#include "engine/OptoStage.h"

#include "engine/CompressorSkeleton.h"

namespace
{
constexpr float optoRatio = 3.0f;
constexpr float optoAttackMs = 10.0f;
constexpr float optoReleaseBaseMs = 60.0f;
constexpr float optoReleaseChargeMs = 2000.0f;

float smoothingCoeff (float rate, float timeMs) noexcept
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
        thresholdDb = 0.0f - raw.optoPeak.get() * 40.0f / 100.0f;
        sidechainPole = dsp::highPassPole (raw.scHpf.get(), (float) p.processingRate);
        makeUpDb = raw.optoGain.get();
        const auto rate = (float) p.optoRate;
        attackCoeff = p.memos.optoAttack (rate, [] (float r) { return smoothingCoeff (r, optoAttackMs); });
        seriesRelease = rate >= 1000.0f;
        msPerSample = 1000.0f / rate;
        chargeRise = p.optoRateRatio * 0.002f;
        chargeDrain = p.optoRateRatio * 0.0005f;
        // Envelope and charge are carried in every lane of a vector: the attack/release choices are then
        // masks, not trips through integer registers.
        envelope = dsp::fast::splat<dsp::fast::Lanes> (p.history.optoEnvelopeDb);
        charge = dsp::fast::splat<dsp::fast::Lanes> (p.history.optoCharge);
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
        return {dsp::fast::min (q + risePerSample, one),
                dsp::fast::min (q + dsp::fast::rounded (chargeDrain * -q), one)};
    }

    // The release coefficient for the charge a recovering sample leaves.
    template <bool series>
    dsp::fast::Lanes releasingCoeffFrom (dsp::fast::Lanes q) const noexcept
    {
        const auto releasing = q + dsp::fast::rounded (chargeDrain * -q);
        return releaseCoeff<series> (msPerSample, releasing * optoReleaseChargeMs + optoReleaseBaseMs);
    }

    void followEnvelope (float* values, int count) noexcept
    {
        if (seriesRelease)
            followEnvelope<true> (values, count);
        else
            followEnvelope<false> (values, count);
    }

    template <bool series>
    void followEnvelope (float* values, int count) noexcept
    {
        using dsp::fast::Lanes;
        using dsp::fast::rounded;
        std::array<float, dsp::fast::chunkSize> chargeSteps;

        // What the charge gains in a sample while compressing.
        dsp::fast::mapLanes (values, chargeSteps.data(), count,
                             [rise = chargeRise] (auto v) { return rise * dsp::fast::abs (v) / 20.0f; });

        // The charge builds while compressing and drains while recovering; a charged cell releases slowly.
        // Its rates are scaled so that they take the same time at every sample rate.
        // The release coefficient, a division and a series away from the charge, would hold up every
        // sample. So it is worked out a sample ahead for both charges the sample may leave (lane 0 after
        // compressing, lane 1 after recovering), and the comparison only picks one.
        // Local copies, which the stores to values cannot alias.
        Lanes e = envelope, q = charge;
        Lanes releasing = releasingCoeffFrom<series> (q);
        const Lanes attack = dsp::fast::splat<Lanes> (attackCoeff);

        for (int k = 0; k < count; ++k)
        {
            const Lanes targetDb = dsp::fast::splat<Lanes> (values[k]);
            const auto attacking = e > targetDb;
            const Lanes coeff = dsp::fast::select (attacking, attack, releasing);

            // The charge's own loop picks between two vectors that already hold one value in every lane;
            // only the coefficient, a step further off, goes through the shuffles.
            const Charges next = chargesAfter (q, chargeSteps[(size_t) k]);
            const Lanes nextReleasing = releasingCoeffFrom<series> (
                __builtin_shufflevector (next.compressing, next.recovering, 0, 4, 4, 4));
            q = dsp::fast::select (attacking, next.compressing, next.recovering);
            releasing = dsp::fast::select (attacking, lane<0> (nextReleasing), lane<1> (nextReleasing));

            e = rounded (coeff * (e - targetDb)) + targetDb;
            values[k] = e[0];
        }

        envelope = e;
        charge = q;
    }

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

private:
    template <int index>
    static dsp::fast::Lanes lane (dsp::fast::Lanes v) noexcept
    {
        return __builtin_shufflevector (v, v, index, index, index, index);
    }
};
} // namespace

void processOptoStage (KestrelProcessor& processor, juce::AudioBuffer<float>& workBuffer)
{
    compressor::processStage<OptoCompressor> (processor, workBuffer);
}
