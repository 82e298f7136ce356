#include "tools/measure/Mastering.h"

#include "engine/Presets.h"
#include "tools/measure/Curves.h"
#include "tools/measure/Measurements.h"
#include "tools/render/Loudness.h"

#include <algorithm>
#include <complex>
#include <stdexcept>

namespace measure::mastering
{
namespace
{
using test::gainToDb;
using test::pi;

// The rates a master is delivered at; the aliasing cases are stated at the lower one.
constexpr double rates[] = {44100.0, 48000.0};
constexpr double cdRate = rates[0];

juce::String rateName (double rate)
{
    return juce::String (rate / 1000.0, std::fmod (rate, 1000.0) == 0.0 ? 0 : 1) + " kHz";
}

const char* pathName (Path path)
{
    switch (path)
    {
        case Path::realTime:
            return "real time";
        case Path::liveTwice:
            return "live 2x";
        case Path::liveFourTimes:
            return "live 4x";
        case Path::liveEightTimes:
            return "live 8x";
        case Path::renderHq:
            break;
    }

    return "Render HQ";
}

// Aliasing --------------------------------------------------------------------------------------------------

constexpr Path aliasingPaths[] = {Path::realTime, Path::liveTwice, Path::liveFourTimes, Path::liveEightTimes,
                                  Path::renderHq};

struct AliasingCase
{
    juce::String name;
    Settings settings;
    double frequencyHz;
    double liveFourTimesBoundDb = -60.0;
    double liveEightTimesBoundDb = -60.0;
};

// Each case's nonlinearity alone, driven by a -6 dBFS sine.
std::vector<AliasingCase> aliasingCases()
{
    using curves::saturationSettings;
    return {
        {"Drive 100 Even 6 kHz", saturationSettings (100.0f, 0.0f), 6000.0},
        {"Drive 100 Odd 6 kHz", saturationSettings (100.0f, 1.0f), 6000.0},
        {"Drive 100 Even 12 kHz", saturationSettings (100.0f, 0.0f), 12000.0},
        {"Drive 100 Odd 12 kHz", saturationSettings (100.0f, 1.0f), 12000.0},
        // Short of -60 dBc: Glue's 11th and 13th harmonics (165 and 195 kHz) fold within the 4x rate
        // itself, to 11.4 and 18.6 kHz, where no down-sampling filter can reach them; at 8x its harmonics
        // from the 23rd on still fold, about -58 dBc in all.
        {"Glue 100 15 kHz", {{ParamIDs::zelGlue, 100.0f}}, 15000.0, -47.0, -57.0},
        {"Push 100 15 kHz", {{ParamIDs::zelPush, 100.0f}}, 15000.0},
    };
}

double aliasingDb (const AliasingCase& c, Path path)
{
    return sineSpectrum (c.settings, binNear (c.frequencyHz, cdRate), curves::aliasingAmplitude, path, cdRate)
        .aliasingDb();
}

Table aliasingTable()
{
    juce::StringArray columns{"case"};

    for (auto path : aliasingPaths)
        columns.add (pathName (path));

    Table table (columns);

    for (const auto& c : aliasingCases())
    {
        std::vector<double> row;

        for (auto path : aliasingPaths)
            row.push_back (aliasingDb (c, path));

        table.addRow (c.name, row);
    }

    return table;
}

// Loud material ---------------------------------------------------------------------------------------------

constexpr double materialSeconds = 4.0;

juce::AudioBuffer<float> toBuffer (const std::vector<double>& left, const std::vector<double>& right,
                                   double gain)
{
    juce::AudioBuffer<float> buffer (2, (int) left.size());

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        buffer.setSample (0, i, (float) (gain * left[(size_t) i]));
        buffer.setSample (1, i, (float) (gain * right[(size_t) i]));
    }

