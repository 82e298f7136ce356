#pragma once

#include "engine/CpuFeatures.h"
#include "engine/KestrelProcessor.h"

// What the FET and opto stages share: the bypass crossfade, the linked peak detector and its high-pass,
// listening to the detector, the hard knee, and the gain applied with a steady or a moving crossfade.
// Each stage supplies a Compressor type with:
// - static Members members (KestrelProcessor&): the processor members and parameters it works on;
// - a constructor from the processor, run after the bypass check, that works out the block constants
//   detectorGain, sidechainPole, thresholdDb and ratio;
// - followEnvelope (float* values, int count): gain-reduction targets in, envelope values out, in place;
// - gain (envelopeDb): the wet gain for envelope values, on Lanes or WideLanes;
// - store(): writes the envelope state back to the processor.
namespace compressor
{
struct Members
{
    juce::SmoothedValue<float>& wetRamp;
    const KestrelProcessor::RawParameter& bypass;
    const KestrelProcessor::RawParameter& listen;
    float& sidechainPreviousInput;
    float& sidechainPreviousOutput;
    const float& envelopeDb;
    std::atomic<float>& gainReductionDb;
};

// x * gain * wet + dry * x for each sample: a plain loop, which the compiler vectorises.
inline void applyGains (float* x, const float* gains, int count, float wet) noexcept
{
    const float dry = 1.0f - wet;

    for (int k = 0; k < count; ++k)
        x[k] = x[k] * (gains[k] * wet) + dry * x[k];
}

template <typename Compressor>
void process (KestrelProcessor& processor, juce::AudioBuffer<float>& workBuffer)
{
    const Members m = Compressor::members (processor);
    auto& wetRamp = m.wetRamp;

    if (!dsp::crossfadeToSwitch (wetRamp, m.bypass.isOn()))
    {
        // Fully bypassed: the meter falls back to no reduction.
        m.gainReductionDb.store (0.0f, std::memory_order_relaxed);
        return;
    }

    Compressor compressor (processor);
    const float detectorGain = compressor.detectorGain;
    const float sidechainPole = compressor.sidechainPole;

    const int numChannels = workBuffer.getNumChannels();
    const int numSamples = workBuffer.getNumSamples();
    float* const* channels = workBuffer.getArrayOfWritePointers();
    dsp::DcBlocker sidechain{m.sidechainPreviousInput, m.sidechainPreviousOutput};

    if (m.listen.isOn())
    {
        // Audition the filtered detector; the envelope and the crossfade hold still meanwhile.
        for (int i = 0; i < numSamples; ++i)
        {
            const float detector =
                sidechain.process (dsp::linkedPeak (channels, numChannels, i, detectorGain), sidechainPole);

            for (int c = 0; c < numChannels; ++c)
                channels[c][i] = detector;
        }
    }
    else
    {
        const bool steady = !wetRamp.isSmoothing();

        // In chunks, one step at a time: the sidechain filter and the envelope depend on the previous
        // sample; the peak, the log, the exp and the gain do not, so their passes run four at a time.
        for (int start = 0; start < numSamples; start += dsp::fast::chunkSize)
        {
            const int count = std::min (dsp::fast::chunkSize, numSamples - start);
            std::array<float, dsp::fast::chunkSize> values;

            dsp::linkedPeaks (channels, numChannels, start, count, detectorGain, values.data());

            // The high-pass acts on the rectified peak, so low-frequency content pumps the detector less.
            dsp::highPass (sidechain, values.data(), values.data(), count, sidechainPole);

            // Above the threshold the reduction is negative, below it the same formula is positive: the
            // minimum with 0 is the knee without a branch.
            dsp::fast::mapLanes (values.data(), values.data(), count,
                                 [thresholdDb = compressor.thresholdDb, ratio = compressor.ratio] (auto v)
                                 {
                                     const auto levelDb = dsp::levelDb (v);
                                     return dsp::fast::min (decltype (v){}, (levelDb - thresholdDb) / ratio +
                                                                                thresholdDb - levelDb);
                                 });

            compressor.followEnvelope (values.data(), count);

            dsp::fast::mapLanes (values.data(), values.data(), count,
                                 [&compressor] (auto v) { return compressor.gain (v); });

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
                        channels[c][start + k] = x * wetGain + dryGain * x;
                    }
                }
            }
        }

        compressor.store();
    }

    m.sidechainPreviousInput = sidechain.previousInput;
    m.sidechainPreviousOutput = sidechain.previousOutput;
    // A meter value: relaxed, because a sequentially consistent store is a full barrier on every block.
    m.gainReductionDb.store (m.envelopeDb, std::memory_order_relaxed);
}

// The stage function: the skeleton in the kernel build this processor takes.
template <typename Compressor>
void processStage (KestrelProcessor& processor, juce::AudioBuffer<float>& workBuffer)
{
    dsp::cpu::runKernel<process<Compressor>> (processor, workBuffer);
}
} // namespace compressor
