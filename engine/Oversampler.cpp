#include "engine/Oversampler.h"

namespace dsp
{
namespace
{
using fast::LaneMask;
using fast::Lanes;

// The framework's maximum-quality recipe for stage n of its half-band polyphase IIR oversampling: the
// normalised transition width and the stopband attenuation of the up- and the down-sampling filter.
struct Recipe
{
    float transitionWidth, stopbandDb;
};

Recipe upRecipe (int n) noexcept
{
    return {0.10f * (n == 0 ? 0.5f : 1.0f), -90.0f + 10.0f * (float) n};
}

Recipe downRecipe (int n) noexcept
{
    return {0.12f * (n == 0 ? 0.5f : 1.0f), -75.0f + 10.0f * (float) n};
}

// Both paths' first-order allpass coefficients, as the framework's stage collects them: every section
// of the direct path, then the delayed path's after its leading delay.
std::vector<float> coefficientsOf (Recipe recipe)
{
    auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (
        recipe.transitionWidth, recipe.stopbandDb);
    std::vector<float> coefficients;

    for (int i = 0; i < structure.directPath.size(); ++i)
        coefficients.push_back (structure.directPath.getObjectPointer (i)->coefficients[0]);

    for (int i = 1; i < structure.delayedPath.size(); ++i)
        coefficients.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);

    return coefficients;
}

// One first-order allpass section after another, in the framework's order of operations.
inline Lanes allpassChain (Lanes input, const float* coefficients, Lanes* states, size_t count) noexcept
{
    for (size_t k = 0; k < count; ++k)
    {
        const auto alpha = coefficients[k];
        const Lanes output = alpha * input + states[k];
        states[k] = input - alpha * output;
        input = output;
    }

    return input;
}

// The framework sets a state within 1e-8 of zero (or not a number) to zero after every block of a stage.
void snapToZero (std::vector<Lanes>& states) noexcept
{
    for (auto& state : states)
    {
        const LaneMask keep = (state < -1.0e-8f) | (state > 1.0e-8f);
        state = (Lanes) ((LaneMask) state & keep);
    }
}

// A mono block leaves the second channel's filter as it was, as the framework's does.
class KeepSecondLane
{
public:
    KeepSecondLane (bool active, std::vector<Lanes>& statesToKeep, Lanes* delayToKeep = nullptr) noexcept
        : keep (active)
        , states (statesToKeep)
        , delay (delayToKeep)
    {
        if (!keep)
            return;

        for (size_t k = 0; k < std::min (states.size(), capacity); ++k)
            saved[k] = states[k][1];

        if (delay != nullptr)
            savedDelay = (*delay)[1];
    }

    ~KeepSecondLane()
    {
        if (!keep)
            return;

        for (size_t k = 0; k < std::min (states.size(), capacity); ++k)
            states[k][1] = saved[k];

        if (delay != nullptr)
            (*delay)[1] = savedDelay;
    }

    static constexpr size_t capacity = 32;

private:
    bool keep;
    std::vector<Lanes>& states;
    Lanes* delay;
    std::array<float, capacity> saved{};
    float savedDelay = 0.0f;
};
} // namespace

HalfBandOversampler::HalfBandOversampler()
{
    for (int n = 0; n < numStages; ++n)
    {
        auto& stage = stages[(size_t) n];

        for (auto [filter, recipe] :
             {std::pair{&stage.up, upRecipe (n)}, std::pair{&stage.down, downRecipe (n)}})
        {
            filter->coefficients = coefficientsOf (recipe);
            const auto count = filter->coefficients.size();
            jassert (count <= KeepSecondLane::capacity);
            filter->directStages = count - count / 2;
            filter->states.assign (count, Lanes{});
        }
    }

    // The latency follows from the filters' phase; the framework's own object works it out.
    latency = juce::dsp::Oversampling<float> (numChannels, numStages,
                                              juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                              true, false)
                  .getLatencyInSamples();
}

void HalfBandOversampler::initProcessing (size_t maximumNumberOfSamplesBeforeOversampling)
{
    auto length = maximumNumberOfSamplesBeforeOversampling;

    for (auto& stage : stages)
    {
        length *= 2;
        stage.buffer.setSize (numChannels, (int) length, false, false, true);
    }

    reset();
}

void HalfBandOversampler::reset() noexcept
{
    for (auto& stage : stages)
    {
        stage.buffer.clear();
        std::fill (stage.up.states.begin(), stage.up.states.end(), Lanes{});
        std::fill (stage.down.states.begin(), stage.down.states.end(), Lanes{});
        stage.downDelay = Lanes{};
    }
}