    return buffer;
}

// Pink noise from white through Paul Kellet's filter (within 0.05 dB of -3 dB per octave above 10 Hz at
// 44.1 kHz), a generator of its own on each channel, at an RMS of -12 dBFS: its crests reach about full
// scale.
juce::AudioBuffer<float> hotPinkNoise (double rate)
{
    const auto length = (size_t) (rate * materialSeconds);
    std::vector<double> channels[2];
    double sumOfSquares = 0.0;

    for (int c = 0; c < 2; ++c)
    {
        juce::Random random (1770 + c);
        double b[7] = {};

        for (size_t i = 0; i < length; ++i)
        {
            const double white = random.nextDouble() * 2.0 - 1.0;
            b[0] = 0.99886 * b[0] + white * 0.0555179;
            b[1] = 0.99332 * b[1] + white * 0.0750759;
            b[2] = 0.96900 * b[2] + white * 0.1538520;
            b[3] = 0.86650 * b[3] + white * 0.3104856;
            b[4] = 0.55000 * b[4] + white * 0.5329522;
            b[5] = -0.7616 * b[5] - white * 0.0168980;
            const double pink = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + white * 0.5362;
            b[6] = white * 0.115926;
            channels[c].push_back (pink);
            sumOfSquares += pink * pink;
        }
    }

    const double rms = std::sqrt (sumOfSquares / (2.0 * (double) length));
    return toBuffer (channels[0], channels[1], std::pow (10.0, -12.0 / 20.0) / rms);
}

// Two bars at 120 BPM: a kick falling from 150 to 50 Hz on beats 1 and 3, a snare (noise on a 190 Hz body)
// on 2 and 4, and closed hi-hats (differenced noise, mostly treble) on every eighth, panned left; its
// highest sample at -1 dBFS. Some of the hats' peaks fall between the samples.
juce::AudioBuffer<float> drumLoop (double rate)
{
    const auto length = (int) (rate * materialSeconds);
    std::vector<double> left ((size_t) length), right ((size_t) length);
    juce::Random random (909);
    constexpr double beatSeconds = 0.5;

    const auto add =
        [&] (double startSeconds, double seconds, double leftGain, double rightGain, auto&& voice)
    {
        const int first = (int) std::lround (startSeconds * rate);
        const int count = std::min ((int) (seconds * rate), length - first);

        for (int i = 0; i < count; ++i)
        {
            const double value = voice ((double) i / rate);
            left[(size_t) (first + i)] += leftGain * value;
            right[(size_t) (first + i)] += rightGain * value;
        }
    };

    for (int bar = 0; bar < 2; ++bar)
    {
        const double barSeconds = bar * 4 * beatSeconds;

        for (const int beat : {0, 2})
        {
            double phase = 0.0;
            add (barSeconds + beat * beatSeconds, 0.6, 1.0, 1.0,
                 [&] (double t)
                 {
                     phase += 2.0 * pi * (50.0 + 100.0 * std::exp (-t / 0.04)) / rate;
                     return std::sin (phase) * std::exp (-t / 0.25);
                 });
        }

        for (const int beat : {1, 3})
            add (barSeconds + beat * beatSeconds, 0.3, 0.9, 1.0,
                 [&] (double t)
                 {
                     return 0.6 * (random.nextDouble() * 2.0 - 1.0) * std::exp (-t / 0.06) +
                            0.5 * std::sin (2.0 * pi * 190.0 * t) * std::exp (-t / 0.05);
                 });

        for (int eighth = 0; eighth < 8; ++eighth)
        {
            double previous = 0.0;
            add (barSeconds + eighth * beatSeconds / 2.0, 0.08, 0.45, 0.25,
                 [&] (double t)
                 {
                     const double white = random.nextDouble() * 2.0 - 1.0;
                     const double difference = white - previous;
                     previous = white;
                     return 0.35 * difference * std::exp (-t / 0.015);
                 });
        }
    }

    double highest = 0.0;

    for (size_t i = 0; i < left.size(); ++i)
        highest = std::max ({highest, std::abs (left[i]), std::abs (right[i])});

    return toBuffer (left, right, std::pow (10.0, -1.0 / 20.0) / highest);
}

struct Material
{
    const char* name;
    juce::AudioBuffer<float> (*make) (double rate);
};

const Material materials[] = {{"pink", hotPinkNoise}, {"drums", drumLoop}};

// The limiter -----------------------------------------------------------------------------------------------

constexpr float ceilingDb = -1.0f;
constexpr float drivesDb[] = {8.0f, 12.0f};
constexpr Path limiterPaths[] = {Path::realTime, Path::renderHq};
constexpr double truePeakMarginDb = 0.1;

// The ceiling as the processor holds it, as a gain: the parameter's value after its round trip through
// the host's normalised range.
double heldCeilingGain()
{
    KestrelProcessor processor;
    test::setRaw (processor, ParamIDs::limitCeil, ceilingDb);
    return dsp::decibelsToGain (test::getRaw (processor, ParamIDs::limitCeil));
}

struct Peaks
{
    double sampleDb = -200.0; // dBFS
    double trueDb = -200.0;   // dBTP, as libebur128 measures it (BS.1770)
};

Peaks peaksOf (const juce::AudioBuffer<float>& signal, double rate)
{
    Peaks peaks;

    for (int c = 0; c < signal.getNumChannels(); ++c)
        peaks.sampleDb = std::max (peaks.sampleDb,
                                   gainToDb (test::peak (signal.getReadPointer (c), signal.getNumSamples())));

    render::LoudnessMeter meter (signal.getNumChannels(), rate);
    meter.add (signal, 0, signal.getNumSamples());
    peaks.trueDb = gainToDb (meter.read().truePeak);
    return peaks;
}

// The limiter alone (every stage bypassed) with the output gain driving the material into the ceiling.
Peaks limitedPeaks (const Material& material, double rate, float driveDb, bool truePeakMode, Path path)
{
    auto signal = material.make (rate);
    runThroughProcessor ({{ParamIDs::limitOn, 1.0f},
                          {ParamIDs::limitTruePeak, truePeakMode ? 1.0f : 0.0f},
                          {ParamIDs::limitCeil, ceilingDb},
                          {ParamIDs::output, driveDb}},
                         path, signal, rate);
    return peaksOf (signal, rate);
}

// The highest peaks over every material, rate and drive.
Peaks worstLimitedPeaks (bool truePeakMode, Path path)
{
    Peaks worst;

    for (const auto& material : materials)
        for (auto rate : rates)
            for (auto drive : drivesDb)
            {
                const auto peaks = limitedPeaks (material, rate, drive, truePeakMode, path);
                worst.sampleDb = std::max (worst.sampleDb, peaks.sampleDb);
                worst.trueDb = std::max (worst.trueDb, peaks.trueDb);
            }

    return worst;
}

// A factory preset as a host's program change sets it, then the settings given, on one stretch of
// material, in real time or offline (a bounce).
juce::AudioBuffer<float> throughPreset (const juce::String& name, const Settings& settings, bool offline,
                                        double rate, juce::AudioBuffer<float> signal)
{
    const auto& names = factoryPresetNames();
    const auto found = std::find (names.begin(), names.end(), name);

    if (found == names.end())
        throw std::invalid_argument (("no factory preset \"" + name + "\"").toStdString());

    test::ProcessorFixture rig;
    rig.processor->setCurrentProgram ((int) std::distance (names.begin(), found));
    test::setRaw (*rig.processor, settings);
    rig.prepare (rate, blockSize, 2, offline);
    rig.processInBlocks (signal, blockSize);
    return signal;
}

const juce::String masterLimitPreset = "Master Limit -1 dBTP";
constexpr double masterLimitBoundDbtp = -0.9;

Peaks masterLimitPeaks (double rate, bool offline)
{
    return peaksOf (throughPreset (masterLimitPreset, {}, offline, rate, hotPinkNoise (rate)), rate);
}

double worstMasterLimitTruePeakDb()
{
    double worst = -200.0;

    for (auto rate : rates)
        for (const bool offline : {false, true})
            worst = std::max (worst, masterLimitPeaks (rate, offline).trueDb);

    return worst;
}

// One row per material, rate and drive: sample and true peak in the clip and the true-peak mode, on the
// real-time path and with Render HQ; then the preset's, in real time and bounced (its Render HQ is on).
Table ceilingTable()
{
    juce::StringArray columns{"case"};

    for (const auto* mode : {"clip", "true-peak"})
        for (auto path : limiterPaths)
            for (const auto* peak : {"sample peak", "true peak"})
                columns.add (juce::String (mode) + " " + pathName (path) + " " + peak);

    Table table (columns);

    for (const auto& material : materials)
        for (auto rate : rates)
            for (auto drive : drivesDb)
            {
                std::vector<double> row;

                for (const bool truePeakMode : {false, true})
                    for (auto path : limiterPaths)
                    {
                        const auto peaks = limitedPeaks (material, rate, drive, truePeakMode, path);
                        row.insert (row.end(), {peaks.sampleDb, peaks.trueDb});
                    }

                table.addRow (juce::String (material.name) + " " + rateName (rate) + " +" +
                                  juce::String ((int) drive) + " dB",
                              row);
            }

    for (auto rate : rates)
    {
        const auto live = masterLimitPeaks (rate, false), bounce = masterLimitPeaks (rate, true);
        const double none = std::nan ("");
        table.addRow (masterLimitPreset + " " + rateName (rate),
                      {none, none, none, none, live.sampleDb, live.trueDb, bounce.sampleDb, bounce.trueDb});
    }

    return table;
}

// What is monitored against what is bounced -----------------------------------------------------------------

const juce::String monitorPreset = "Tape Warmth";
constexpr double monitorBoundDbfs = -80.0;

struct Difference
{
    double peakDbfs, rmsDbfs;
};

Difference differenceOf (const juce::AudioBuffer<float>& monitored, const juce::AudioBuffer<float>& bounced)
{
    double peak = 0.0, sumOfSquares = 0.0;

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < monitored.getNumSamples(); ++i)
        {
            const double difference = (double) monitored.getSample (c, i) - bounced.getSample (c, i);
            peak = std::max (peak, std::abs (difference));
            sumOfSquares += difference * difference;
        }

