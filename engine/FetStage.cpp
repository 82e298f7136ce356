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

        for (int i = 0; i < numSamples; ++i)
        {
            // The high-pass acts on the rectified peak, so low-frequency content pumps the detector less.
            const float detector =
                sidechain.process (linkedPeak (channels, numChannels, i, inputGain), sidechainPole);
            const float levelDb = dsp::levelDb (detector);
            const float targetDb = levelDb > fetThresholdDb
                                       ? (levelDb - fetThresholdDb) / ratio + fetThresholdDb - levelDb
                                       : 0.0f;

            const float coeff = envelopeDb > targetDb ? attackCoeff : releaseCoeff;
            envelopeDb = (1.0f - coeff) * targetDb + coeff * envelopeDb;

            const float wet = wetRamp.getNextValue();
            const float wetGain = inputGain * dsp::gainFromDb (envelopeDb) * outputGain * wet;
            const float dryGain = 1.0f - wet;

            for (int c = 0; c < numChannels; ++c)
            {
                const float x = channels[c][i];
                channels[c][i] = x * wetGain + dryGain * x;
            }
        }

        processor.fetEnvelopeDb = envelopeDb;
    }

    processor.fetScPrevIn = sidechain.previousInput;
    processor.fetScPrevOut = sidechain.previousOutput;
    processor.fetGainReductionDb.store (processor.fetEnvelopeDb);
}
