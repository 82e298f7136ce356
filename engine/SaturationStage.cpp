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

// One chunk of one channel while the bypass crossfade runs: the shaper four samples at a time, then the
// DC blocker and the blend with the chunk's ramp values, which every channel shares.
template <bool addEvenHarmonics>
void saturateRampedChunk (float* x, int count, float drive, float normaliser, dsp::DcBlocker* dcBlocker,
                          float dcPole, const float* wet) noexcept
{
    std::array<float, dsp::fast::chunkSize> shaped;
    dsp::fast::mapLanes (x, shaped.data(), count,
                         [=] (auto v) { return saturate<addEvenHarmonics> (v, drive, normaliser); });

    for (int k = 0; k < count; ++k)
    {
        float y = shaped[(size_t) k];

        if (dcBlocker != nullptr)
            y = dcBlocker->process (y, dcPole);

        x[k] = (1.0f - wet[k]) * x[k] + wet[k] * y;
    }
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

// Only the first two channels carry a DC blocker; further channels take the shaper's output as is.
// Local copies: stores to the channels could alias the state and would send the filters through memory.
std::array<dsp::DcBlocker, 2> loadDcBlockers (const KestrelProcessor& processor) noexcept
{
    return {{{processor.history.satDcX[0], processor.history.satDcY[0]},
             {processor.history.satDcX[1], processor.history.satDcY[1]}}};
}

void storeDcBlockers (KestrelProcessor& processor, const std::array<dsp::DcBlocker, 2>& dcBlockers) noexcept
{
    for (size_t c = 0; c < dcBlockers.size(); ++c)
    {
        processor.history.satDcX[c] = dcBlockers[c].previousInput;
        processor.history.satDcY[c] = dcBlockers[c].previousOutput;
    }
}

// While the bypass crossfade runs, or for a layout other than stereo: the ramp moves once a sample for
// all channels together, so no channel is blended at another point of the fade than the others.
template <bool addEvenHarmonics>
void saturateRamped (KestrelProcessor& processor, juce::AudioBuffer<float>& workBuffer, float drive,
                     float normaliser)
{
    auto& wetRamp = processor.wetRamps[saturationStage];
    const int numChannels = workBuffer.getNumChannels();
    const int numSamples = workBuffer.getNumSamples();

    auto dcBlockers = loadDcBlockers (processor);

    for (int start = 0; start < numSamples; start += dsp::fast::chunkSize)
    {
        const int count = std::min (dsp::fast::chunkSize, numSamples - start);
        std::array<float, dsp::fast::chunkSize> wet;
        for (int k = 0; k < count; ++k)
            wet[(size_t) k] = wetRamp.getNextValue();

        for (int channel = 0; channel < numChannels; ++channel)
            saturateRampedChunk<addEvenHarmonics> (
                workBuffer.getWritePointer (channel) + start, count, drive, normaliser,
                channel < 2 ? &dcBlockers[(size_t) channel] : nullptr, processor.satDcCoeff, wet.data());
    }

    storeDcBlockers (processor, dcBlockers);
}

// While the drive glides: the drive and its normaliser move a sample at a time, shared by every channel,
// with the bypass crossfade (moving or not) as in saturateRamped.
template <bool addEvenHarmonics>
void saturateGliding (KestrelProcessor& processor, juce::AudioBuffer<float>& workBuffer)
{
    auto& wetRamp = processor.wetRamps[saturationStage];
    auto& driveGlide = processor.glides.satDrive;
    const int numChannels = workBuffer.getNumChannels();
    const int numSamples = workBuffer.getNumSamples();
    auto dcBlockers = loadDcBlockers (processor);

    for (int start = 0; start < numSamples; start += dsp::fast::chunkSize)
    {
        const int count = std::min (dsp::fast::chunkSize, numSamples - start);
        std::array<float, dsp::fast::chunkSize> wet, drive, normaliser;

        for (int k = 0; k < count; ++k)
        {
            wet[(size_t) k] = wetRamp.getNextValue();
            drive[(size_t) k] = driveGlide.next();
        }

        // The drive stays within 1..5, where tanh is far from the 0.001 floor of the steady normaliser.
        dsp::fast::mapLanes (drive.data(), normaliser.data(), count,
                             [] (auto d) { return 1.0f / dsp::fast::tanh (d); });

        for (int channel = 0; channel < numChannels; ++channel)
        {
            float* x = workBuffer.getWritePointer (channel) + start;
            dsp::DcBlocker* dcBlocker = channel < 2 ? &dcBlockers[(size_t) channel] : nullptr;

            // saturate's steps, each over the chunk: the curve runs four (or eight) samples at a time.
            std::array<float, dsp::fast::chunkSize> shaped;

            for (int k = 0; k < count; ++k)
            {
                float u = drive[(size_t) k] * x[k];

                if constexpr (addEvenHarmonics)
                    u += 0.2f * u * u;

                shaped[(size_t) k] = u;
            }

            dsp::fast::mapLanes (shaped.data(), shaped.data(), count,
                                 [] (auto u) { return dsp::fast::tanh (u); });

            for (int k = 0; k < count; ++k)
            {
                float y = shaped[(size_t) k] * normaliser[(size_t) k];

                if (dcBlocker != nullptr)
                    y = dcBlocker->process (y, processor.satDcCoeff);

                x[k] = (1.0f - wet[(size_t) k]) * x[k] + wet[(size_t) k] * y;
            }
        }
    }

    storeDcBlockers (processor, dcBlockers);
}

void saturationKernel (KestrelProcessor& processor, juce::AudioBuffer<float>& workBuffer)
{
    auto& wetRamp = processor.wetRamps[saturationStage];
    const float driveRead = 1.0f + 4.0f * processor.raw.drive.get() / 100.0f;

    // Fully bypassed: the audio, the scope ring and its counter stay as they are.
    if (!dsp::crossfadeToSwitch (wetRamp, processor.raw.satBypass.isOn()))
    {
        processor.glides.satDrive.jumpTo (driveRead);
        return;
    }

    const float drive = processor.glides.satDrive.aim (driveRead);
    const bool odd = processor.raw.satType.isOn();
    const float normaliser = processor.memos.satNormaliser (
        drive, [] (float d) { return 1.0f / std::max (0.001f, std::tanh (d)); });

    const int numChannels = workBuffer.getNumChannels();
    const int numSamples = workBuffer.getNumSamples();

    if (processor.glides.satDrive.isGliding())
    {
        if (odd)
            saturateGliding<false> (processor, workBuffer);
        else
            saturateGliding<true> (processor, workBuffer);
    }
    else if (numChannels == 2 && !wetRamp.isSmoothing())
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
    else if (odd)
        saturateRamped<false> (processor, workBuffer, drive, normaliser);
    else
        saturateRamped<true> (processor, workBuffer, drive, normaliser);

    if (!processor.displayRingsWanted())
        return;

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
