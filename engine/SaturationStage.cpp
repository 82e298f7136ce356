#include "engine/SaturationStage.h"

#include "engine/KestrelProcessor.h"

namespace
{
// Memoryless tanh shaper, normalised so that full scale stays full scale. The even variant bends the
// input before the curve, so the two half-waves saturate differently and even harmonics appear.
template <bool addEvenHarmonics>
float saturate (float x, float drive, float normaliser) noexcept
{
    float u = drive * x;

    if constexpr (addEvenHarmonics)
        u += 0.2f * u * u;

    return dsp::fast::tanh (u) * normaliser;
}

template <bool addEvenHarmonics, bool blockDc>
void saturateChannel (float* data, int numSamples, float drive, float normaliser, dsp::DcBlocker& dcBlocker,
                      float dcPole, juce::SmoothedValue<float>& wetRamp) noexcept
{
    // In chunks: the shaper has no memory, so its pass vectorises; the DC blocker and the ramp follow.
    for (int start = 0; start < numSamples; start += dsp::fast::chunkSize)
    {
        const int count = std::min (dsp::fast::chunkSize, numSamples - start);
        float* x = data + start;
        std::array<float, dsp::fast::chunkSize> shaped;

        for (int k = 0; k < count; ++k)
            shaped[(size_t) k] = saturate<addEvenHarmonics> (x[k], drive, normaliser);

        for (int k = 0; k < count; ++k)
        {
            float y = shaped[(size_t) k];

            if constexpr (blockDc)
                y = dcBlocker.process (y, dcPole);

            // One ramp for all channels: each channel continues it where the previous one stopped.
            const float wet = wetRamp.getNextValue();
            x[k] = (1.0f - wet) * x[k] + wet * y;
        }
    }
}

template <bool addEvenHarmonics>
void saturateChannel (KestrelProcessor& processor, juce::AudioBuffer<float>& workBuffer, int channel,
                      float drive, float normaliser)
{
    float* data = workBuffer.getWritePointer (channel);
    const int numSamples = workBuffer.getNumSamples();

    // Only the first two channels carry a DC blocker; further channels take the shaper's output as is.
    if (channel < 2)
    {
        const auto c = (size_t) channel;
        dsp::DcBlocker dcBlocker{processor.satDcX[c], processor.satDcY[c]};
        saturateChannel<addEvenHarmonics, true> (data, numSamples, drive, normaliser, dcBlocker,
                                                 processor.satDcCoeff, processor.satWetRamp);
        processor.satDcX[c] = dcBlocker.previousInput;
        processor.satDcY[c] = dcBlocker.previousOutput;
    }
    else
    {
        dsp::DcBlocker unused;
        saturateChannel<addEvenHarmonics, false> (data, numSamples, drive, normaliser, unused, 0.0f,
                                                  processor.satWetRamp);
    }
}
} // namespace

void processSaturationStage (KestrelProcessor& processor, juce::AudioBuffer<float>& workBuffer)
{
    auto& wetRamp = processor.satWetRamp;

    if (processor.raw.satBypass.isOn())
    {
        wetRamp.setTargetValue (0.0f);

        // Fully bypassed: the audio, the scope ring and its counter stay as they are.
        if (wetRamp.getCurrentValue() < 0.001f)
            return;
    }
    else
    {
        wetRamp.setTargetValue (1.0f);
    }

    const float drive = 1.0f + 4.0f * processor.raw.drive.get() / 100.0f;
    const bool odd = processor.raw.satType.isOn();
    const float normaliser = 1.0f / std::max (0.001f, std::tanh (drive));

    const int numChannels = workBuffer.getNumChannels();
    const int numSamples = workBuffer.getNumSamples();
    RingStaging scope (processor.satScopeWriteIndex.load (std::memory_order_relaxed));

    for (int channel = 0; channel < numChannels; ++channel)
    {
        if (odd)
            saturateChannel<false> (processor, workBuffer, channel, drive, normaliser);
        else
            saturateChannel<true> (processor, workBuffer, channel, drive, normaliser);

        if (channel == 0)
        {
            const float* output = workBuffer.getReadPointer (0);

            for (int i = 0; i < numSamples; ++i)
                scope.push (output[i]);
        }
    }

    // The editor reads the ring without a lock: the counter moves only once the block's samples are in.
    processor.satScopeWriteIndex.store (scope.publishTo (processor.satScopeRing), std::memory_order_relaxed);
    processor.satScopeBlockCounter.fetch_add (1, std::memory_order_release);
}
