#include "engine/OptoStage.h"

#include "engine/CpuFeatures.h"
#include "engine/KestrelProcessor.h"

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

// x * gain * wet + x * dry for each sample: a plain loop, which the compiler vectorises.
void applyGains (float* x, const float* gains, int count, float wet) noexcept
{
    const float dry = 1.0f - wet;

    for (int k = 0; k < count; ++k)
        x[k] = x[k] * (gains[k] * wet) + x[k] * dry;
}

void optoKernel (KestrelProcessor& processor, juce::AudioBuffer<float>& workBuffer)
{
    auto& raw = processor.raw;
    auto& wetRamp = processor.optoWetRamp;

    if (raw.optoBypass.isOn())
    {
        wetRamp.setTargetValue (0.0f);

        // Fully bypassed: the meter falls back to no reduction.
        if (wetRamp.getCurrentValue() < 0.001f)
        {
            processor.optoGainReductionDb.store (0.0f, std::memory_order_relaxed);
            return;
        }
    }
    else
    {
        wetRamp.setTargetValue (1.0f);
    }

    const float thresholdDb = 0.0f - raw.optoPeak.get() * 40.0f / 100.0f;
    const float sidechainPole = dsp::highPassPole (raw.scHpf.get(), (float) processor.processingRate);
    const float makeUpDb = raw.optoGain.get();
    const auto rate = (float) processor.optoRate;
    const float attackCoeff =
        processor.memos.optoAttack (rate, [] (float r) { return smoothingCoeff (r, optoAttackMs); });
    const float rateRatio = processor.optoRateRatio;
    const bool seriesRelease = rate >= 1000.0f;

    const int numChannels = workBuffer.getNumChannels();
    const int numSamples = workBuffer.getNumSamples();
    float* const* channels = workBuffer.getArrayOfWritePointers();
    dsp::DcBlocker sidechain{processor.optoScPrevIn, processor.optoScPrevOut};

    if (raw.scListen.isOn())
    {
        // Audition the filtered detector; envelope, charge and crossfade hold still meanwhile.
        for (int i = 0; i < numSamples; ++i)
        {
            const float detector =
                sidechain.process (dsp::linkedPeak (channels, numChannels, i, 1.0f), sidechainPole);

            for (int c = 0; c < numChannels; ++c)
                channels[c][i] = detector;
        }
    }
    else
    {
        using dsp::fast::Lanes;
        using dsp::fast::rounded;

        // Envelope and charge are carried in every lane of a vector: the attack/release choices are then
        // masks, not trips through integer registers.
        Lanes envelope = dsp::fast::splat<Lanes> (processor.optoEnvelopeDb);
        Lanes charge = dsp::fast::splat<Lanes> (processor.optoCharge);
        const float msPerSample = 1000.0f / rate;
        const float chargeRise = rateRatio * 0.002f;
        const float chargeDrain = rateRatio * 0.0005f;
        const bool steady = !wetRamp.isSmoothing();

        // In chunks, one step at a time: the sidechain filter, the charge and the envelope depend on the
        // previous sample; the peak, the log, the exp and the gain do not, so their passes run four at a
        // time.
        for (int start = 0; start < numSamples; start += dsp::fast::chunkSize)
        {
            const int count = std::min (dsp::fast::chunkSize, numSamples - start);
            std::array<float, dsp::fast::chunkSize> values, chargeSteps;

            dsp::linkedPeaks (channels, numChannels, start, count, 1.0f, values.data());

            dsp::highPass (sidechain, values.data(), values.data(), count, sidechainPole);

            // Above the threshold the reduction is negative, below it the same formula is positive: the
            // minimum with 0 is the knee without a branch.
            dsp::fast::mapLanes (values.data(), values.data(), count,
                                 [thresholdDb] (auto v)
                                 {
                                     const auto levelDb = dsp::levelDb (v);
                                     return dsp::fast::min (decltype (v){},
                                                            (levelDb - thresholdDb) / optoRatio +
                                                                thresholdDb - levelDb);
                                 });

            // What the charge gains in a sample while compressing.
            dsp::fast::mapLanes (values.data(), chargeSteps.data(), count,
                                 [chargeRise] (auto v) { return chargeRise * dsp::fast::abs (v) / 20.0f; });

            for (int k = 0; k < count; ++k)
            {
                const Lanes targetDb = dsp::fast::splat<Lanes> (values[(size_t) k]);

                // The charge builds while compressing and drains while recovering; a charged cell releases
                // slowly. Its rates are scaled so that they take the same time at every sample rate.
                // Both outcomes are worked out and one is picked: attack and release alternate with the
                // waveform, and the release coefficient then no longer waits for the comparison.
                const auto attacking = envelope > targetDb;
                const Lanes chargeAttacking =
                    dsp::fast::clamp (charge + dsp::fast::splat<Lanes> (chargeSteps[(size_t) k]), 0.0f, 1.0f);
                const Lanes chargeReleasing =
                    dsp::fast::clamp (charge + rounded (chargeDrain * -charge), 0.0f, 1.0f);
                const Lanes releasingCoeff = releaseCoeff (
                    msPerSample, chargeReleasing * optoReleaseChargeMs + optoReleaseBaseMs, seriesRelease);

                charge = dsp::fast::select (attacking, chargeAttacking, chargeReleasing);
                const Lanes coeff =
                    dsp::fast::select (attacking, dsp::fast::splat<Lanes> (attackCoeff), releasingCoeff);
                envelope = rounded (coeff * (envelope - targetDb)) + targetDb;
                values[(size_t) k] = envelope[0];
            }

            dsp::fast::mapLanes (values.data(), values.data(), count,
                                 [makeUpDb] (auto v) { return dsp::gainFromDb (v + makeUpDb); });

            if (steady)
            {
                for (int c = 0; c < numChannels; ++c)
                    applyGains (channels[c] + start, values.data(), count, wetRamp.getTargetValue());
            }
            else
            {
                for (int k = 0; k < count; ++k)
                {
                    const float wet = wetRamp.getNextValue();
                    const float wetGain = values[(size_t) k] * wet;
                    const float dryGain = 1.0f - wet;

                    for (int c = 0; c < numChannels; ++c)
                    {
                        const float x = channels[c][start + k];
                        channels[c][start + k] = x * wetGain + x * dryGain;
                    }
                }
            }
        }

        processor.optoEnvelopeDb = envelope[0];
        processor.optoCharge = charge[0];
    }

    processor.optoScPrevIn = sidechain.previousInput;
    processor.optoScPrevOut = sidechain.previousOutput;
    // A meter value: relaxed, because a sequentially consistent store is a full barrier on every block.
    processor.optoGainReductionDb.store (processor.optoEnvelopeDb, std::memory_order_relaxed);
}

TALLOWBRIGHT_WIDE_KERNEL void optoKernelWide (KestrelProcessor& processor,
                                              juce::AudioBuffer<float>& workBuffer)
{
    optoKernel (processor, workBuffer);
}
} // namespace

void processOptoStage (KestrelProcessor& processor, juce::AudioBuffer<float>& workBuffer)
{
    if (dsp::cpu::wideKernels)
        optoKernelWide (processor, workBuffer);
    else
        optoKernel (processor, workBuffer);
}
