#include "engine/FetStage.h"

#include "engine/CompressorSkeleton.h"

namespace
{
// Indexed by the "FET_RATIO" choice; "All" is a near-limiting ratio.
constexpr std::array<float, 5> fetRatios{4.0f, 8.0f, 12.0f, 20.0f, 100.0f};

constexpr float fetThresholdDb = -20.0f;

// A fixed threshold driven by an input gain, attack and release on a 1 to 7 scale, gains on the wet path.
struct FetCompressor
{
    static compressor::Members members (KestrelProcessor& p) noexcept
    {
        return {.wetRamp = p.wetRamps[fetStage],
                .bypass = p.raw.fetBypass,
                .listen = p.raw.fetScListen,
                .sidechainPreviousInput = p.history.fetScPrevIn,
                .sidechainPreviousOutput = p.history.fetScPrevOut,
                .envelopeDb = p.history.fetEnvelopeDb,
                .gainReductionDb = p.fetGainReductionDb};
    }

    explicit FetCompressor (KestrelProcessor& p) noexcept
        : processor (p)
    {
        auto& raw = p.raw;
        const auto rate = (float) p.processingRate;
        auto& memos = p.memos;
        auto& glides = p.glides;
        inputGain = glides.fetInputGain.aim (memos.fetInputGain (raw.fetInput.get(), dsp::decibelsToGain));
        outputGain =
            glides.fetOutputGain.aim (memos.fetOutputGain (raw.fetOutput.get(), dsp::decibelsToGain));
        const float attackSeconds = fetAttackSeconds (raw.fetAttack.get());
        const auto timeConstant = [] (float samples) { return std::exp (-1.0f / samples); };
        attackCoeff = memos.fetAttack (attackSeconds * rate, timeConstant);
        const float releaseSeconds = fetReleaseSeconds (raw.fetRelease.get());
        releaseCoeff = memos.fetRelease (releaseSeconds * rate, timeConstant);
        ratio = fetRatios[(size_t) juce::jlimit (0, (int) fetRatios.size() - 1, (int) raw.fetRatio.get())];
        sidechainPole = dsp::highPassPole (glides.fetScHpfHz.aim (raw.fetScHpf.get()), rate);
        detectorGain = inputGain;
        envelope = dsp::fast::splat<dsp::fast::Lanes> (p.history.fetEnvelopeDb);
        processingRate = rate;
    }

    bool glides() const noexcept
    {
        const auto& g = processor.glides;
        return g.fetInputGain.isGliding() || g.fetOutputGain.isGliding() || g.fetScHpfHz.isGliding();
    }

    bool detectorGlides() const noexcept
    {
        const auto& g = processor.glides;
        return g.fetInputGain.isGliding() || g.fetScHpfHz.isGliding();
    }

    // The input gain acts on the detector as on the wet path.
    void glide (compressor::GlidingConstants& constants, int count) noexcept
    {
        auto& g = processor.glides;

        for (size_t k = 0; k < (size_t) count; ++k)
        {
            constants.detectorGain[k] = constants.gainFactor[k] = g.fetInputGain.next();
            constants.secondGainFactor[k] = g.fetOutputGain.next();
            constants.sidechainPole[k] = dsp::highPassPole (g.fetScHpfHz.next(), processingRate);
            constants.thresholdDb[k] = thresholdDb;
        }
    }

    void glidingGains (float* values, const compressor::GlidingConstants& constants, int count) const noexcept
    {
        dsp::fast::mapLanes (values, values, count, [] (auto v) { return dsp::gainFromDb (v); });

        for (size_t k = 0; k < (size_t) count; ++k)
            values[k] = constants.gainFactor[k] * values[k] * constants.secondGainFactor[k];
    }

    void settleGlides() noexcept
    {
        auto& g = processor.glides;
        g.fetInputGain.settle();
        g.fetOutputGain.settle();
        g.fetScHpfHz.settle();
    }

    // Both outcomes are formed and one is kept, so the comparison does not hold up the arithmetic. The
    // envelope is carried in every lane of a vector: the choice between the two is then a mask, not a trip
    // through integer registers.
    void followEnvelope (float* values, int count) noexcept
    {
        using dsp::fast::Lanes;
        using dsp::fast::rounded;
        Lanes e = envelope; // a local copy, which the stores to values cannot alias

        for (int k = 0; k < count; ++k)
        {
            const Lanes target = dsp::fast::splat<Lanes> (values[k]);
            const Lanes attacking = rounded ((1.0f - attackCoeff) * target) + rounded (attackCoeff * e);
            const Lanes releasing = rounded ((1.0f - releaseCoeff) * target) + rounded (releaseCoeff * e);
            e = dsp::fast::select (e > target, attacking, releasing);
            values[k] = e[0];
        }

        envelope = e;
    }

    // The input and output gains act on the wet path only: bypassed, the signal keeps its level.
    template <typename T>
    T gain (T envelopeDb) const noexcept
    {
        return inputGain * dsp::gainFromDb (envelopeDb) * outputGain;
    }

    void store() const noexcept { processor.history.fetEnvelopeDb = envelope[0]; }

    KestrelProcessor& processor;
    float detectorGain = 1.0f, sidechainPole = 0.0f, thresholdDb = fetThresholdDb, ratio = 1.0f;
    float inputGain = 1.0f, outputGain = 1.0f, attackCoeff = 0.0f, releaseCoeff = 0.0f, processingRate = 0.0f;
    dsp::fast::Lanes envelope{};
};
} // namespace

void processFetStage (KestrelProcessor& processor, juce::AudioBuffer<float>& workBuffer)
{
    compressor::processStage<FetCompressor> (processor, workBuffer);
}
