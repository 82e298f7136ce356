#include "tools/measure/Measurements.h"

#include <cmath>
#include <functional>

namespace measure
{
using test::gainToDb;
using test::pi;

// The real processor at a neutral setting, so that a measurement sees only the piece it switches on; the
// signal runs through it in host blocks, in place.
// The rig set up as runThroughProcessor sets it, prepared for blocks of blockSize.
void prepareRig (test::ProcessorFixture& rig, const Settings& settings, Path path, int rigBlockSize,
                 double rate = sampleRate)
{
    const auto liveChoice = path == Path::liveEightTimes  ? 3.0f
                            : path == Path::liveFourTimes ? 2.0f
                            : path == Path::liveTwice     ? 1.0f
                                                          : 0.0f;
    const Settings neutral = {
        {ParamIDs::satBypass, 1.0f},
        {ParamIDs::fetBypass, 1.0f},
        {ParamIDs::optoBypass, 1.0f},
        {ParamIDs::preWidthBypass, 1.0f},
        {ParamIDs::postWidthBypass, 1.0f},
        {ParamIDs::volMatch, 0.0f},
        {ParamIDs::limitOn, 0.0f},
        {ParamIDs::mix, 100.0f},
        {ParamIDs::input, 0.0f},
        {ParamIDs::output, 0.0f},
        {ParamIDs::osRender, path == Path::renderHq ? 1.0f : 0.0f},
        {ParamIDs::osLive, liveChoice},
    };

    test::setRaw (*rig.processor, neutral);
    test::setRaw (*rig.processor, settings);
    rig.prepare (rate, rigBlockSize, 2, path == Path::renderHq);
}

int runThroughProcessor (const Settings& settings, Path path, juce::AudioBuffer<float>& signal, double rate)
{
    test::ProcessorFixture rig;
    prepareRig (rig, settings, path, blockSize, rate);
    rig.processInBlocks (signal, blockSize);
    return rig.processor->getLatencySamples();
}

namespace
{
// A move's signal through the processor in blocks of blockSize, the moved parameter set before each block
// to valueAt (the block's first sample).
void runWithMove (const ParameterMove& move, int moveBlockSize, const std::function<float (int)>& valueAt,
                  juce::AudioBuffer<float>& signal)
{
    test::ProcessorFixture rig;
    Settings settings = move.settings;
    settings.push_back ({move.id, valueAt (0)});
    prepareRig (rig, settings, Path::realTime, std::max (moveBlockSize, blockSize));

    for (int start = 0; start < signal.getNumSamples(); start += moveBlockSize)
    {
        test::setRaw (*rig.processor, move.id, valueAt (start));
        juce::AudioBuffer<float> view (signal.getArrayOfWritePointers(), 2, start,
                                       std::min (moveBlockSize, signal.getNumSamples() - start));
        rig.process (view);
    }
}

// A 1 kHz sine of the move's amplitude on both channels (or the left only), at its crest at sample
// crestAt.
juce::AudioBuffer<float> moveTone (const ParameterMove& move, int length, int crestAt)
{
    juce::AudioBuffer<float> signal (2, length);
    signal.clear();

    for (int c = 0; c < (move.leftOnly ? 1 : 2); ++c)
        for (int i = 0; i < length; ++i)
            signal.setSample (
                c, i, move.amplitude * (float) std::cos (2.0 * pi * moveToneHz * (i - crestAt) / sampleRate));

    return signal;
}

// The sweep analysis: a window over the second of the move, zero-padded to a power of
// two, and the power within and away from the harmonics.
double sidebandsDbc (const juce::AudioBuffer<float>& signal, int start, int length)
{
    constexpr int order = 16;
    constexpr int size = 1 << order;
    constexpr double guardHz = 50.0;
    juce::dsp::FFT fft (order);
    double carrier = 0.0, sidebands = 0.0;

    for (int c = 0; c < signal.getNumChannels(); ++c)
    {
        std::vector<float> work (2 * (size_t) size, 0.0f);

        for (int i = 0; i < length; ++i)
        {
            const double phase = 2.0 * pi * i / (length - 1);
            // Nuttall's four-term window with a continuous first derivative: sidelobes under -93 dB that
            // fall 18 dB an octave, so the tone's own leakage stays far below the sidebands looked for.
            const double window = 0.355768 - 0.487396 * std::cos (phase) + 0.144232 * std::cos (2 * phase) -
                                  0.012604 * std::cos (3 * phase);
            work[(size_t) i] = (float) (window * signal.getSample (c, start + i));
        }

        fft.performFrequencyOnlyForwardTransform (work.data(), true);

        for (int bin = 0; bin < size / 2; ++bin)
        {
            const double hz = bin * sampleRate / size;
            const double nearestHarmonic = moveToneHz * std::round (hz / moveToneHz);
            const double power = (double) work[(size_t) bin] * work[(size_t) bin];

            if (std::abs (hz - moveToneHz) <= guardHz)
                carrier += power;
            else if (std::abs (hz - nearestHarmonic) > guardHz)
                sidebands += power;
        }
    }

    return 10.0 * std::log10 (std::max (1.0e-30, sidebands) / std::max (1.0e-30, carrier));
}

// The sweep's layout: a lead-in at the start value for the DC blockers and envelopes to settle, the second
// of the move, and a short tail.
constexpr int sweepLeadIn = (int) (sampleRate / 4);
constexpr int sweepLength = (int) sampleRate;
constexpr int sweepTotal = sweepLeadIn + sweepLength + (int) (sampleRate / 10);

float sweptValue (const ParameterMove& move, int sample)
{
    const float t = juce::jlimit (0.0f, 1.0f, (float) (sample - sweepLeadIn) / (float) sweepLength);
    return move.from + (move.to - move.from) * t;
}

// The largest change from one sample to the next over [from, to), on any channel.
double largestStep (const juce::AudioBuffer<float>& signal, int from, int to)
{
    double largest = 0.0;

    for (int c = 0; c < signal.getNumChannels(); ++c)
        for (int i = std::max (1, from); i < to; ++i)
            largest =
                std::max (largest, (double) std::abs (signal.getSample (c, i) - signal.getSample (c, i - 1)));

    return largest;
}
} // namespace

double sineGainDb (const Settings& settings, double frequencyHz, float amplitude, Feed feed)
{
    // Long enough for the 5 Hz DC blockers to forget the sine's start; the window holds whole cycles of
    // every frequency on a 2 Hz grid.
    constexpr int settle = (int) (sampleRate / 4);
    constexpr int window = (int) (sampleRate / 2);
    juce::AudioBuffer<float> signal (2, settle + window);
    test::fillSine (signal, 0, frequencyHz, sampleRate, amplitude);
    signal.copyFrom (1, 0, signal, 0, 0, signal.getNumSamples());

    if (feed == Feed::sideOnly)
        signal.applyGain (1, 0, signal.getNumSamples(), -1.0f);

    runThroughProcessor (settings, Path::realTime, signal);

    std::vector<float> measured (window);

    for (int i = 0; i < window; ++i)
    {
        const float left = signal.getSample (0, settle + i), right = signal.getSample (1, settle + i);
        measured[(size_t) i] = feed == Feed::sideOnly ? (left - right) * 0.5f : left;
    }

    return gainToDb (test::amplitudeAt (measured.data(), window, frequencyHz, sampleRate) / amplitude);
}

double sweepSidebandsDbc (const ParameterMove& move, int moveBlockSize)
{
    auto signal = moveTone (move, sweepTotal, 0);
    runWithMove (
        move, moveBlockSize, [&] (int sample) { return sweptValue (move, sample); }, signal);
    return sidebandsDbc (signal, sweepLeadIn, sweepLength);
}

namespace
{
// The move's tone with each sample changed by f (sample, gain of the line in dB there), in double.
double idealSweepSidebandsDbc (float fromDb, float toDb, float amplitude,
                               const std::function<double (double, double)>& f)
{
    const ParameterMove move{"", fromDb, toDb, {}, amplitude};
    auto signal = moveTone (move, sweepTotal, 0);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < sweepTotal; ++i)
        {
            const double t = juce::jlimit (0.0, 1.0, (double) (i - sweepLeadIn) / sweepLength);
            const double gain = std::pow (10.0, (fromDb + (toDb - fromDb) * t) / 20.0);
            signal.setSample (c, i, (float) f (signal.getSample (c, i), gain));
        }