    return {gainToDb (peak), gainToDb (std::sqrt (sumOfSquares / (2.0 * monitored.getNumSamples())))};
}

// The preset with Render HQ on, played in real time with live oversampling at liveChoice ("Off", "2x",
// "4x") against its bounce, sample for sample: both report Render HQ's latency, so they line up.
Difference monitorAgainstBounce (float liveChoice, double rate)
{
    const Settings settings{{ParamIDs::osRender, 1.0f}, {ParamIDs::osLive, liveChoice}};
    return differenceOf (throughPreset (monitorPreset, settings, false, rate, hotPinkNoise (rate)),
                         throughPreset (monitorPreset, settings, true, rate, hotPinkNoise (rate)));
}

// The same with every stage bypassed: what the oversampling filters alone make of the difference.
Difference bypassedMonitorAgainstBounce (float liveChoice, double rate)
{
    const Settings settings{{ParamIDs::osRender, 1.0f}, {ParamIDs::osLive, liveChoice}};
    auto monitored = hotPinkNoise (rate), bounced = hotPinkNoise (rate);
    runThroughProcessor (settings, Path::realTime, monitored, rate);
    runThroughProcessor (settings, Path::renderHq, bounced, rate);
    return differenceOf (monitored, bounced);
}

constexpr float liveChoices[] = {0.0f, 1.0f, 2.0f, 3.0f};
const char* const liveChoiceNames[] = {"Off", "2x", "4x", "8x"};
constexpr float liveFourTimesChoice = liveChoices[2];

