#include "engine/SaturationStage.h"

#include "engine/CpuFeatures.h"
#include "engine/KestrelProcessor.h"

namespace
{
// Memoryless tanh shaper, normalised so that full scale stays full scale. The even variant bends the
// input before the curve, so the two half-waves saturate differently and even harmonics appear.
template <bool addEvenHarmonics, typename T>
T saturate (T x, float drive, float normaliser) noexcept
{
    T u = drive * x;

    if constexpr (addEvenHarmonics)
        u += 0.2f * u * u;

    return dsp::fast::tanh (u) * normaliser;
}

template <bool addEvenHarmonics, bool blockDc>
void saturateChannel (float* data, int numSamples, float drive, float normaliser, dsp::DcBlocker& dcState,
                      float dcPole, juce::SmoothedValue<float>& wetRamp) noexcept
{
    // A local copy: stores to the channel could alias the state and would send the filter through memory.
    dsp::DcBlocker dcBlocker = dcState;

    // In chunks: the shaper has no memory, so its pass runs four samples at a time; the DC blocker and the
    // ramp follow.
    for (int start = 0; start < numSamples; start += dsp::fast::chunkSize)
    {
        const int count = std::min (dsp::fast::chunkSize, numSamples - start);
        float* x = data + start;
        std::array<float, dsp::fast::chunkSize> shaped;

        dsp::fast::mapLanes (x, shaped.data(), count,
                             [=] (auto v) { return saturate<addEvenHarmonics> (v, drive, normaliser); });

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

    dcState = dcBlocker;
}

// The steady stereo case, by far the common one: the shaper runs four samples at a time per channel, then
// each channel's DC blocker four samples per step of its recursion, then a constant blend.
template <bool addEvenHarmonics>
void saturateStereo (float* left, float* right, int numSamples, float drive, float normaliser,
                     float (&dcX)[2], float (&dcY)[2], float dcPole, float wet) noexcept
{
    // Local copies: stores to the channels could alias members and would send the filters through memory.
    dsp::DcBlocker dcBlockers[2]{{dcX[0], dcY[0]}, {dcX[1], dcY[1]}};
    float* const channels[2]{left, right};
    const float dry = 1.0f - wet;
    const auto shaper = [=] (auto v) { return saturate<addEvenHarmonics> (v, drive, normaliser); };

    for (int start = 0; start < numSamples; start += dsp::fast::chunkSize)
    {
        const int count = std::min (dsp::fast::chunkSize, numSamples - start);

        for (int c = 0; c < 2; ++c)
        {
            float* x = channels[c] + start;
            std::array<float, dsp::fast::chunkSize> y;
            dsp::fast::mapLanes (x, y.data(), count, shaper);
            dsp::highPass (dcBlockers[c], y.data(), y.data(), count, dcPole);

            for (int k = 0; k < count; ++k)
                x[k] = dry * x[k] + wet * y[(size_t) k];
        }
    }

    for (int c = 0; c < 2; ++c)
    {
        dcX[c] = dcBlockers[c].previousInput;
        dcY[c] = dcBlockers[c].previousOutput;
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
        dsp::DcBlocker dcBlocker{processor.history.satDcX[c], processor.history.satDcY[c]};
        saturateChannel<addEvenHarmonics, true> (data, numSamples, drive, normaliser, dcBlocker,
                                                 processor.satDcCoeff, processor.wetRamps[saturationStage]);
        processor.history.satDcX[c] = dcBlocker.previousInput;
        processor.history.satDcY[c] = dcBlocker.previousOutput;
    }
    else
    {
        dsp::DcBlocker unused;
        saturateChannel<addEvenHarmonics, false> (data, numSamples, drive, normaliser, unused, 0.0f,
                                                  processor.wetRamps[saturationStage]);
    }
}

void saturationKernel (KestrelProcessor& processor, juce::AudioBuffer<float>& workBuffer)
{
    auto& wetRamp = processor.wetRamps[saturationStage];

    // Fully bypassed: the audio, the scope ring and its counter stay as they are.
    if (!dsp::crossfadeToSwitch (wetRamp, processor.raw.satBypass.isOn()))
        return;

    const float drive = 1.0f + 4.0f * processor.raw.drive.get() / 100.0f;
    const bool odd = processor.raw.satType.isOn();
    const float normaliser = processor.memos.satNormaliser (
        drive, [] (float d) { return 1.0f / std::max (0.001f, std::tanh (d)); });

    const int numChannels = workBuffer.getNumChannels();
    const int numSamples = workBuffer.getNumSamples();

    if (numChannels == 2 && !wetRamp.isSmoothing())
    {
        const float wet = wetRamp.getCurrentValue();
        float* left = workBuffer.getWritePointer (0);
        float* right = workBuffer.getWritePointer (1);
        auto& dcX = processor.history.satDcX;
        auto& dcY = processor.history.satDcY;

        if (odd)
            saturateStereo<false> (left, right, numSamples, drive, normaliser, dcX, dcY, processor.satDcCoeff,
                                   wet);
        else
            saturateStereo<true> (left, right, numSamples, drive, normaliser, dcX, dcY, processor.satDcCoeff,
                                  wet);
    }
    else
    {
        for (int channel = 0; channel < numChannels; ++channel)
        {
            if (odd)
                saturateChannel<false> (processor, workBuffer, channel, drive, normaliser);
            else
                saturateChannel<true> (processor, workBuffer, channel, drive, normaliser);
        }
    }

    // The editor reads the ring without a lock: the counter moves only once the block's samples are in.
    if (numChannels > 0)
    {
        auto& index = processor.satScopeWriteIndex;
        index.store (publishToRing (processor.satScopeRing, index.load (std::memory_order_relaxed),
                                    workBuffer.getReadPointer (0), numSamples),
                     std::memory_order_relaxed);
    }

    // Only the audio thread writes the counter, so a load and a release store do what fetch_add would,
    // without a locked instruction on every block.
    auto& counter = processor.satScopeBlockCounter;
    counter.store (counter.load (std::memory_order_relaxed) + 1, std::memory_order_release);
}

} // namespace

void processSaturationStage (KestrelProcessor& processor, juce::AudioBuffer<float>& workBuffer)
{
    dsp::cpu::runKernel<saturationKernel> (processor, workBuffer);
}
