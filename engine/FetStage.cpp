#include "engine/FetStage.h"

#include "engine/CpuFeatures.h"
#include "engine/KestrelProcessor.h"

#include <cstring>

namespace
{
// Indexed by the "FET_RATIO" choice; "All" is a near-limiting ratio.
constexpr std::array<float, 5> fetRatios{4.0f, 8.0f, 12.0f, 20.0f, 100.0f};

constexpr float fetThresholdDb = -20.0f;

// The wet gain (input gain, envelope gain, output gain and blend) and the dry part for each sample; a
// plain loop, which the compiler vectorises.
void applyGains (float* x, const float* gains, int count, float inputGain, float outputGain,
                 float wet) noexcept
{
    const float dry = 1.0f - wet;

    for (int k = 0; k < count; ++k)
        x[k] = x[k] * (inputGain * gains[k] * outputGain * wet) + dry * x[k];
}

void fetKernel (KestrelProcessor& processor, juce::AudioBuffer<float>& workBuffer)
{
    auto& raw = processor.raw;
    auto& wetRamp = processor.fetWetRamp;

    if (raw.fetBypass.isOn())
    {
        wetRamp.setTargetValue (0.0f);

        // Fully bypassed: the meter falls back to no reduction.
        if (wetRamp.getCurrentValue() < 0.001f)
        {
            processor.fetGainReductionDb.store (0.0f, std::memory_order_relaxed);
            return;
        }
    }
    else
    {
        wetRamp.setTargetValue (1.0f);
    }

    const auto rate = (float) processor.processingRate;
    auto& memos = processor.memos;
    const float inputGain = memos.fetInputGain (raw.fetInput.get(), dsp::decibelsToGain);
    const float outputGain = memos.fetOutputGain (raw.fetOutput.get(), dsp::decibelsToGain);
    const float attackSeconds = 0.0008f - (raw.fetAttack.get() - 1.0f) * 0.00078f / 6.0f;
    const auto timeConstant = [] (float samples) { return std::exp (-1.0f / samples); };
    const float attackCoeff = memos.fetAttack (attackSeconds * rate, timeConstant);
    const float releaseSeconds = 1.1f - (raw.fetRelease.get() - 1.0f) * 1.05f / 6.0f;
    const float releaseCoeff = memos.fetRelease (releaseSeconds * rate, timeConstant);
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
                sidechain.process (dsp::linkedPeak (channels, numChannels, i, inputGain), sidechainPole);

            for (int c = 0; c < numChannels; ++c)
                channels[c][i] = detector;
        }
    }
    else
    {
        const bool steady = !wetRamp.isSmoothing();
        using dsp::fast::Lanes;
        Lanes envelope = dsp::fast::splat<Lanes> (processor.fetEnvelopeDb);

        // In chunks, one step at a time: the sidechain filter and the envelope depend on the previous
        // sample; the peak, the log, the exp and the gain do not, so their passes run four at a time.
        for (int start = 0; start < numSamples; start += dsp::fast::chunkSize)
        {
            const int count = std::min (dsp::fast::chunkSize, numSamples - start);
            std::array<float, dsp::fast::chunkSize> values;

            dsp::linkedPeaks (channels, numChannels, start, count, inputGain, values.data());

            // The high-pass acts on the rectified peak, so low-frequency content pumps the detector less.
            dsp::highPass (sidechain, values.data(), values.data(), count, sidechainPole);

            // Above the threshold the reduction is negative, below it the same formula is positive: the
            // minimum with 0 is the knee without a branch.
            dsp::fast::mapLanes (values.data(), values.data(), count,
                                 [ratio] (auto v)
                                 {
                                     const auto levelDb = dsp::levelDb (v);
                                     return dsp::fast::min (decltype (v){},
                                                            (levelDb - fetThresholdDb) / ratio +
                                                                fetThresholdDb - levelDb);
                                 });

            // Both outcomes are formed and one is kept, so the comparison does not hold up the arithmetic.
            // The envelope is carried in every lane of a vector: the choice between the two is then a mask,
            // not a trip through integer registers.
            for (int k = 0; k < count; ++k)
            {
                const Lanes target = dsp::fast::splat<Lanes> (values[(size_t) k]);
                using dsp::fast::rounded;
                const Lanes attacking =
                    rounded ((1.0f - attackCoeff) * target) + rounded (attackCoeff * envelope);
                const Lanes releasing =
                    rounded ((1.0f - releaseCoeff) * target) + rounded (releaseCoeff * envelope);
                envelope = dsp::fast::select (envelope > target, attacking, releasing);
                values[(size_t) k] = envelope[0];
            }

            dsp::fast::mapLanes (values.data(), values.data(), count,
                                 [] (auto v) { return dsp::gainFromDb (v); });

            if (steady)
            {
                for (int c = 0; c < numChannels; ++c)
                    applyGains (channels[c] + start, values.data(), count, inputGain, outputGain,
                                wetRamp.getTargetValue());
            }
            else
            {
                for (int k = 0; k < count; ++k)
                {
                    const float wet = wetRamp.getNextValue();
                    const float wetGain = inputGain * values[(size_t) k] * outputGain * wet;
                    const float rampDryGain = 1.0f - wet;

                    for (int c = 0; c < numChannels; ++c)
                    {
                        const float x = channels[c][start + k];
                        channels[c][start + k] = x * wetGain + rampDryGain * x;
                    }
                }
            }
        }

        processor.fetEnvelopeDb = envelope[0];
    }

    processor.fetScPrevIn = sidechain.previousInput;
    processor.fetScPrevOut = sidechain.previousOutput;
    // A meter value: relaxed, because a sequentially consistent store is a full barrier on every block.
    processor.fetGainReductionDb.store (processor.fetEnvelopeDb, std::memory_order_relaxed);
}

TALLOWBRIGHT_WIDE_KERNEL void fetKernelWide (KestrelProcessor& processor,
                                             juce::AudioBuffer<float>& workBuffer)
{
    fetKernel (processor, workBuffer);
}
} // namespace

void processFetStage (KestrelProcessor& processor, juce::AudioBuffer<float>& workBuffer)
{
    if (dsp::cpu::wideKernels)
        fetKernelWide (processor, workBuffer);
    else
        fetKernel (processor, workBuffer);
}