double worstMonitorAgainstBounceDbfs()
{
    double worst = -200.0;

    for (auto rate : rates)
        worst = std::max (worst, monitorAgainstBounce (liveFourTimesChoice, rate).peakDbfs);

    return worst;
}

Table monitorTable()
{
    Table table ({"case", "peak difference", "rms difference"});

    for (const bool bypassed : {false, true})
        for (auto rate : rates)
            for (size_t i = 0; i < std::size (liveChoices); ++i)
            {
                const auto difference = bypassed ? bypassedMonitorAgainstBounce (liveChoices[i], rate)
                                                 : monitorAgainstBounce (liveChoices[i], rate);
                table.addRow ((bypassed ? juce::String ("every stage bypassed") : monitorPreset) + " live " +
                                  liveChoiceNames[i] + " " + rateName (rate),
                              {difference.peakDbfs, difference.rmsDbfs});
            }

    return table;
}

// Phase against the dry signal ------------------------------------------------------------------------------

// An impulse response with the latency the path reports taken off, read at any frequency.
struct Response
{
    std::vector<double> impulse;
    double latency;
    double rate;

    std::complex<double> at (double frequencyHz) const
    {
        std::complex<double> sum;
        const double w = 2.0 * pi * frequencyHz / rate;

        for (size_t n = 0; n < impulse.size(); ++n)
            sum += impulse[n] * std::polar (1.0, -w * ((double) n - latency));

        return sum;
    }

