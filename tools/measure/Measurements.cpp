#include "tools/measure/Measurements.h"

#include <cmath>

namespace measure
{
namespace
{
constexpr double pi = 3.14159265358979323846;

double toDb (double gain)
{
    return 20.0 * std::log10 (std::max (1.0e-10, gain));
}

// Amplitude of one frequency in a window holding whole cycles of it (Goertzel).
double amplitudeAt (const float* data, int count, double frequencyHz)
{
    const double coeff = 2.0 * std::cos (2.0 * pi * frequencyHz / sampleRate);
    double s1 = 0.0, s2 = 0.0;

    for (int i = 0; i < count; ++i)
    {
        const double s0 = data[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }

    return 2.0 * std::sqrt (std::max (0.0, s1 * s1 + s2 * s2 - coeff * s1 * s2)) / count;
}

void set (KestrelProcessor& processor, const Setting& setting)
{
    auto* parameter = processor.parameters.getParameter (setting.id);
    jassert (parameter != nullptr);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (setting.rawValue));
}

// A tone at a quarter of the sample rate: rectified it is 0, A, 0, A, ..., which leaves the detector's
// one-pole high-pass swinging steadily between +-A / (1 + R).
constexpr float quarterRatePattern[4] = {0.0f, 1.0f, 0.0f, -1.0f};
} // namespace

Rig::Rig (const Settings& settings, Path path)
{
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
    };

    for (const auto& setting : neutral)
        set (processor, setting);

    for (const auto& setting : settings)
        set (processor, setting);

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    processor.setBusesLayout (layout);
    processor.setNonRealtime (path == Path::renderHq);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

void Rig::process (juce::AudioBuffer<float>& signal)
{
    juce::MidiBuffer midi;

    for (int start = 0; start < signal.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> view (signal.getArrayOfWritePointers(), signal.getNumChannels(), start,
                                       std::min (blockSize, signal.getNumSamples() - start));
        processor.processBlock (view, midi);
    }
}

double sineGainDb (const Settings& settings, double frequencyHz, float amplitude, Feed feed)
{
    // Long enough for the 5 Hz DC blockers to forget the sine's start; the window holds whole cycles of
    // every frequency on a 2 Hz grid.
    constexpr int settle = (int) (sampleRate / 4);
    constexpr int window = (int) (sampleRate / 2);
    juce::AudioBuffer<float> signal (2, settle + window);

    for (int i = 0; i < signal.getNumSamples(); ++i)
    {
        const auto x = amplitude * (float) std::sin (2.0 * pi * frequencyHz * i / sampleRate);
        signal.setSample (0, i, x);
        signal.setSample (1, i, feed == Feed::sideOnly ? -x : x);
    }

    Rig rig (settings);
    rig.process (signal);

    std::vector<float> measured (window);

    for (int i = 0; i < window; ++i)
    {
        const float left = signal.getSample (0, settle + i), right = signal.getSample (1, settle + i);
        measured[(size_t) i] = feed == Feed::sideOnly ? (left - right) * 0.5f : left;
    }

    return toDb (amplitudeAt (measured.data(), window, frequencyHz) / amplitude);
}

namespace
{
double sidechainPole (double sidechainHpfHz)
{
    return 1.0 - 2.0 * pi * sidechainHpfHz / sampleRate;
}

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

// Runs the signal (the same on both channels) and returns the gain in dB from `from` on; where the input
// is zero the previous value repeats.
std::vector<float> appliedGainDb (const Settings& settings, juce::AudioBuffer<float> signal, int from)
{
    const auto input = signal;
    Rig rig (settings);
    rig.process (signal);

    std::vector<float> trace ((size_t) (signal.getNumSamples() - from), 0.0f);

    for (size_t i = 0; i < trace.size(); ++i)
    {
        const float in = input.getSample (0, from + (int) i);
        trace[i] = in != 0.0f ? (float) toDb (std::abs (signal.getSample (0, from + (int) i) / in))
                              : (i > 0 ? trace[i - 1] : 0.0f);
    }

    return trace;
}
} // namespace

std::vector<float> gainTrace (const Settings& settings, const std::vector<Segment>& segments,
                              double sidechainHpfHz)
{
    const auto levels = detectorLevels (segments);
    const double amplitudePerLevel = 1.0 + sidechainPole (sidechainHpfHz);
    juce::AudioBuffer<float> signal (2, (int) levels.size());

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < signal.getNumSamples(); ++i)
            signal.setSample (c, i,
                              (float) (levels[(size_t) i] * amplitudePerLevel) * quarterRatePattern[i % 4]);

    return appliedGainDb (settings, std::move (signal), 0);
}

std::vector<float> cleanStepGainTrace (const Settings& settings, const std::vector<Segment>& segments,
                                       double sidechainHpfHz)
{
    // The baseline keeps the pulses positive, so rectifying leaves them alone; it fades in slowly enough
    // that the high-pass passes under -40 dB of it, and has long settled when the first segment starts.
    constexpr double baseline = 1.1, fadeSeconds = 2.0, settleSeconds = 0.5;
    const int fade = (int) (fadeSeconds * sampleRate), leadIn = fade + (int) (settleSeconds * sampleRate);
    const auto levels = detectorLevels (segments);
    const double pole = sidechainPole (sidechainHpfHz);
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

    return appliedGainDb (settings, std::move (signal), leadIn);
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

    return toDb (amplitude[bin] / amplitude[(size_t) fundamentalBin]);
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

Spectrum sineSpectrum (const Settings& settings, int fundamentalBin, float amplitude, Path path)
{
    const int settle = (int) (sampleRate / 2);
    juce::AudioBuffer<float> signal (2, settle + spectrumSize);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < signal.getNumSamples(); ++i)
            signal.setSample (
                c, i,
                amplitude * (float) std::sin (2.0 * pi * fundamentalBin * (i % spectrumSize) / spectrumSize));

    Rig rig (settings, path);
    rig.process (signal);

    juce::dsp::FFT fft (spectrumOrder);
    std::vector<float> work (2 * (size_t) spectrumSize, 0.0f);
    std::copy_n (signal.getReadPointer (0, settle), spectrumSize, work.begin());
    fft.performFrequencyOnlyForwardTransform (work.data(), true);

    Spectrum spectrum;
    spectrum.fundamentalBin = fundamentalBin;
    spectrum.amplitude.resize (spectrumSize / 2);

    for (size_t bin = 0; bin < spectrum.amplitude.size(); ++bin)
        spectrum.amplitude[bin] = 2.0 * work[bin] / spectrumSize;

    return spectrum;
}

int binNear (double frequencyHz)
{
    const auto bin = (int) std::lround (frequencyHz * spectrumSize / sampleRate);
    return bin % 2 == 0 ? bin + 1 : bin;
}

double secondsUntil (const std::vector<float>& trace, size_t start, float levelDb, bool rising)
{
    for (size_t i = start; i < trace.size(); ++i)
        if (rising ? trace[i] >= levelDb : trace[i] <= levelDb)
            return (double) (i - start + 1) / sampleRate;

    return std::nan ("");
}

std::vector<double> responseFrequencies()
{
    std::vector<double> frequencies;

    for (int third = 0; third <= 30; ++third)
        frequencies.push_back (std::min (20000.0, 2.0 * std::round (10.0 * std::pow (2.0, third / 3.0))));

    return frequencies;
}
} // namespace measure
