#include "engine/FetStage.h"

#include "engine/KestrelProcessor.h"

namespace
{
// Indexed by the "FET_RATIO" choice; "All" is a near-limiting ratio.
constexpr std::array<float, 5> fetRatios{4.0f, 8.0f, 12.0f, 20.0f, 100.0f};

constexpr float fetThresholdDb = -20.0f;

// Largest magnitude across channels at one sample: the detector is linked.
float linkedPeak (float* const* channels, int numChannels, int index, float gain) noexcept
{
    float peak = 0.0f;

    for (int c = 0; c < numChannels; ++c)
        peak = std::max (peak, std::abs (gain * channels[c][index]));

    return peak;
}
} // namespace

void processFetStage (KestrelProcessor& processor, juce::AudioBuffer<float>& workBuffer)
{
    auto& raw = processor.raw;
    auto& wetRamp = processor.fetWetRamp;

    if (raw.fetBypass.isOn())
    {
        wetRamp.setTargetValue (0.0f);

        // Fully bypassed: the meter falls back to no reduction.
        if (wetRamp.getCurrentValue() < 0.001f)
        {
            processor.fetGainReductionDb.store (0.0f);
            return;
        }
    }
    else
    {
        wetRamp.setTargetValue (1.0f);
    }

    const auto rate = (float) processor.processingRate;
    const float inputGain = dsp::decibelsToGain (raw.fetInput.get());
    const float outputGain = dsp::decibelsToGain (raw.fetOutput.get());
    const float attackSeconds = 0.0008f - (raw.fetAttack.get() - 1.0f) * 0.00078f / 6.0f;
    const float attackCoeff = std::exp (-1.0f / (attackSeconds * rate));
    const float releaseSeconds = 1.1f - (raw.fetRelease.get() - 1.0f) * 1.05f / 6.0f;
    const float releaseCoeff = std::exp (-1.0f / (releaseSeconds * rate));
    const float ratio =
        fetRatios[(size_t) juce::jlimit (0, (int) fetRatios.size() - 1, (int) raw.fetRatio.get())];
    const float sidechainPole = dsp::highPassPole (raw.fetScHpf.get(), rate);

    const int numChannels = workBuffer.getNumChannels();
    const int numSamples = workBuffer.getNumSamples();
    float* const* channels = workBuffer.getArrayOfWritePointers();
    dsp::DcBlocker sidechain{processor.fetScPrevIn, processor.fetScPrevOut};

    if (raw.fetScListen.isOn())
    {
        // Audition the filtered detector; the envelope and the crossfade hold still meanwhile.
        for (int i = 0; i < numSamples; ++i)
        {
            const float detector =
                sidechain.process (linkedPeak (channels, numChannels, i, inputGain), sidechainPole);

            for (int c = 0; c < numChannels; ++c)
                channels[c][i] = detector;
        }
    }
    else
    {
        float envelopeDb = processor.fetEnvelopeDb;

        // In chunks, one step at a time: the sidechain filter and the envelope depend on the previous
        // sample, the log and the exp do not, so their passes vectorise.
        for (int start = 0; start < numSamples; start += dsp::fast::chunkSize)
        {
            const int count = std::min (dsp::fast::chunkSize, numSamples - start);
            std::array<float, dsp::fast::chunkSize> values;

            // The high-pass acts on the rectified peak, so low-frequency content pumps the detector less.
            for (int k = 0; k < count; ++k)
                values[(size_t) k] = sidechain.process (
                    linkedPeak (channels, numChannels, start + k, inputGain), sidechainPole);

            // Above the threshold the reduction is negative, below it the same formula is positive: the
            // minimum with 0 is the knee without a branch.
            for (int k = 0; k < count; ++k)
            {
                const float levelDb = dsp::levelDb (values[(size_t) k]);
                values[(size_t) k] =
                    dsp::fast::min (0.0f, (levelDb - fetThresholdDb) / ratio + fetThresholdDb - levelDb);
            }

            for (int k = 0; k < count; ++k)
            {
                const float targetDb = values[(size_t) k];
                const float coeff = dsp::fast::select (envelopeDb > targetDb, attackCoeff, releaseCoeff);
                envelopeDb = (1.0f - coeff) * targetDb + coeff * envelopeDb;
                values[(size_t) k] = envelopeDb;
            }

            for (int k = 0; k < count; ++k)
                values[(size_t) k] = dsp::gainFromDb (values[(size_t) k]);

            for (int k = 0; k < count; ++k)
            {
                const float wet = wetRamp.getNextValue();
                const float wetGain = inputGain * values[(size_t) k] * outputGain * wet;
                const float dryGain = 1.0f - wet;

                for (int c = 0; c < numChannels; ++c)
                {
                    const float x = channels[c][start + k];
                    channels[c][start + k] = x * wetGain + dryGain * x;
                }
            }
        }

        processor.fetEnvelopeDb = envelopeDb;
    }

    processor.fetScPrevIn = sidechain.previousInput;
    processor.fetScPrevOut = sidechain.previousOutput;
    processor.fetGainReductionDb.store (processor.fetEnvelopeDb);
}