    // Level of the path's output summed with the dry signal, against twice the dry (0 dB: in phase).
    double sumWithDryDb (double frequencyHz) const
    {
        return gainToDb (std::abs (1.0 + at (frequencyHz)) / 2.0);
    }

    double phaseDegrees (double frequencyHz) const { return std::arg (at (frequencyHz)) * 180.0 / pi; }

    // The group delay left after the latency is taken off, in host samples: Re (DFT (n h) / DFT (h)).
    double groupDelaySamples (double frequencyHz) const
    {
        std::complex<double> plain, weighted;
        const double w = 2.0 * pi * frequencyHz / rate;

        for (size_t n = 0; n < impulse.size(); ++n)
        {
            const auto turn = impulse[n] * std::polar (1.0, -w * (double) n);
            plain += turn;
            weighted += (double) n * turn;
        }

        return (weighted / plain).real() - latency;
    }
};

constexpr int responseLength = 8192;

// The processor with every stage bypassed: only the oversampling filters are left. The impulse comes
// long after the bypass crossfades have settled.
Response neutralResponse (Path path, double rate)
{
    const int start = (int) (rate / 10.0);
    juce::AudioBuffer<float> signal (2, start + responseLength);
    signal.clear();
    signal.setSample (0, start, 1.0f);
    signal.setSample (1, start, 1.0f);
    const int latency = runThroughProcessor ({}, path, signal, rate);

    Response response{{}, (double) latency, rate};

    for (int i = 0; i < responseLength; ++i)
        response.impulse.push_back (signal.getSample (0, start + i));

    return response;
}

// The linear-phase choice: the framework's half-band equiripple FIR oversampling at maximum quality,
// whose recipe (transition widths and stop-bands per stage) is that of the polyphase IIR the processor
// runs. Its latency can be a fraction of a host sample; the framework's own compensation (a Thiran
// allpass) bends the phase again at the top, so here the fraction is made up by a plain delay at the
// oversampled rate (half a host sample is two samples at 4x), which keeps the phase linear. The response
// is aligned on the exact latency; the whole one is what the host would be told.
struct LinearPhase
{
    Response response;
    double wholeLatency;
};

