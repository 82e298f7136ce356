#include "engine/OptoStage.h"

#include "engine/KestrelProcessor.h"

namespace
{
constexpr float optoRatio = 3.0f;
constexpr float optoAttackMs = 10.0f;
constexpr float optoReleaseBaseMs = 60.0f;
constexpr float optoReleaseChargeMs = 2000.0f;

// Largest magnitude across channels at one sample: the detector is linked.
float linkedPeak (float* const* channels, int numChannels, int index) noexcept
{
    float peak = 0.0f;

    for (int c = 0; c < numChannels; ++c)
        peak = std::max (peak, std::abs (channels[c][index]));

    return peak;
}

float smoothingCoeff (float rate, float timeMs) noexcept
{
    return std::exp (-1.0f / (rate * timeMs / 1000.0f));
}

// The same coefficient inside the sample loop, where it changes with the charge every sample. The exponent
// y = 1 / (rate * timeMs / 1000) stays below 1 / (rate * 0.06): above 1 kHz that is under 0.017, where
// 1 - y + y^2/2 - y^3/6 equals exp(-y) to float precision. Slower rates take the general approximation.
float releaseCoeff (float rate, float timeMs, bool useSeries) noexcept
{
    const float y = 1.0f / (rate * timeMs / 1000.0f);
    return useSeries ? 1.0f - y * (1.0f - y * (0.5f - y * (1.0f / 6.0f))) : dsp::fast::exp (-y);
}
} // namespace

void processOptoStage (KestrelProcessor& processor, juce::AudioBuffer<float>& workBuffer)
{
    auto& raw = processor.raw;
    auto& wetRamp = processor.optoWetRamp;

    if (raw.optoBypass.isOn())
    {
        wetRamp.setTargetValue (0.0f);

        // Fully bypassed: the meter falls back to no reduction.
        if (wetRamp.getCurrentValue() < 0.001f)
        {
            processor.optoGainReductionDb.store (0.0f);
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
    const float attackCoeff = smoothingCoeff (rate, optoAttackMs);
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
            const float detector = sidechain.process (linkedPeak (channels, numChannels, i), sidechainPole);

            for (int c = 0; c < numChannels; ++c)
                channels[c][i] = detector;
        }
    }
    else
    {
        float envelopeDb = processor.optoEnvelopeDb;
        float charge = processor.optoCharge;

        // In chunks, one step at a time: the sidechain filter, the charge and the envelope depend on the
        // previous sample, the log and the exp do not, so their passes vectorise.
        for (int start = 0; start < numSamples; start += dsp::fast::chunkSize)
        {
            const int count = std::min (dsp::fast::chunkSize, numSamples - start);
            std::array<float, dsp::fast::chunkSize> values;

            for (int k = 0; k < count; ++k)
                values[(size_t) k] =
                    sidechain.process (linkedPeak (channels, numChannels, start + k), sidechainPole);

            // Above the threshold the reduction is negative, below it the same formula is positive: the
            // minimum with 0 is the knee without a branch.
            for (int k = 0; k < count; ++k)
            {
                const float levelDb = dsp::levelDb (values[(size_t) k]);
                values[(size_t) k] =
                    dsp::fast::min (0.0f, (levelDb - thresholdDb) / optoRatio + thresholdDb - levelDb);
            }

            for (int k = 0; k < count; ++k)
            {
                const float targetDb = values[(size_t) k];

                // The charge builds while compressing and drains while recovering; a charged cell releases
                // slowly. Its rates are scaled so that they take the same time at every sample rate.
                // Both outcomes are worked out and one is picked: attack and release alternate with the
                // waveform, and the release coefficient then no longer waits for the comparison.
                const bool attacking = envelopeDb > targetDb;
                const float chargeAttacking =
                    juce::jlimit (0.0f, 1.0f, charge + rateRatio * 0.002f * std::abs (targetDb) / 20.0f);
                const float chargeReleasing =
                    juce::jlimit (0.0f, 1.0f, charge + rateRatio * 0.0005f * -charge);
                const float releasingCoeff = releaseCoeff (
                    rate, chargeReleasing * optoReleaseChargeMs + optoReleaseBaseMs, seriesRelease);

                charge = dsp::fast::select (attacking, chargeAttacking, chargeReleasing);
                const float coeff = dsp::fast::select (attacking, attackCoeff, releasingCoeff);
                envelopeDb = coeff * (envelopeDb - targetDb) + targetDb;
                values[(size_t) k] = envelopeDb;
            }

            for (int k = 0; k < count; ++k)
                values[(size_t) k] = dsp::gainFromDb (values[(size_t) k] + makeUpDb);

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

        processor.optoEnvelopeDb = envelopeDb;
        processor.optoCharge = charge;
    }

    processor.optoScPrevIn = sidechain.previousInput;
    processor.optoScPrevOut = sidechain.previousOutput;
    processor.optoGainReductionDb.store (processor.optoEnvelopeDb);
}
