#include "engine/OutputSection.h"

#include "engine/KestrelProcessor.h"

namespace
{
// The limiter's clip: beyond the ceiling on either side a sample becomes it, anything else (a NaN too)
// passes unchanged. Written in the operand order of the min and max instructions, so the loops
// vectorise to them.
inline float clipAtCeiling (float x, float ceiling) noexcept
{
    const float below = ceiling < x ? ceiling : x;
    return -ceiling > below ? -ceiling : below;
}
// While the mix glides: the blend with the wet share a sample at a time.
void blendGliding (KestrelProcessor& processor, juce::AudioBuffer<float>& workBuffer,
                   int numChannels) noexcept
{
    const int numSamples = workBuffer.getNumSamples();

    for (int start = 0; start < numSamples; start += dsp::fast::chunkSize)
    {
        const int count = std::min (dsp::fast::chunkSize, numSamples - start);
        std::array<float, dsp::fast::chunkSize> wet;

        for (int k = 0; k < count; ++k)
            wet[(size_t) k] = processor.glides.wet.next();

        for (int c = 0; c < numChannels; ++c)
        {
            float* data = workBuffer.getWritePointer (c, start);
            const float* dryData = processor.dryBuffer.getReadPointer (c, start);

            for (int k = 0; k < count; ++k)
                data[k] = data[k] * wet[(size_t) k] + dryData[k] * (1.0f - wet[(size_t) k]);
        }
    }
}

// While the output gain or the ceiling glides: the gain and the clip a sample at a time. The volume-match
// crossfade moves once a block, as when nothing glides.
void gainAndClipGliding (KestrelProcessor& processor, juce::AudioBuffer<float>& workBuffer, int numChannels,
                         float blend, float volumeMatchGain, bool limit) noexcept
{
    auto& glides = processor.glides;
    const int numSamples = workBuffer.getNumSamples();

    for (int start = 0; start < numSamples; start += dsp::fast::chunkSize)
    {
        const int count = std::min (dsp::fast::chunkSize, numSamples - start);
        std::array<float, dsp::fast::chunkSize> gain, ceiling;

        for (int k = 0; k < count; ++k)
        {
            gain[(size_t) k] = (1.0f - blend) * glides.outputGain.next() + blend * volumeMatchGain;
            ceiling[(size_t) k] = limit ? glides.ceiling.next() : 0.0f;
        }

        for (int c = 0; c < workBuffer.getNumChannels(); ++c)
        {
            float* data = workBuffer.getWritePointer (c, start);

            for (int k = 0; k < count; ++k)
                data[k] *= gain[(size_t) k];

            if (limit && c < numChannels)
                for (int k = 0; k < count; ++k)
                    data[k] = clipAtCeiling (data[k], ceiling[(size_t) k]);
        }
    }
}
} // namespace