LinearPhase linearPhaseResponse (int stages, double rate)
{
    using Oversampling = juce::dsp::Oversampling<float>;
    constexpr bool maximumQuality = true, wholeLatency = false;
    Oversampling oversampling (1, (size_t) stages, Oversampling::filterHalfBandFIREquiripple, maximumQuality,
                               wholeLatency);
    oversampling.initProcessing ((size_t) responseLength);

    juce::AudioBuffer<float> signal (1, responseLength);
    signal.clear();
    signal.setSample (0, 0, 1.0f);
    juce::dsp::AudioBlock<float> block (signal);
    oversampling.processSamplesUp (block);
    oversampling.processSamplesDown (block);

    const double latency = oversampling.getLatencyInSamples();
    Response response{{}, latency, rate};

    for (int i = 0; i < responseLength; ++i)
        response.impulse.push_back (signal.getSample (0, i));

    return {response, std::ceil (latency)};
}

constexpr double phaseFrequenciesHz[] = {1000.0, 5000.0, 10000.0, 15000.0, 18000.0};

struct PhaseCurve
{
    juce::String name;
    Response response;
};

std::vector<PhaseCurve> phaseCurves()
{
    std::vector<PhaseCurve> curves;

    for (auto rate : rates)
        for (auto path : {Path::renderHq, Path::liveTwice})
            curves.push_back (
                {juce::String (pathName (path)) + " " + rateName (rate), neutralResponse (path, rate)});

    curves.push_back ({"linear-phase FIR 4x " + rateName (cdRate), linearPhaseResponse (2, cdRate).response});
    return curves;
}

// Level summed with the dry, phase and the group delay left, 100 Hz to 22 kHz.
Table phaseTable (const std::vector<PhaseCurve>& curves)
{
    juce::StringArray columns{"frequency_hz"};

    for (const auto* what : {"sum with dry", "phase", "group delay"})
        for (const auto& curve : curves)
            columns.add (curve.name + " " + what);

    Table table (columns);

    for (int step = 1; step <= 220; ++step)
    {
        const double frequency = 100.0 * step;
        std::vector<double> row{frequency};

        for (const auto& curve : curves)
            row.push_back (curve.response.sumWithDryDb (frequency));

        for (const auto& curve : curves)
            row.push_back (curve.response.phaseDegrees (frequency));

        for (const auto& curve : curves)
            row.push_back (curve.response.groupDelaySamples (frequency));

        table.addRow (row);
    }

    return table;
}

// The latency each oversampling factor costs: the polyphase IIR the processor runs (as it reports it)
// against the linear-phase FIR of the same recipe, in host samples and milliseconds; and the FIR's own
// sum with the dry at the frequencies where the IIR's comb lies.
Table linearPhaseTable()
{
    juce::StringArray columns{"factor", "IIR latency samples", "FIR latency samples",
                              "FIR filters' own latency samples"};

    for (auto rate : rates)
        columns.add ("FIR latency ms at " + rateName (rate));

    for (auto frequency : phaseFrequenciesHz)
        columns.add ("FIR sum with dry at " + juce::String (frequency / 1000.0) + " kHz " +
                     rateName (cdRate));

    Table table (columns);

    for (const int stages : {1, 2})
    {
        const auto fir = linearPhaseResponse (stages, cdRate);
        const auto iir = neutralResponse (stages == 1 ? Path::liveTwice : Path::renderHq, cdRate);
        std::vector<double> row{iir.latency, fir.wholeLatency, fir.response.latency};

        for (auto rate : rates)
            row.push_back (1000.0 * fir.wholeLatency / rate);

        for (auto frequency : phaseFrequenciesHz)
            row.push_back (fir.response.sumWithDryDb (frequency));

        table.addRow (juce::String (1 << stages) + "x", row);
    }

    return table;
}

// What the Render HQ path (and live 4x, the same path) does at 48 kHz to a mix summed with its own dry
// signal, as measured when this was written: the polyphase IIR's phase departs from a pure delay towards
// the top of the band, and the latency it reports is its delay at DC rounded down.
constexpr double phaseFigureRate = 48000.0;

