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
        // Negated here, exactly, so the drain is a product and a sum with no negation between them.
        chargeDrain = -(p.optoRateRatio * 0.0005f);
        // Envelope and charge are carried in every lane of a vector: the attack/release choices are then
        // masks, not trips through integer registers.
        envelope = dsp::fast::splat<dsp::fast::Lanes> (p.history.optoEnvelopeDb);
        charge = dsp::fast::splat<dsp::fast::Lanes> (p.history.optoCharge);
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
    void followEnvelope (float* values, int count) noexcept
    {
        using dsp::fast::LaneMask;
        using dsp::fast::Lanes;
        using dsp::fast::rounded;
        using dsp::fast::select;
        // One more than the chunk: the last sample looks a step past it, at a value it never uses.
        std::array<float, dsp::fast::chunkSize + 1> chargeSteps;

        // What the charge gains in a sample while compressing.
        dsp::fast::mapLanes (values, chargeSteps.data(), count,
                             [rise = chargeRise] (auto v) { return rise * dsp::fast::abs (v) / 20.0f; });
        chargeSteps[(size_t) count] = 0.0f;

        // The charge builds while compressing and drains while recovering; a charged cell releases slowly.
        // Its rates are scaled so that they take the same time at every sample rate.
        // The release coefficient is a division and a series away from the charge, and the charge waits on
        // the envelope's comparison. Worked out when it is used, it would hold up every sample. So it is
        // worked out two samples ahead, for each of the four charges the next two comparisons may leave
        // (lane 2a + b after comparisons a and b, 1 for compressing), and each comparison halves the
        // candidates.
        const LaneMask firstCompressing{0, 0, -1, -1}, secondCompressing{0, -1, 0, -1};
        const auto charged = [this, &chargeSteps] (Lanes from, size_t k, LaneMask compressing)
        {
            const Charges next = chargesAfter (from, chargeSteps[k]);
            return select (compressing, next.compressing, next.recovering);
        };

        // Local copies, which the stores to values cannot alias.
        Lanes e = envelope, q = charge;
        Lanes releasing = releasingCoeffFrom<series> (q);
        // The next sample's candidates, as if the comparison before this sample had already picked them.
        Lanes pending = releasingCoeffFrom<series> (charged (q, 0, secondCompressing));
        const Lanes attack = dsp::fast::splat<Lanes> (attackCoeff);

        for (int k = 0; k < count; ++k)
        {
            const Lanes targetDb = dsp::fast::splat<Lanes> (values[k]);
            const auto attacking = e > targetDb;
            const Lanes coeff = select (attacking, attack, releasing);

            const Charges next = chargesAfter (q, chargeSteps[(size_t) k]);
            const Lanes first = select (firstCompressing, next.compressing, next.recovering);
            const Lanes ahead =
                releasingCoeffFrom<series> (charged (first, (size_t) k + 1, secondCompressing));

            // This comparison picks the next sample's coefficient from the two left of the four worked out
            // a sample ago, and halves the four worked out now.
            releasing = select (attacking, __builtin_shufflevector (pending, pending, 1, 1, 3, 3),
                                __builtin_shufflevector (pending, pending, 0, 0, 2, 2));
            pending = select (attacking, __builtin_shufflevector (ahead, ahead, 2, 3, 2, 3),
                              __builtin_shufflevector (ahead, ahead, 0, 1, 0, 1));
            q = select (attacking, next.compressing, next.recovering);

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
};
} // namespace

void processOptoStage (KestrelProcessor& processor, juce::AudioBuffer<float>& workBuffer)
{
    compressor::processStage<OptoCompressor> (processor, workBuffer);
}
