#pragma once

#include "engine/FastMath.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

namespace dsp
{
// Render HQ's four-times oversampling: two half-band stages of polyphase allpass filters, JUCE 7.0.5's
// juce::dsp::Oversampling (stereo, factor 2^2, half-band polyphase IIR, maximum quality) stage for stage
// and operation for operation, so that its output is the framework's bit for bit. The framework runs the
// channels one after the other, each a chain of dependent operations per sample; here both run side by
// side in the lanes of one vector, as the stages' own serial paths do.
class HalfBandOversampler
{
public:
    // Render HQ runs two stages; live oversampling one, two or three (the framework's recipe for three).
    static constexpr int numStages = 3;
    static constexpr int renderHqStages = 2;
    static constexpr int numChannels = 2;
    static constexpr size_t maxSections = 8; // per filter path

    HalfBandOversampler();

    // Allocates: for the host's largest block.
    void initProcessing (size_t maximumNumberOfSamplesBeforeOversampling);
    void reset() noexcept;

    // The block's channels (one or two) four times oversampled, in a buffer of this object's own that the
    // caller may process in place before processSamplesDown reads it back.
    juce::dsp::AudioBlock<float>
    processSamplesUp (const juce::dsp::AudioBlock<const float>& inputBlock) noexcept;
    void processSamplesDown (juce::dsp::AudioBlock<float>& outputBlock) noexcept;

    // Fewer stages run the first ones only, as the framework's oversampler of that many stages does.
    void setStagesInUse (int count) noexcept { stagesInUse = juce::jlimit (1, numStages, count); }
    int getStagesInUse() const noexcept { return stagesInUse; }

    float getLatencyInSamples() const noexcept { return getLatencyInSamples (stagesInUse); }
    float getLatencyInSamples (int stageCount) const noexcept
    {
        return latencies[(size_t) juce::jlimit (1, numStages, stageCount) - 1];
    }
    size_t getOversamplingFactor() const noexcept { return (size_t) 1 << stagesInUse; }

private:
    // One half-band filter of first-order allpass sections on two paths, the direct one and the delayed
    // one, which has as many sections or one fewer. Section k of both runs in one vector: the direct path's
    // left and right channel in lanes 0 and 1, the delayed path's in lanes 2 and 3.
    struct HalfBand
    {
        size_t numCoefficients = 0; // of both paths: the direct path has the odd one
        std::array<fast::Lanes, maxSections> alphas{};
        std::array<fast::Lanes, maxSections> states{};
    };

    struct Stage
    {
        HalfBand up, down;
        fast::Lanes downDelay{};         // the delayed path's last output, left and right, in lanes 0 and 1
        juce::AudioBuffer<float> buffer; // the stage's output at its own rate
    };

    static void up (Stage& stage, const float* const* input, bool stereo, size_t numSamples) noexcept;
    static void down (Stage& stage, float* const* output, bool stereo, size_t numSamples) noexcept;
    // Both stages of a stereo block in one loop.
    void upStereo (const float* const* input, size_t numSamples) noexcept;
    void downStereo (float* const* output, size_t numSamples) noexcept;

    std::array<Stage, numStages> stages;
    std::array<float, numStages> latencies{}; // with one stage, two, three
    int stagesInUse = renderHqStages;
};
} // namespace dsp