struct PhaseFigure
{
    double frequencyHz, sumWithDryDb, toleranceDb;
};

constexpr PhaseFigure phaseFigures[] = {
    {1000.0, -0.004, 0.002}, {5000.0, -0.112, 0.005}, {10000.0, -0.884, 0.01},
    {15000.0, -6.040, 0.05}, {18000.0, -14.992, 0.1},
};
} // namespace

std::vector<Figure> figures()
{
    std::vector<Figure> table;

    for (const auto& c : aliasingCases())
        table.push_back ({.what = c.name + " at 44.1 kHz, live 4x: aliasing",
                          .unit = "dBc",
                          .expected = c.liveFourTimesBoundDb,
                          .tolerance = 0.0,
                          .measure = [c] { return aliasingDb (c, Path::liveFourTimes); },
                          .bound = Bound::atMost});

    for (const auto& c : aliasingCases())
        table.push_back ({.what = c.name + " at 44.1 kHz, live 8x: aliasing",
                          .unit = "dBc",
                          .expected = c.liveEightTimesBoundDb,
                          .tolerance = 0.0,
                          .measure = [c] { return aliasingDb (c, Path::liveEightTimes); },
                          .bound = Bound::atMost});

    const double ceilingGain = heldCeilingGain();

    for (const bool truePeakMode : {false, true})
        for (auto path : limiterPaths)
        {
            const auto mode =
                juce::String (truePeakMode ? "Limiter true-peak, " : "Limiter clip, ") + pathName (path);
            table.push_back (
                {.what = mode + ": highest sample peak over -1 dB",
                 .unit = "dB",
                 .expected = 0.0,
                 .tolerance = 0.0,
                 .measure = [=]
                 { return worstLimitedPeaks (truePeakMode, path).sampleDb - gainToDb (ceilingGain); },
                 .bound = Bound::atMost});

            if (truePeakMode)
                table.push_back ({.what = mode + ": highest true peak over -1 dB",
                                  .unit = "dB",
                                  .expected = truePeakMarginDb,
                                  .tolerance = 0.0,
                                  .measure = [=]
                                  { return worstLimitedPeaks (true, path).trueDb - gainToDb (ceilingGain); },
                                  .bound = Bound::atMost});
        }

    table.push_back ({.what = "\"" + masterLimitPreset + "\" on hot pink: highest true peak",
                      .unit = "dBTP",
                      .expected = masterLimitBoundDbtp,
                      .tolerance = 0.0,
                      .measure = worstMasterLimitTruePeakDb,
                      .bound = Bound::atMost});

    table.push_back ({.what = "\"" + monitorPreset + "\", live 4x against the bounce: peak difference",
                      .unit = "dBFS",
                      .expected = monitorBoundDbfs,
                      .tolerance = 0.0,
                      .measure = worstMonitorAgainstBounceDbfs,
                      .bound = Bound::atMost});

    for (const auto& f : phaseFigures)
        table.push_back (
            {.what =
                 "Render HQ at 48 kHz summed with the dry: " + juce::String (f.frequencyHz / 1000.0) + " kHz",
             .unit = "dB",
             .expected = f.sumWithDryDb,
             .tolerance = f.toleranceDb,
             .measure = [f]
             { return neutralResponse (Path::renderHq, phaseFigureRate).sumWithDryDb (f.frequencyHz); }});

    return table;
}

std::vector<std::pair<juce::String, Table>> tables()
{
    return {
        {"aliasing-table.csv", aliasingTable()},       {"ceiling.csv", ceilingTable()},
        {"monitor-bounce.csv", monitorTable()},        {"hq-phase.csv", phaseTable (phaseCurves())},
        {"linear-phase-cost.csv", linearPhaseTable()},
    };
}
} // namespace measure::mastering
