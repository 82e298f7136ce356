#include "engine/KestrelProcessor.h"

namespace
{
// Scales the shaper so that it maps +-1 to +-1.
const float shaperNormaliser = 1.0f / std::tanh (1.5f);

inline float shape (float v) noexcept
{
    return dsp::fast::tanh (1.5f * v) * shaperNormaliser;
}

// Cookbook high shelf at 4 kHz, +12 dB (A = 2): the pre-emphasis ahead of the Glue shaper.
void setPreEmphasis (dsp::Biquad& bq, float c, float alpha) noexcept
{
    const float beta = 2.0f * std::sqrt (2.0f) * alpha;
    const float n = 3.0f - c + beta;
    bq.b0 = 2.0f * (3.0f + c + beta) / n;
    bq.b1 = -4.0f * (1.0f + 3.0f * c) / n;
    bq.b2 = 2.0f * (3.0f + c - beta) / n;
    bq.a1 = 2.0f * (1.0f - 3.0f * c) / n;
    bq.a2 = (3.0f - c - beta) / n;
}

// The same shelf at -12 dB (A = 0.5): the exact inverse of the pre-emphasis.
void setDeEmphasis (dsp::Biquad& bq, float c, float alpha) noexcept
{
    const float beta = 2.0f * std::sqrt (0.5f) * alpha;
    const float n = 1.5f + 0.5f * c + beta;
    bq.b0 = 0.5f * (1.5f - 0.5f * c + beta) / n;
    bq.b1 = -(1.5f * c - 0.5f) / n;
    bq.b2 = 0.5f * (1.5f - 0.5f * c - beta) / n;
    bq.a1 = 2.0f * (-0.5f - 1.5f * c) / n;
    bq.a2 = (1.5f + 0.5f * c - beta) / n;
}

// Cookbook peaking filter at 50 Hz, +3 dB, Q = 0.5: the low head bump.
void setBump (dsp::Biquad& bq, float rate) noexcept
{
    const float a = std::pow (10.0f, 0.075f);
    const float w0 = 314.15927f / rate;
    const float c = std::cos (w0);
    const float s = std::sin (w0);
    const float n = 1.0f + s / a;
    bq.b0 = (1.0f + s * a) / n;
    bq.b1 = -2.0f * c / n;
    bq.b2 = (1.0f - s * a) / n;
    bq.a1 = -2.0f * c / n;
    bq.a2 = (1.0f - s / a) / n;
}
} // namespace

void KestrelProcessor::prepareCharacterModes()
{
    const auto rate = (float) processingRate;

    const float shelfW0 = 25132.742f / rate;
    const float shelfCos = std::cos (shelfW0);
    const float shelfAlpha = std::sin (shelfW0) / 1.414f;

    for (int c = 0; c < 2; ++c)
    {
        auto& glue = glueState[c];
        setPreEmphasis (glue.preEmphasis, shelfCos, shelfAlpha);
        setDeEmphasis (glue.deEmphasis, shelfCos, shelfAlpha);
        setBump (glue.bump, rate);
        glue.preEmphasis.clearHistory();
        glue.deEmphasis.clearHistory();
        glue.bump.clearHistory();

        smearCoeff[c] = std::exp (-6283.1855f / rate);
        pushAttackCoeff[c] = std::exp (-1.0f / (rate * 0.002f));
        pushReleaseCoeff[c] = std::exp (-1.0f / (rate * 0.05f));

        smearLowpass[c] = 0.0f;
        smearFeedback[c] = 0.0f;
        pushEnvelope[c] = 0.0f;
        outDcX[c] = 0.0f;
        outDcY[c] = 0.0f;
    }

    outDcCoeff = 1.0f - 31.415928f / rate;
}

void KestrelProcessor::processCharacterModes (juce::AudioBuffer<float>& workBuffer)
{
    const float glue = raw.zelGlue.get() / 100.0f;
    const float smear = raw.zelSmear.get() / 100.0f;
    const float push = raw.zelPush.get() / 100.0f;

    // Nothing runs, the DC blocker included, so that all-off is bit-transparent and the state rests.
    if (glue < 0.001f && smear < 0.001f && push < 0.001f)
        return;

    const bool glueOn = glue > 0.001f;
    const bool smearOn = smear > 0.001f;
    const bool pushOn = push > 0.001f;
    const int numChannels = std::min (workBuffer.getNumChannels(), 2);
    const int numSamples = workBuffer.getNumSamples();
    const float dcCoeff = outDcCoeff;

    // Local copies of each channel's state, so the compiler need not reload it through the sample pointer.
    struct Channel
    {
        float* data;
        GlueChannel bq;
        float lowpass, feedback, lowpassCoeff, envelope, attack, release;
        dsp::DcBlocker dcBlocker;
    };

    Channel channels[2];

    for (int c = 0; c < numChannels; ++c)
        channels[c] = {workBuffer.getWritePointer (c),
                       glueState[c],
                       smearLowpass[c],
                       smearFeedback[c],
                       smearCoeff[c],
                       pushEnvelope[c],
                       pushAttackCoeff[c],
                       pushReleaseCoeff[c],
                       dsp::DcBlocker{outDcX[c], outDcY[c]}};

    const auto processSample = [&] (Channel& ch, int i)
    {
        float x = ch.data[i];

        if (glueOn)
        {
            // The +12 dB pre-emphasis drives the highs into the shaper before the de-emphasis removes it.
            const float g =
                ch.bq.bump.process (ch.bq.deEmphasis.process (shape (ch.bq.preEmphasis.process (x))));
            x += glue * (0.95f * g - x);
        }

        if (smearOn)
        {
            ch.lowpass = (1.0f - ch.lowpassCoeff) * ch.feedback + ch.lowpassCoeff * ch.lowpass;
            ch.feedback = shape (x + 0.3f * ch.lowpass);
            x += smear * (0.98f * ch.feedback - x);
        }

        if (pushOn)
        {
            // The envelope biases the shaper, so loud passages clip one half-wave first.
            const float level = std::abs (x);
            const float coeff = dsp::fast::select (level > ch.envelope, ch.attack, ch.release);
            ch.envelope = level + (ch.envelope - level) * coeff;
            x += push * (0.92f * shape (x + 0.5f * ch.envelope) - x);
        }

        ch.data[i] = ch.dcBlocker.process (x, dcCoeff);
    };

    // The channels are independent; running them side by side lets the processor overlap the two
    // feedback paths (Smear's waits on the shaper every sample).
    if (numChannels == 2)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            processSample (channels[0], i);
            processSample (channels[1], i);
        }
    }
    else if (numChannels == 1)
    {
        for (int i = 0; i < numSamples; ++i)
            processSample (channels[0], i);
    }

    for (int c = 0; c < numChannels; ++c)
    {
        const auto& ch = channels[c];
        glueState[c] = ch.bq;
        smearLowpass[c] = ch.lowpass;
        smearFeedback[c] = ch.feedback;
        pushEnvelope[c] = ch.envelope;
        outDcX[c] = ch.dcBlocker.previousInput;
        outDcY[c] = ch.dcBlocker.previousOutput;
    }
}
