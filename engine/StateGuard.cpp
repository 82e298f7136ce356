#include "engine/KestrelProcessor.h"

// A NaN or infinity in the input would otherwise stay in the recursive states for good and the output
// would never recover. Checked once per block: the sample loops stay as they are, the bad block itself
// passes on what it computed, and the next block starts from clean states.
namespace
{
bool isFinite (float value) noexcept
{
    return std::isfinite (value);
}

// Resets value to restValue when it is not finite; returns whether it did.
bool settle (float& value, float restValue = 0.0f) noexcept
{
    if (isFinite (value))
        return false;

    value = restValue;
    return true;
}

bool settle (dsp::Biquad& biquad) noexcept
{
    if (isFinite (biquad.x1) && isFinite (biquad.x2) && isFinite (biquad.y1) && isFinite (biquad.y2))
        return false;

    biquad.clearHistory();
    return true;
}

bool settle (juce::SmoothedValue<float>& ramp) noexcept
{
    if (isFinite (ramp.getCurrentValue()))
        return false;

    ramp.setCurrentAndTargetValue (isFinite (ramp.getTargetValue()) ? ramp.getTargetValue() : 1.0f);
    return true;
}

// The last sample of every channel: a filter whose state is not finite leaves it non-finite.
bool endsNonFinite (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    if (numSamples <= 0)
        return false;

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        if (!isFinite (buffer.getSample (c, numSamples - 1)))
            return true;

    return false;
}
} // namespace

void KestrelProcessor::resetNonFiniteStates (const juce::AudioBuffer<float>& hostBlock) noexcept
{
    bool anyReset = false;

    for (int c = 0; c < 2; ++c)
    {
        anyReset |= settle (satDcX[c]);
        anyReset |= settle (satDcY[c]);

        auto& glue = glueState[c];
        anyReset |= settle (glue.preEmphasis);
        anyReset |= settle (glue.deEmphasis);
        anyReset |= settle (glue.bump);

        anyReset |= settle (smearLowpass[c]);
        anyReset |= settle (smearFeedback[c]);
        anyReset |= settle (pushEnvelope[c]);
        anyReset |= settle (outDcX[c]);
        anyReset |= settle (outDcY[c]);
    }

    anyReset |= settle (fetEnvelopeDb);
    anyReset |= settle (optoEnvelopeDb);
    anyReset |= settle (optoCharge);

    for (auto* state : {&fetScPrevIn, &fetScPrevOut, &optoScPrevIn, &optoScPrevOut, &preWidthSidePrev,
                        &preWidthSideHp, &postWidthSidePrev, &postWidthSideHp})
        anyReset |= settle (*state);

    for (auto* ramp : {&satWetRamp, &fetWetRamp, &optoWetRamp, &preWidthWetRamp, &postWidthWetRamp})
        anyReset |= settle (*ramp);

    anyReset |= settle (volumeMatchGain, 1.0f);
    anyReset |= settle (volumeMatchBlend, raw.volMatch.isOn() ? 1.0f : 0.0f);
    anyReset |= settle (inputRms);

    // The oversampler's IIR filters keep state we cannot reach member by member. The dry copy holds
    // the up-sampled input of this block, and a non-finite end there or at the output means the
    // up- or down-sampling filters carry it into the next block.
    if (oversampledThisBlock)
    {
        const int hostLength = hostBlock.getNumSamples();
        const int workLength = hostLength * (int) oversampler.getOversamplingFactor();

        if (anyReset || endsNonFinite (hostBlock, hostLength) || endsNonFinite (dryBuffer, workLength))
            oversampler.reset();
    }
}
