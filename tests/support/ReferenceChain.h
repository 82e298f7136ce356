#pragma once

// The signal path written for a reader: every stage, the character modes, the output section and the
// block pipeline as plain formulas, one float sample at a time, with the standard library's tanh, log and
// exp. No vectors, no chunks, no memos: the engine's kernels are held to this (tests/audio/ReferenceTests).
//
// What it takes from the engine as given, because each has tests of its own: the bypass crossfades and
// the parameter glides (juce::SmoothedValue, dsp::Glide: GlideTests), and Render HQ's up- and down-sampling,
// for which it runs the framework's own oversampler. The true-peak limiter and live oversampling are not
// here (TruePeakLimiterTests, OversampledPathTests).

#include "engine/DspHelpers.h"
#include "engine/KestrelProcessor.h"

#include <array>
#include <juce_dsp/juce_dsp.h>
#include <memory>

namespace reference
{
// Every setting the path reads, as the raw value the processor holds, in its own unit. A switch is on
// above 0.5, a choice is its index.
struct Settings
{
    float input = 0.0f;
    float drive = 0.0f, satType = 0.0f, satBypass = 0.0f;
    float fetInput = 0.0f, fetOutput = 0.0f, fetAttack = 4.0f, fetRelease = 4.0f, fetRatio = 0.0f;
    float fetScHpf = 20.0f, fetScListen = 0.0f, fetBypass = 0.0f;
    float optoPeak = 0.0f, optoGain = 0.0f, scHpf = 20.0f, scListen = 0.0f, optoBypass = 0.0f;
    float width = 0.0f, preWidthHpf = 20.0f, preWidthScListen = 0.0f, preWidthBypass = 0.0f;
    float finalWidth = 0.0f, postWidthHpf = 20.0f, postWidthScListen = 0.0f, postWidthBypass = 0.0f;
    float zelGlue = 0.0f, zelSmear = 0.0f, zelPush = 0.0f;
    float mix = 100.0f, output = 0.0f, volMatch = 1.0f, limitOn = 0.0f, limitCeil = 0.0f;
    float routingState = (float) defaultRoutingCode;

    // The values a processor holds now (after its parameters snapped them to their steps).
    static Settings readFrom (KestrelProcessor& processor);
    // Sets the processor's parameters to these values, as a host would.
    void writeTo (KestrelProcessor& processor) const;
};

// The settings' members and the parameter each stands for.
struct SettingField
{
    const char* id;
    float Settings::*value;
};

// Every parameter but Render HQ, live oversampling, the true-peak mode and the opto's mode (read nowhere).
extern const std::array<SettingField, 34> settingFields;

// A float made one ulp larger in magnitude; the rounding floor against which an approximation is measured.
enum class Rounding
{
    exact,
    nudged
};

// The transcendental functions the formulas use, optionally each moved by one ulp.
struct Functions
{
    Rounding rounding = Rounding::exact;

    float round (float v) const noexcept;
    float tanh (float v) const noexcept { return round (std::tanh (v)); }
    float log (float v) const noexcept { return round (std::log (v)); }
    float exp (float v) const noexcept { return round (std::exp (v)); }
};

// y = x - x[-1] + R y[-1]: the DC blockers, the detectors' and the side signal's high-passes.
struct HighPass
{
    float previousInput = 0.0f, previousOutput = 0.0f;

    float process (float x, float pole) noexcept
    {
        const float y = x - previousInput + pole * previousOutput;
        previousInput = x;
        previousOutput = y;
        return y;
    }
};

// R = 1 - 2 pi f / rate, stopped at 0 where the cutoff comes near the rate.
float highPassPole (float cutoffHz, float rate) noexcept;

// A direct-form-I biquad, a0 = 1.
struct Biquad
{
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;

    float process (float x) noexcept
    {
        const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// A stage's bypass crossfade: 0 = its input, 1 = its output, over 20 ms.
using Crossfade = juce::SmoothedValue<float>;

// The whole path of one processor: host-rate blocks in, host-rate blocks out.
class Chain
{
public:
    // As prepareToPlay leaves the processor: renderHq runs it four times oversampled. A stage whose switch
    // is bypassed in the first settings starts bypassed.
    Chain (double hostRate, int maxBlockSize, int numChannels, bool renderHq, const Settings& first,
           Functions functions = {});
    ~Chain();

    void process (juce::AudioBuffer<float>& block, const Settings& settings);

    // The gain reductions the compressors' meters show after the last block: 0 while fully bypassed.
    float fetMeterDb() const noexcept { return fetMeter; }
    float optoMeterDb() const noexcept { return optoMeter; }

private:
    void saturation (juce::AudioBuffer<float>& work, const Settings& s);
    void fet (juce::AudioBuffer<float>& work, const Settings& s);
    void opto (juce::AudioBuffer<float>& work, const Settings& s);
    struct Width;
    void width (Width& stage, juce::AudioBuffer<float>& work, float widthPercent, float cutoffHz, bool listen,
                bool bypassed);
    void characterModes (juce::AudioBuffer<float>& work, const Settings& s);
    // Returns the highest ceiling the block clipped at, for the clip after down-sampling.
    float outputSection (juce::AudioBuffer<float>& work, int numInputs, const Settings& s);

    Functions f;
    double hostRate;
    float rate; // of the chain: the host's, or four times it
    int numInputs;
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampling;
    juce::AudioBuffer<float> dry;

    std::array<Crossfade, stageCount> crossfades;

    dsp::GainGlide inputGain;

    HighPass satDc[2];
    dsp::LinearGlide satDrive;

    float fetEnvelopeDb = 0.0f, fetMeter = 0.0f;
    HighPass fetSidechain;
    dsp::GainGlide fetInputGain, fetOutputGain;
    dsp::LinearGlide fetScHpf;

    float optoEnvelopeDb = 0.0f, optoCharge = 0.0f, optoMeter = 0.0f;
    HighPass optoSidechain;
    dsp::LinearGlide optoThresholdDb, optoMakeUpDb, optoScHpf;

    struct Width
    {
        int index;
        HighPass side;
        dsp::LinearGlide scale, cutoff;
    };
    Width preWidth{preWidthStage, {}, {}, {}}, postWidth{postWidthStage, {}, {}, {}};

    struct ModeChannel
    {
        Biquad preEmphasis, deEmphasis, bump;
        float smearLowpass = 0.0f, smearFeedback = 0.0f, pushEnvelope = 0.0f;
        HighPass dc;
    };
    ModeChannel modes[2];
    float smearCoeff = 0.0f, pushAttack = 0.0f, pushRelease = 0.0f;
    dsp::LinearGlide glue, smear, push;

    float volumeMatchGain = 1.0f, volumeMatchBlend = 0.0f, inputRms = 0.0f;
    dsp::LinearGlide wet;
    dsp::GainGlide outputGain, ceiling;
};
} // namespace reference
