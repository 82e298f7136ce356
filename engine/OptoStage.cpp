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
template <typename T>
T releaseCoeff (float msPerSample, T timeMs, bool useSeries) noexcept
{
    // One division where the formula has two: y differs by an ulp at most, which moves the coefficient
    // only where it sits on a rounding boundary.
    const T y = msPerSample / timeMs;
    return useSeries ? 1.0f - y * (1.0f - y * (0.5f - y * (1.0f / 6.0f))) : dsp::fast::exp (-y);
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

    void followEnvelope (float* values, int count) noexcept
    {
        using dsp::fast::Lanes;
        using dsp::fast::rounded;
        std::array<float, dsp::fast::chunkSize> chargeSteps;

        // What the charge gains in a sample while compressing.
        dsp::fast::mapLanes (values, chargeSteps.data(), count,
                             [rise = chargeRise] (auto v) { return rise * dsp::fast::abs (v) / 20.0f; });

        // Local copies, which the stores to values cannot alias.
        Lanes e = envelope, q = charge;

        for (int k = 0; k < count; ++k)
        {
            const Lanes targetDb = dsp::fast::splat<Lanes> (values[k]);

            // The charge builds while compressing and drains while recovering; a charged cell releases
            // slowly. Its rates are scaled so that they take the same time at every sample rate.
            // Both outcomes are worked out and one is picked: attack and release alternate with the
            // waveform, and the release coefficient then no longer waits for the comparison.
            const auto attacking = e > targetDb;
            const Lanes chargeAttacking =
                dsp::fast::clamp (q + dsp::fast::splat<Lanes> (chargeSteps[(size_t) k]), 0.0f, 1.0f);
            const Lanes chargeReleasing = dsp::fast::clamp (q + rounded (chargeDrain * -q), 0.0f, 1.0f);
            const Lanes releasingCoeff = releaseCoeff (
                msPerSample, chargeReleasing * optoReleaseChargeMs + optoReleaseBaseMs, seriesRelease);

            q = dsp::fast::select (attacking, chargeAttacking, chargeReleasing);
            const Lanes coeff =
                dsp::fast::select (attacking, dsp::fast::splat<Lanes> (attackCoeff), releasingCoeff);
            e = rounded (coeff * (e - targetDb)) + targetDb;
            values[k] = e[0];
        }

        envelope = e;
        charge = q;
    }

    dsp::fast::Lanes gain (dsp::fast::Lanes envelopeDb) const noexcept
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