    return sidebandsDbc (signal, sweepLeadIn, sweepLength);
}
} // namespace

double idealGainSweepSidebandsDbc (float fromDb, float toDb, float amplitude)
{
    return idealSweepSidebandsDbc (fromDb, toDb, amplitude, [] (double x, double gain) { return x * gain; });
}

double idealCeilingSweepSidebandsDbc (float fromDb, float toDb, float amplitude)
{
    return idealSweepSidebandsDbc (
        fromDb, toDb, amplitude, [] (double x, double ceiling) { return std::clamp (x, -ceiling, ceiling); });
}

double jumpStepDb (const ParameterMove& move, int moveBlockSize)
{
    // Half a second to settle on each side; the steady references are the last 100 ms of each.
    const int jumpAt = moveBlockSize * (int) std::ceil (sampleRate / 2 / moveBlockSize);
    const int length = jumpAt + (int) (sampleRate / 2);
    const int reference = (int) (sampleRate / 10);
    auto signal = moveTone (move, length, jumpAt);
    runWithMove (
        move, moveBlockSize, [&] (int sample) { return sample < jumpAt ? move.from : move.to; }, signal);

    const double steady = std::max (largestStep (signal, jumpAt - reference, jumpAt),
                                    largestStep (signal, length - reference, length));
    return gainToDb (largestStep (signal, jumpAt, length) / std::max (1.0e-12, steady));
}

