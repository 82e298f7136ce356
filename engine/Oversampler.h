#pragma once

#include "engine/FastMath.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

namespace dsp
{
// Render HQ's four-times oversampling: two half-band stages of polyphase allpass filters, the framework's
// juce::dsp::Oversampling (stereo, factor 2^2, half-band polyphase IIR, maximum quality) stage for stage
// and operation for operation, so that its output is the framework's bit for bit. The framework runs the
// channels one after the other, each a chain of dependent operations per sample; here both run side by
// side in the lanes of one vector, as the stages' own serial paths do.
class HalfBandOversampler
{
public:
    static constexpr int numStages = 2;
    static constexpr int numChannels = 2;

    HalfBandOversampler();

    // Allocates: for the host's largest block.
    void initProcessing (size_t maximumNumberOfSamplesBeforeOversampling);
    void reset() noexcept;

    // The block's channels (one or two) four times oversampled, in a buffer of this object's own that the
    // caller may process in place before processSamplesDown reads it back.
    juce::dsp::AudioBlock<float>
    processSamplesUp (const juce::dsp::AudioBlock<const float>& inputBlock) noexcept;
    void processSamplesDown (juce::dsp::AudioBlock<float>& outputBlock) noexcept;

    float getLatencyInSamples() const noexcept { return latency; }
    size_t getOversamplingFactor() const noexcept { return 4; }

private:
    // One half-band filter: the allpass coefficients of its direct path, then those of its delayed path,
    // and a state per coefficient for each channel.
    struct HalfBand
    {
        std::vector<float> coefficients;
        size_t directStages = 0;
        std::vector<fast::Lanes> states;
    };

    struct Stage
    {
        HalfBand up, down;
        fast::Lanes downDelay{};
        juce::AudioBuffer<float> buffer; // the stage's output at its own rate
    };

    void up (Stage& stage, const float* const* input, size_t numChannelsIn, size_t numSamples) noexcept;
    void down (Stage& stage, float* const* output, size_t numChannelsOut, size_t numSamples) noexcept;

    std::array<Stage, numStages> stages;
    float latency = 0.0f;
};
} // namespace dsp
