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

// The first two stages are the framework's. Its third would stop only 55 dB on the way down, where a
// shaper's harmonics between 88 and 176 kHz fold into the audio band, so the third keeps -90 dB.
Recipe upRecipe (int n) noexcept
{
    if (n >= HalfBandOversampler::renderHqStages)
        return {0.10f, -90.0f};
    return {0.10f * (n == 0 ? 0.5f : 1.0f), -90.0f + 10.0f * (float) n};
}

Recipe downRecipe (int n) noexcept
{
    if (n >= HalfBandOversampler::renderHqStages)
        return {0.12f, -90.0f};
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

using Sections = std::array<Lanes, HalfBandOversampler::maxSections>;

// Lanes 0 and 1 of a, lanes 2 and 3 of b.
inline Lanes lowOf (Lanes a, Lanes b) noexcept
{
    const LaneMask low{-1, -1, 0, 0};
    return (Lanes) (((LaneMask) a & low) | ((LaneMask) b & ~low));
}

// The filter's sections one after another, each in the framework's order of operations; where the delayed
// path has run out of sections its lanes pass through unchanged. With the count known at compile time
// (fixedCount) the loops unroll and the states stay in registers for the whole block.
template <size_t fixedCount>
inline Lanes throughSections (Lanes input, const Sections& alphas, Sections& states,
                              size_t numCoefficients) noexcept
{
    const auto count = fixedCount > 0 ? fixedCount : numCoefficients;
    const auto onBothPaths = count / 2;

    for (size_t k = 0; k < count - onBothPaths; ++k)
    {
        const Lanes output = alphas[k] * input + states[k];
        states[k] = input - alphas[k] * output;
        input = k < onBothPaths ? output : lowOf (output, input);
    }

    return input;
}

// One input sample of a stage up, both channels: the direct path gives the even output sample (lanes 0
// and 1), the delayed path the odd one (lanes 2 and 3).
template <size_t fixedCount>
inline Lanes upSample (float left, float right, const Sections& alphas, Sections& states,
                       size_t numCoefficients) noexcept
{
    return throughSections<fixedCount> (Lanes{left, right, left, right}, alphas, states, numCoefficients);
}

// One output sample of a stage down, both channels in lanes 0 and 1, from its two input samples: the even
// one in lanes 0 and 1 of pairs through the direct path, the odd one in lanes 2 and 3 through the delayed.
template <size_t fixedCount>
inline Lanes downSample (Lanes pairs, const Sections& alphas, Sections& states, size_t numCoefficients,
                         Lanes& delay) noexcept
{
    const auto y = throughSections<fixedCount> (pairs, alphas, states, numCoefficients);
    const Lanes out = (delay + y) * 0.5f;
    delay = Lanes{y[2], y[3], 0.0f, 0.0f};
    return out;
}

// The framework's filters have 4 to 7 coefficients at these recipes; any other count runs the same code
// with the count unknown at compile time.
template <typename Call>
void withCount (size_t count, Call&& call)
{
    switch (count)
    {
        case 4:
            call (std::integral_constant<size_t, 4>{});
            break;
        case 5:
            call (std::integral_constant<size_t, 5>{});
            break;
        case 6:
            call (std::integral_constant<size_t, 6>{});
            break;
        case 7:
            call (std::integral_constant<size_t, 7>{});
            break;
        default:
            call (std::integral_constant<size_t, 0>{});
            break;
    }
}

// withCount for two filters at once.
template <typename Call>
void withCounts (size_t first, size_t second, Call&& call)
{
    withCount (first, [&] (auto firstCount)
               { withCount (second, [&] (auto secondCount) { call (firstCount, secondCount); }); });
}

// The framework sets a state within 1e-8 of zero (or not a number) to zero after every block of a stage.
void snapToZero (Sections& states) noexcept
{
    for (auto& state : states)
    {
        const LaneMask keep = (state < -1.0e-8f) | (state > 1.0e-8f);
        state = (Lanes) ((LaneMask) state & keep);
    }
}

// A mono block leaves the second channel's filter (and the down-sampler's delay) as it was, as the
// framework's does.
class KeepSecondChannel
{
public:
    KeepSecondChannel (bool active, Sections& statesToKeep, Lanes* delayToKeep) noexcept
        : keep (active)
        , states (statesToKeep)
        , delay (delayToKeep)
        , savedStates (statesToKeep)
        , savedDelay (delayToKeep != nullptr ? *delayToKeep : Lanes{})
    {
    }

    ~KeepSecondChannel()
    {
        if (!keep)
            return;

        const LaneMask second{0, -1, 0, -1};
        for (size_t k = 0; k < states.size(); ++k)
            states[k] = (Lanes) (((LaneMask) savedStates[k] & second) | ((LaneMask) states[k] & ~second));

        if (delay != nullptr)
            (*delay)[1] = savedDelay[1];
    }

    KeepSecondChannel (const KeepSecondChannel&) = delete;
    KeepSecondChannel& operator= (const KeepSecondChannel&) = delete;

private:
    bool keep;
    Sections& states;
    Lanes* delay;
    const Sections savedStates;
    const Lanes savedDelay;
};

// One filter over a block, the frame both directions share: the loop gets the section count as a
// compile-time constant, a mono block keeps the second channel, and the states snap afterwards.
template <typename Filter, typename Loop>
void runFilter (Filter& filter, bool stereo, Lanes* delay, Loop&& loop) noexcept
{
    {
        const KeepSecondChannel keep (!stereo, filter.states, delay);
        withCount (filter.numCoefficients, loop);
    }
    snapToZero (filter.states);
}
} // namespace