void processOutputSection (KestrelProcessor& processor, juce::AudioBuffer<float>& workBuffer,
                           int numInputChannels)
{
    auto& glides = processor.glides;
    const float wet = glides.wet.aim (processor.raw.mix.get() / 100.0f);
    const float dry = 1.0f - wet;
    auto& memos = processor.memos;
    const float outputGain =
        glides.outputGain.aim (memos.outputGain (processor.raw.output.get(), dsp::decibelsToGain));
    const bool volumeMatchOn = processor.raw.volMatch.isOn();

    const int numSamples = workBuffer.getNumSamples();
    const int numChannels = std::min (numInputChannels, workBuffer.getNumChannels());

    if (glides.wet.isGliding())
        blendGliding (processor, workBuffer, numChannels);
    else
        // Plain loops rather than the framework's vector calls, whose set-up outweighs their work in small
        // blocks. Each keeps those calls' operations: both products rounded before the sum.
        for (int c = 0; c < numChannels; ++c)
        {
            float* data = workBuffer.getWritePointer (c);
            const float* dryData = processor.dryBuffer.getReadPointer (c);

            for (int k = 0; k < numSamples; ++k)
                data[k] = data[k] * wet + dryData[k] * dry;
        }

    // Output level after the blend, over all input channels together.
    float sumOfSquares = 0.0f;

    for (int c = 0; c < numChannels; ++c)
        sumOfSquares +=
            dsp::sumOfSquares (workBuffer.getReadPointer (c), numSamples) / (float) std::max (1, numSamples);

    float outputRms = std::sqrt (sumOfSquares / (float) std::max (1, numChannels));

    if (!std::isfinite (outputRms))
        outputRms =
            dsp::rootMeanSquareInDouble (workBuffer.getArrayOfReadPointers(), numChannels, numSamples);

    // Silence on either side gives no meaningful ratio: drift back to unity rather than to a clamp limit.
    const float targetGain = outputRms > 0.0001f && processor.history.inputRms > 0.0001f
                                 ? juce::jlimit (0.0631f, 15.85f, processor.history.inputRms / outputRms)
                                 : 1.0f;

    // Block-rate one-poles: rate / length is the block rate, so the time constants are in seconds of signal.
    const auto rate = (float) processor.processingRate;
    const auto length = (float) numSamples;
    const auto approach = [] (float blocks) { return 1.0f - std::exp (-1.0f / blocks); };
    const float gainCoeff = memos.volumeMatchGain (rate * 0.3f / length, approach);
    const float switchCoeff = memos.volumeMatchSwitch (rate * 0.05f / length, approach);

    processor.history.volumeMatchGain += gainCoeff * (targetGain - processor.history.volumeMatchGain);
    processor.history.volumeMatchBlend +=
        switchCoeff * ((volumeMatchOn ? 1.0f : 0.0f) - processor.history.volumeMatchBlend);

    const float blend = processor.history.volumeMatchBlend;
    const float gain = (1.0f - blend) * outputGain + blend * processor.history.volumeMatchGain;
    // The true-peak mode limits at the host rate after everything else, and a clip here would only distort.
    const bool limit = processor.raw.limitOn.isOn() && !processor.raw.limitTruePeak.isOn();
    const float ceilingRead = memos.ceiling (processor.raw.limitCeil.get(), dsp::decibelsToGain);
    float ceiling = 0.0f;

    // Off, the ceiling is not heard: switched on, it starts where it is set.
    if (limit)
        ceiling = glides.ceiling.aim (ceilingRead);
    else
        glides.ceiling.jumpTo (ceilingRead);

    if (glides.outputGain.isGliding() || glides.ceiling.isGliding())
    {
        glides.blockCeiling = std::max (ceilingRead, glides.ceiling.value.getCurrentValue());
        gainAndClipGliding (processor, workBuffer, numChannels, blend, processor.history.volumeMatchGain,
                            limit);
        return;
    }

    glides.blockCeiling = ceilingRead;
    const auto clipped = [ceiling] (float x) { return clipAtCeiling (x, ceiling); };

    for (int c = 0; c < workBuffer.getNumChannels(); ++c)
    {
        float* data = workBuffer.getWritePointer (c);
        const bool clip = limit && c < numChannels;

        // As AudioBuffer::applyGain: unity leaves the samples alone and zero clears them (and the clip
        // leaves zeros alone). Gain and clip in one pass where both act.
        if (gain == 0.0f)
            std::fill (data, data + numSamples, 0.0f);
        else if (gain != 1.0f && clip)
            for (int k = 0; k < numSamples; ++k)
                data[k] = clipped (data[k] * gain);
        else if (gain != 1.0f)
            for (int k = 0; k < numSamples; ++k)
                data[k] *= gain;
        else if (clip)
            for (int k = 0; k < numSamples; ++k)
                data[k] = clipped (data[k]);
    }
}

void clipToLimiterCeiling (KestrelProcessor& processor, juce::AudioBuffer<float>& buffer, int numChannels)
{
    if (!processor.raw.limitOn.isOn() || processor.raw.limitTruePeak.isOn())
        return;

    // Above the highest ceiling of the block: a ceiling gliding down clipped its start higher than its end.
    const float ceiling = processor.glides.blockCeiling;
    for (int c = 0; c < std::min (numChannels, buffer.getNumChannels()); ++c)
    {
        float* data = buffer.getWritePointer (c);
        for (int k = 0; k < buffer.getNumSamples(); ++k)
            data[k] = clipAtCeiling (data[k], ceiling);
    }
}