void HalfBandOversampler::up (Stage& stage, const float* const* input, size_t numChannelsIn,
                              size_t numSamples) noexcept
{
    auto& filter = stage.up;
    const auto* alpha = filter.coefficients.data();
    auto* states = filter.states.data();
    const auto direct = filter.directStages;
    const auto delayed = filter.coefficients.size() - direct;
    const bool mono = numChannelsIn < 2;
    const float* inLeft = input[0];
    const float* inRight = mono ? input[0] : input[1];
    float* outLeft = stage.buffer.getWritePointer (0);
    float* outRight = stage.buffer.getWritePointer (1);

    {
        const KeepSecondLane keep (mono, filter.states);

        for (size_t i = 0; i < numSamples; ++i)
        {
            const Lanes x{inLeft[i], inRight[i], 0.0f, 0.0f};
            const auto even = allpassChain (x, alpha, states, direct);
            const auto odd = allpassChain (x, alpha + direct, states + direct, delayed);
            outLeft[2 * i] = even[0];
            outLeft[2 * i + 1] = odd[0];

            if (!mono)
            {
                outRight[2 * i] = even[1];
                outRight[2 * i + 1] = odd[1];
            }
        }
    }

    snapToZero (filter.states);
}

void HalfBandOversampler::down (Stage& stage, float* const* output, size_t numChannelsOut,
                                size_t numSamples) noexcept
{
    auto& filter = stage.down;
    const auto* alpha = filter.coefficients.data();
    auto* states = filter.states.data();
    const auto direct = filter.directStages;
    const auto delayed = filter.coefficients.size() - direct;
    const bool mono = numChannelsOut < 2;
    const float* inLeft = stage.buffer.getReadPointer (0);
    const float* inRight = stage.buffer.getReadPointer (1);
    float* outLeft = output[0];
    float* outRight = mono ? nullptr : output[1];

    {
        const KeepSecondLane keep (mono, filter.states, &stage.downDelay);
        Lanes delay = stage.downDelay;

        for (size_t i = 0; i < numSamples; ++i)
        {
            const auto directOut =
                allpassChain (Lanes{inLeft[2 * i], inRight[2 * i], 0.0f, 0.0f}, alpha, states, direct);
            const auto delayedOut = allpassChain (Lanes{inLeft[2 * i + 1], inRight[2 * i + 1], 0.0f, 0.0f},
                                                  alpha + direct, states + direct, delayed);
            const Lanes y = (delay + directOut) * 0.5f;
            delay = delayedOut;
            outLeft[i] = y[0];

            if (!mono)
                outRight[i] = y[1];
        }

        stage.downDelay = delay;
    }

    snapToZero (filter.states);
}

juce::dsp::AudioBlock<float>
HalfBandOversampler::processSamplesUp (const juce::dsp::AudioBlock<const float>& inputBlock) noexcept
{
    const auto numSamples = inputBlock.getNumSamples();
    const float* input[numChannels] = {inputBlock.getChannelPointer (0),
                                       inputBlock.getNumChannels() > 1 ? inputBlock.getChannelPointer (1)
                                                                       : nullptr};
    up (stages[0], input, std::min<size_t> (inputBlock.getNumChannels(), numChannels), numSamples);

    // The later stage takes both channels of the first one's buffer, as the framework's does.
    const float* middle[numChannels] = {stages[0].buffer.getReadPointer (0),
                                        stages[0].buffer.getReadPointer (1)};
    up (stages[1], middle, numChannels, 2 * numSamples);

    return juce::dsp::AudioBlock<float> (stages[1].buffer).getSubBlock (0, 4 * numSamples);
}

void HalfBandOversampler::processSamplesDown (juce::dsp::AudioBlock<float>& outputBlock) noexcept
{
    const auto numSamples = outputBlock.getNumSamples();
    float* middle[numChannels] = {stages[0].buffer.getWritePointer (0), stages[0].buffer.getWritePointer (1)};
    down (stages[1], middle, numChannels, 2 * numSamples);

    float* output[numChannels] = {outputBlock.getChannelPointer (0), outputBlock.getNumChannels() > 1
                                                                         ? outputBlock.getChannelPointer (1)
                                                                         : nullptr};
    down (stages[0], output, std::min<size_t> (outputBlock.getNumChannels(), numChannels), numSamples);
}
} // namespace dsp