HalfBandOversampler::HalfBandOversampler()
{
    for (int n = 0; n < numStages; ++n)
    {
        auto& stage = stages[(size_t) n];

        for (auto [filter, recipe] :
             {std::pair{&stage.up, upRecipe (n)}, std::pair{&stage.down, downRecipe (n)}})
        {
            const auto coefficients = coefficientsOf (recipe);
            const auto count = coefficients.size();
            const auto direct = count - count / 2;
            jassert (direct <= maxSections);
            filter->numCoefficients = count;

            for (size_t k = 0; k < direct && k < maxSections; ++k)
            {
                const auto delayed = k < count / 2 ? coefficients[direct + k] : 0.0f;
                filter->alphas[k] = Lanes{coefficients[k], coefficients[k], delayed, delayed};
            }
        }
    }

    // The latency follows from the filters' phase; the framework's own object works it out.
    for (int count = 1; count <= numStages; ++count)
    {
        juce::dsp::Oversampling<float> framework (numChannels);
        for (int n = 0; n < count; ++n)
            framework.addOversamplingStage (juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                            upRecipe (n).transitionWidth, upRecipe (n).stopbandDb,
                                            downRecipe (n).transitionWidth, downRecipe (n).stopbandDb);
        latencies[(size_t) count - 1] = framework.getLatencyInSamples();
    }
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
        stage.up.states = {};
        stage.down.states = {};
        stage.downDelay = Lanes{};
    }
}

void HalfBandOversampler::up (Stage& stage, const float* const* input, bool stereo,
                              size_t numSamples) noexcept
{
    auto& filter = stage.up;
    const float* inLeft = input[0];
    const float* inRight = stereo ? input[1] : input[0];
    float* outLeft = stage.buffer.getWritePointer (0);
    float* outRight = stereo ? stage.buffer.getWritePointer (1) : nullptr;

    runFilter (filter, stereo, nullptr,
               [&] (auto fixedCount)
               {
                   auto states = filter.states;

                   for (size_t i = 0; i < numSamples; ++i)
                   {
                       const auto y = upSample<fixedCount> (inLeft[i], inRight[i], filter.alphas, states,
                                                            filter.numCoefficients);
                       outLeft[2 * i] = y[0];
                       outLeft[2 * i + 1] = y[2];

                       if (outRight != nullptr)
                       {
                           outRight[2 * i] = y[1];
                           outRight[2 * i + 1] = y[3];
                       }
                   }

                   filter.states = states;
               });
}

void HalfBandOversampler::down (Stage& stage, float* const* output, bool stereo, size_t numSamples) noexcept
{
    auto& filter = stage.down;
    const float* inLeft = stage.buffer.getReadPointer (0);
    const float* inRight = stage.buffer.getReadPointer (1);
    float* outLeft = output[0];
    float* outRight = stereo ? output[1] : nullptr;

    runFilter (filter, stereo, &stage.downDelay,
               [&] (auto fixedCount)
               {
                   auto states = filter.states;
                   auto delay = stage.downDelay;

                   for (size_t i = 0; i < numSamples; ++i)
                   {
                       const auto out = downSample<fixedCount> (
                           Lanes{inLeft[2 * i], inRight[2 * i], inLeft[2 * i + 1], inRight[2 * i + 1]},
                           filter.alphas, states, filter.numCoefficients, delay);
                       outLeft[i] = out[0];

                       if (outRight != nullptr)
                           outRight[i] = out[1];
                   }

                   filter.states = states;
                   stage.downDelay = delay;
               });
}

// Both stages of a stereo block at once, sample by sample: each filter waits at every sample on its own
// sections' feedback, and run side by side each fills the other's waiting. Every filter runs the same
// operations in the same order as stage after stage would, and the first stage's buffer is written the
// same, so the state left behind is the same too.
void HalfBandOversampler::upStereo (const float* const* input, size_t numSamples) noexcept
{
    auto& first = stages[0].up;
    auto& second = stages[1].up;
    float* const* middle = stages[0].buffer.getArrayOfWritePointers();
    float* const* output = stages[1].buffer.getArrayOfWritePointers();

    withCounts (first.numCoefficients, second.numCoefficients,
                [&] (auto firstCount, auto secondCount)
                {
                    auto firstStates = first.states;
                    auto secondStates = second.states;

                    for (size_t i = 0; i < numSamples; ++i)
                    {
                        const auto y = upSample<firstCount> (input[0][i], input[1][i], first.alphas,
                                                             firstStates, first.numCoefficients);

                        for (size_t half = 0; half < 2; ++half)
                        {
                            const size_t m = 2 * i + half;
                            middle[0][m] = y[2 * half];
                            middle[1][m] = y[2 * half + 1];

                            const auto z = upSample<secondCount> (y[2 * half], y[2 * half + 1], second.alphas,
                                                                  secondStates, second.numCoefficients);
                            output[0][2 * m] = z[0];
                            output[0][2 * m + 1] = z[2];
                            output[1][2 * m] = z[1];
                            output[1][2 * m + 1] = z[3];
                        }
                    }

                    first.states = firstStates;
                    second.states = secondStates;
                });

    snapToZero (first.states);
    snapToZero (second.states);
}