namespace
{
// The detector level (linear) the segments ask for, sample by sample.
std::vector<double> detectorLevels (const std::vector<Segment>& segments)
{
    std::vector<double> levels;
    double previous = 0.0;

    for (const auto& segment : segments)
    {
        const auto length = std::lround (segment.seconds * sampleRate);
        const double level = std::pow (10.0, segment.detectorDb / 20.0);

        for (long i = 0; i < length; ++i)
            levels.push_back (
                segment.glide ? previous + (level - previous) * (double) (i + 1) / (double) length : level);

        previous = level;
    }

    return levels;
}

// Runs the signal (the same on both channels) and returns the gain in dB from `from` on.
std::vector<float> gainTraceThroughProcessor (const Settings& settings, juce::AudioBuffer<float> signal,
                                              int from)
{
    const auto input = signal;
    runThroughProcessor (settings, Path::realTime, signal);
    return test::gainTraceDb (input, signal, 0, from);
}
} // namespace

std::vector<float> gainTrace (const Settings& settings, const std::vector<Segment>& segments,
                              double sidechainHpfHz)
{
    const auto levels = detectorLevels (segments);
    const double amplitudePerLevel = test::quarterRateAmplitudePerDetectorLevel (sidechainHpfHz, sampleRate);
    juce::AudioBuffer<float> signal (2, (int) levels.size());

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < signal.getNumSamples(); ++i)
            signal.setSample (c, i,
                              (float) (levels[(size_t) i] * amplitudePerLevel) * test::quarterRateSample (i));

    return gainTraceThroughProcessor (settings, std::move (signal), 0);
}

std::vector<float> cleanStepGainTrace (const Settings& settings, const std::vector<Segment>& segments,
                                       double sidechainHpfHz)
{
    // The baseline keeps the pulses positive, so rectifying leaves them alone; it fades in slowly enough
    // that the high-pass passes under -40 dB of it, and has long settled when the first segment starts.
    constexpr double baseline = 1.1, fadeSeconds = 2.0, settleSeconds = 0.5;
    const int fade = (int) (fadeSeconds * sampleRate), leadIn = fade + (int) (settleSeconds * sampleRate);
    const auto levels = detectorLevels (segments);
    const double pole = test::detectorPole (sidechainHpfHz, sampleRate);
    juce::AudioBuffer<float> signal (2, leadIn + (int) levels.size());

    // The high-pass h = p - p[-1] + R h[-1] run backwards: p = p[-1] + h - R h[-1].
    double pulses = 0.0, previousDetector = 0.0;

    for (int i = 0; i < signal.getNumSamples(); ++i)
    {
        double x = baseline;

        if (i < fade)
            x = baseline * 0.5 * (1.0 - std::cos (pi * i / fade));
        else if (i >= leadIn)
        {
            const double detector = ((i - leadIn) % 2 == 0 ? 1.0 : -1.0) * levels[(size_t) (i - leadIn)];
            pulses += detector - pole * previousDetector;
            previousDetector = detector;
            x = baseline + pulses;
        }

        signal.setSample (0, i, (float) x);
        signal.setSample (1, i, (float) x);
    }

    return gainTraceThroughProcessor (settings, std::move (signal), leadIn);
}

