#include "engine/CpuFeatures.h"
#include "engine/KestrelProcessor.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

// A NaN or infinity in the input would otherwise stay in the recursive states for good and the output
// would never recover. Checked once per block: the sample loops stay as they are, the bad block itself
// passes on what it computed, and the next block starts from clean states.
namespace
{
bool isFinite (float value) noexcept
{
    return std::isfinite (value);
}

// Runs every block, so the common all-finite case is one branch-free pass over the bits, read in place. A
// float is NaN or infinite exactly when its exponent bits are all set, and only then does adding one to the
// exponent carry into the top bit.
void scanForNonFinite (const KestrelProcessor::AudioHistory& history, bool& anyNonFinite) noexcept
{
    constexpr std::uint32_t exponentBits = 0x7f800000u;
    constexpr std::uint32_t exponentOne = 0x00800000u;
    const auto* bytes = reinterpret_cast<const unsigned char*> (&history);
    std::uint32_t carries = 0;

    for (size_t k = 0; k < sizeof (history); k += sizeof (std::uint32_t))
    {
        std::uint32_t word;
        std::memcpy (&word, bytes + k, sizeof (word));
        carries |= (word & exponentBits) + exponentOne;
    }

    anyNonFinite = (carries & 0x80000000u) != 0;
}

// Puts every float of the history that is not finite back to its value in restHistory(); returns whether
// it did. The history is floats only, so it is walked as an array of them: a state added to it is covered
// here without a line of its own.
template <typename RestHistory>
bool settle (KestrelProcessor::AudioHistory& history, RestHistory&& restHistory) noexcept
{
    using History = KestrelProcessor::AudioHistory;
    static_assert (std::is_trivially_copyable_v<History> && sizeof (History) % sizeof (float) == 0 &&
                       alignof (History) == alignof (float),
                   "the audio history must hold floats only");
    using Floats = std::array<float, sizeof (History) / sizeof (float)>;

    bool anyNonFinite = false;
    dsp::cpu::runKernel<scanForNonFinite> (history, anyNonFinite);

    if (!anyNonFinite)
        return false;

    auto values = std::bit_cast<Floats> (history);
    const auto restValues = std::bit_cast<Floats> (restHistory());

    for (size_t k = 0; k < values.size(); ++k)
        if (!isFinite (values[k]))
            values[k] = restValues[k];

    history = std::bit_cast<History> (values);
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
    bool anyReset = settle (history,
                            [this]
                            {
                                // At rest the volume-match blend sits where its switch points.
                                AudioHistory rest;
                                rest.volumeMatchBlend = raw.volMatch.isOn() ? 1.0f : 0.0f;
                                return rest;
                            });

    for (auto& ramp : wetRamps)
        anyReset |= settle (ramp);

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
