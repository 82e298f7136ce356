/*
 * Measures loudness with libebur128 and words the figures for an input and output pair.
 * LoudnessMeter interleaves each block for the library and counts its frames, then read() collects
 * the results into a plain Loudness. The describe functions need only two such results, and the
 * three-line and one-line reports share the same helpers, so their wording stays the same.
 */
#include "tools/render/Loudness.h"

#include <ebur128.h>

#include <vector>

namespace render
{
struct LoudnessMeter::State
{
    struct Destroy
    {
        // The library wants the address of the pointer so it can null it; here that is the
        // by-value parameter, not the unique_ptr's own copy.
        void operator() (ebur128_state* toDestroy) const { ebur128_destroy (&toDestroy); }
    };

    std::unique_ptr<ebur128_state, Destroy> meter;
    // Kept between calls so that blocks of similar size reuse the allocation.
    std::vector<float> interleaved;
    int numChannels = 0;
    double sampleRate = 0.0;
    juce::int64 frames = 0;
};

LoudnessMeter::LoudnessMeter (int numChannels, double sampleRate)
    : state (std::make_unique<State>())
{
    state->numChannels = numChannels;
    state->sampleRate = sampleRate;
    // Each figure read later needs its mode requested here. If the library returns null, add()
    // does nothing and read() gives back the default figures.
    state->meter.reset (ebur128_init ((unsigned int) numChannels, (unsigned long) std::lround (sampleRate),
                                      EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK));

    // Dual mono counts the one channel twice, which raises the result by about 3 LU (10 * log10
    // (2)).
    if (state->meter != nullptr && numChannels == 1)
        ebur128_set_channel (state->meter.get(), 0, EBUR128_DUAL_MONO);
}

// Defaulted here because the unique_ptr needs the complete State to delete it, and the header only
// declares it.
LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::add (const juce::AudioBuffer<float>& audio, int start, int length)
{
    // A negative length must not get past this test, as the size_t casts below would turn it into
    // a huge count.
    if (state->meter == nullptr || length <= 0)
        return;

    const auto channels = (size_t) state->numChannels;
    state->interleaved.resize ((size_t) length * channels);

    for (size_t c = 0; c < channels; ++c)
    {
        const float* source = audio.getReadPointer ((int) c, start);

        // Frames lie one after another with their channels side by side: in stereo, frame 2 of
        // channel 1 goes to index 2 * 2 + 1 = 5.
        for (size_t i = 0; i < (size_t) length; ++i)
            state->interleaved[i * channels + c] = source[i];
    }

    ebur128_add_frames_float (state->meter.get(), state->interleaved.data(), (size_t) length);
    state->frames += length;
}

Loudness LoudnessMeter::read() const
{
    Loudness result;
    result.seconds = state->sampleRate > 0.0 ? (double) state->frames / state->sampleRate : 0.0;
    auto* meter = state->meter.get();

    if (meter == nullptr)
        return result;

    // Silence and files under one 400 ms block come back as minus infinity.
    if (double lufs = 0.0; ebur128_loudness_global (meter, &lufs) == EBUR128_SUCCESS && std::isfinite (lufs))
        result.integratedLufs = lufs;

    if (double range = 0.0;
        ebur128_loudness_range (meter, &range) == EBUR128_SUCCESS && std::isfinite (range))
        result.rangeLu = range;

    // The loudest channel decides, and a channel whose query fails leaves the maximum as it was.
    for (unsigned int c = 0; c < (unsigned int) state->numChannels; ++c)
        if (double peak = 0.0; ebur128_true_peak (meter, c, &peak) == EBUR128_SUCCESS)
            result.truePeak = std::max (result.truePeak, peak);

    return result;
}

namespace
{
juce::String signedNumber (double value)
{
    return (value >= 0.0 ? "+" : "") + juce::String (value, 1);
}

double truePeakDb (const Loudness& loudness)
{
    // Needs a peak above zero, which the callers check first. A linear 1.0 gives 0 dB and 0.5
    // about -6 dB.
    return 20.0 * std::log10 (loudness.truePeak);
}

juce::String describe (const Loudness& loudness)
{
    if (loudness.truePeak <= 0.0)
        return "silent";

    juce::String text;

    if (loudness.integratedLufs.has_value())
        text << juce::String (*loudness.integratedLufs, 1) << " LUFS integrated";
    else if (loudness.seconds < 0.4)
        text << "too short for integrated loudness (under 0.4 s)";
    else
        text << "below -70 LUFS (too quiet to gate in)";

    if (loudness.seconds < 3.0)
        text << ", too short for a loudness range (under 3 s)";
    else
        text << ", " << juce::String (loudness.rangeLu, 1) << " LU range";

    text << ", " << signedNumber (truePeakDb (loudness)) << " dBTP true peak";

    if (loudness.truePeak > 1.0)
        text << " (over 0 dBTP)";

    return text;
}

juce::String describeChange (const Loudness& input, const Loudness& output)
{
    // Differences are output minus input, so -23.0 to -16.0 LUFS reads "+7.0 LU integrated". A
    // figure that either side lacks is left out.
    juce::StringArray changes;

    if (input.integratedLufs.has_value() && output.integratedLufs.has_value())
        changes.add (signedNumber (*output.integratedLufs - *input.integratedLufs) + " LU integrated");

    if (input.seconds >= 3.0 && input.truePeak > 0.0 && output.truePeak > 0.0)
        changes.add (signedNumber (output.rangeLu - input.rangeLu) + " LU range");

    if (input.truePeak > 0.0 && output.truePeak > 0.0)
        changes.add (signedNumber (truePeakDb (output) - truePeakDb (input)) + " dB true peak");

    // The true-peak entry is added whenever both peaks are above zero, so an empty list means that
    // at least one side is silent.
    return changes.isEmpty() ? juce::String ("none to compare (a side is silent)")
                             : changes.joinIntoString (", ");
}
} // namespace

juce::StringArray describeLoudness (const Loudness& input, const Loudness& output)
{
    return {"loudness input:  " + describe (input), "loudness output: " + describe (output),
            "loudness change: " + describeChange (input, output)};
}

juce::String describeLoudnessInOneLine (const Loudness& input, const Loudness& output)
{
    return "input " + describe (input) + "; output " + describe (output) + "; change " +
           describeChange (input, output);
}
} // namespace render