double steadyDetectorGainDb (const Settings& settings, double detectorDb, double sidechainHpfHz)
{
    // A tone that starts at once kicks the detector's high-pass (the rectified mean passes it at first):
    // the compressor would grab and then take its release time to let go. Gliding in avoids the kick; the
    // hold is many times the slowest attack (10 ms) and the high-pass's settling at 20 Hz.
    const auto trace = gainTrace (settings, {{detectorDb, 0.25, true}, {detectorDb, 0.5}}, sidechainHpfHz);
    const size_t last = (size_t) (0.05 * sampleRate);
    double sum = 0.0;

    for (size_t i = trace.size() - last; i < trace.size(); ++i)
        sum += trace[i];

    return sum / (double) last;
}

double Spectrum::harmonicDb (int harmonic) const
{
    const auto bin = (size_t) (harmonic * fundamentalBin);

    if (bin >= amplitude.size())
        return std::nan ("");

    return gainToDb (amplitude[bin] / amplitude[(size_t) fundamentalBin]);
}

double Spectrum::thdPercent (int highestHarmonic) const
{
    double power = 0.0;

    for (int h = 2; h <= highestHarmonic && (size_t) (h * fundamentalBin) < amplitude.size(); ++h)
        power += amplitude[(size_t) (h * fundamentalBin)] * amplitude[(size_t) (h * fundamentalBin)];

    return 100.0 * std::sqrt (power) / amplitude[(size_t) fundamentalBin];
}

double Spectrum::aliasingDb() const
{
    double power = 0.0;

    // Bins 0..2 hold what is left of DC; harmonics sit on multiples of the fundamental's bin.
    for (size_t bin = 3; bin < amplitude.size(); ++bin)
        if (bin % (size_t) fundamentalBin != 0)
            power += amplitude[bin] * amplitude[bin];

    const double fundamental = amplitude[(size_t) fundamentalBin];
    return 10.0 * std::log10 (std::max (1.0e-30, power / (fundamental * fundamental)));
}

Spectrum sineSpectrum (const Settings& settings, int fundamentalBin, float amplitude, Path path, double rate)
{
    const int settle = (int) (rate / 2);
    juce::AudioBuffer<float> signal (2, settle + spectrumSize);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < signal.getNumSamples(); ++i)
            signal.setSample (
                c, i,
                amplitude * (float) std::sin (2.0 * pi * fundamentalBin * (i % spectrumSize) / spectrumSize));

    runThroughProcessor (settings, path, signal, rate);

    juce::dsp::FFT fft (spectrumOrder);
    std::vector<float> work (2 * (size_t) spectrumSize, 0.0f);
    std::copy_n (signal.getReadPointer (0, settle), spectrumSize, work.begin());
    fft.performFrequencyOnlyForwardTransform (work.data(), true);

    Spectrum spectrum;
    spectrum.fundamentalBin = fundamentalBin;
    spectrum.rate = rate;
    spectrum.amplitude.resize (spectrumSize / 2);

    for (size_t bin = 0; bin < spectrum.amplitude.size(); ++bin)
        spectrum.amplitude[bin] = 2.0 * work[bin] / spectrumSize;

    return spectrum;
}

int binNear (double frequencyHz, double rate)
{
    const auto bin = (int) std::lround (frequencyHz * spectrumSize / rate);
    return bin % 2 == 0 ? bin + 1 : bin;
}

double secondsUntil (const std::vector<float>& trace, size_t start, float levelDb, bool rising)
{
    const int samples = test::samplesUntil (trace, start, levelDb, rising);
    return samples < 0 ? std::nan ("") : (double) samples / sampleRate;
}

std::vector<double> responseFrequencies()
{
    std::vector<double> frequencies;

    for (int third = 0; third <= 30; ++third)
        frequencies.push_back (std::min (20000.0, 2.0 * std::round (10.0 * std::pow (2.0, third / 3.0))));

    return frequencies;
}
} // namespace measure