void HalfBandOversampler::downStereo (float* const* output, size_t numSamples) noexcept
{
    auto& first = stages[0].down;
    auto& second = stages[1].down;
    const float* const* input = stages[1].buffer.getArrayOfReadPointers();
    float* const* middle = stages[0].buffer.getArrayOfWritePointers();

    withCounts (
        second.numCoefficients, first.numCoefficients,
        [&] (auto secondCount, auto firstCount)
        {
            auto secondStates = second.states;
            auto firstStates = first.states;
            auto secondDelay = stages[1].downDelay;
            auto firstDelay = stages[0].downDelay;

            for (size_t i = 0; i < numSamples; ++i)
            {
                std::array<Lanes, 2> halves;

                for (size_t half = 0; half < 2; ++half)
                {
                    const size_t m = 2 * i + half;
                    halves[half] = downSample<secondCount> (
                        Lanes{input[0][2 * m], input[1][2 * m], input[0][2 * m + 1], input[1][2 * m + 1]},
                        second.alphas, secondStates, second.numCoefficients, secondDelay);
                    middle[0][m] = halves[half][0];
                    middle[1][m] = halves[half][1];
                }

                const auto out =
                    downSample<firstCount> (Lanes{halves[0][0], halves[0][1], halves[1][0], halves[1][1]},
                                            first.alphas, firstStates, first.numCoefficients, firstDelay);
                output[0][i] = out[0];
                output[1][i] = out[1];
            }

            second.states = secondStates;
            first.states = firstStates;
            stages[1].downDelay = secondDelay;
            stages[0].downDelay = firstDelay;
        });

    snapToZero (second.states);
    snapToZero (first.states);
}

juce::dsp::AudioBlock<float>
HalfBandOversampler::processSamplesUp (const juce::dsp::AudioBlock<const float>& inputBlock) noexcept
{
    const auto numSamples = inputBlock.getNumSamples();
    const bool stereo = inputBlock.getNumChannels() > 1;
    const float* input[numChannels] = {inputBlock.getChannelPointer (0),
                                       stereo ? inputBlock.getChannelPointer (1) : nullptr};

    if (stagesInUse == 1)
    {
        up (stages[0], input, stereo, numSamples);
        return juce::dsp::AudioBlock<float> (stages[0].buffer).getSubBlock (0, 2 * numSamples);
    }

    if (stereo)
    {
        upStereo (input, numSamples);
    }
    else
    {
        up (stages[0], input, stereo, numSamples);

        // The later stage takes both channels of the first one's buffer, as the framework's does.
        const float* middle[numChannels] = {stages[0].buffer.getReadPointer (0),
                                            stages[0].buffer.getReadPointer (1)};
        up (stages[1], middle, true, 2 * numSamples);
    }

    if (stagesInUse == 2)
        return juce::dsp::AudioBlock<float> (stages[1].buffer).getSubBlock (0, 4 * numSamples);

    const float* fourTimes[numChannels] = {stages[1].buffer.getReadPointer (0),
                                           stages[1].buffer.getReadPointer (1)};
    up (stages[2], fourTimes, true, 4 * numSamples);
    return juce::dsp::AudioBlock<float> (stages[2].buffer).getSubBlock (0, 8 * numSamples);
}

void HalfBandOversampler::processSamplesDown (juce::dsp::AudioBlock<float>& outputBlock) noexcept
{
    const auto numSamples = outputBlock.getNumSamples();
    const bool stereo = outputBlock.getNumChannels() > 1;
    float* output[numChannels] = {outputBlock.getChannelPointer (0),
                                  stereo ? outputBlock.getChannelPointer (1) : nullptr};

    if (stagesInUse == 1)
    {
        down (stages[0], output, stereo, numSamples);
        return;
    }

    if (stagesInUse == 3)
    {
        float* fourTimes[numChannels] = {stages[1].buffer.getWritePointer (0),
                                         stages[1].buffer.getWritePointer (1)};
        down (stages[2], fourTimes, true, 4 * numSamples);
    }

    if (stereo)
    {
        downStereo (output, numSamples);
        return;
    }

    float* middle[numChannels] = {stages[0].buffer.getWritePointer (0), stages[0].buffer.getWritePointer (1)};
    down (stages[1], middle, true, 2 * numSamples);
    down (stages[0], output, stereo, numSamples);
}
} // namespace dsp
