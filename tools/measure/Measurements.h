#pragma once

#include "tests/support/SignalKit.h"

#include <vector>

namespace measure
{
inline constexpr double sampleRate = 48000.0;
inline constexpr int blockSize = 512;

// The parameters a measurement sets, each to a raw value in its own unit.
using Settings = std::vector<test::RawSetting>;

enum class Path
{
    realTime,
    liveTwice,      // real time with "Live Oversampling" at 2x
    liveFourTimes,  // real time with "Live Oversampling" at 4x
    liveEightTimes, // real time with "Live Oversampling" at 8x
    renderHq        // an offline render with "Render HQ" on: the whole path four times oversampled
};

// Runs a signal in place through the processor with every stage bypassed, the character modes off and the
// output section at unity gain, then the settings given on top; returns the latency it reports.
int runThroughProcessor (const Settings& settings, Path path, juce::AudioBuffer<float>& signal,
                         double rate = sampleRate);

// Gain (dB) at one frequency for a quiet sine: on both channels (measured on the left), or as a pure side
// signal (left = -right, measured on the side).
enum class Feed
{
    bothChannels,
    sideOnly
};

double sineGainDb (const Settings& settings, double frequencyHz, float amplitude, Feed feed);

// The compressors' detectors high-pass the rectified peak. A tone at a quarter of the sample rate
// (0, A, 0, -A, ...) keeps that filtered detector at one steady level, so the gain computer's static curve
// can be read off directly. Gain (dB) the processor applies with the detector steady at detectorDb.
double steadyDetectorGainDb (const Settings& settings, double detectorDb, double sidechainHpfHz);

// Gain (dB) sample by sample while the detector's level steps (or glides) through segments.
struct Segment
{
    double detectorDb;
    double seconds;
    bool glide = false; // the level moves in a straight line (in amplitude) from the previous segment's
};

// With a quarter-rate tone; where the tone is zero the previous value repeats. A level that jumps kicks
// the detector for a few milliseconds: the rectified tone's mean passes the high-pass before it settles.
std::vector<float> gainTrace (const Settings& settings, const std::vector<Segment>& segments,
                              double sidechainHpfHz);

// Without the kick, for timing: the signal is worked back from the detector wanted, a pulse train whose
// high-passed rectified value alternates +-level exactly, on a baseline faded in before the first segment.
std::vector<float> cleanStepGainTrace (const Settings& settings, const std::vector<Segment>& segments,
                                       double sidechainHpfHz);

// Steady-state spectrum of a sine through the processor, amplitude per FFT bin (linear, 1 = full scale).
// The sine sits exactly on bin `fundamentalBin`, so no window is needed and nothing leaks.
inline constexpr int spectrumOrder = 14;
inline constexpr int spectrumSize = 1 << spectrumOrder;

struct Spectrum
{
    std::vector<double> amplitude; // spectrumSize / 2 bins
    int fundamentalBin = 0;
    double rate = sampleRate;

    double binHz (int bin) const { return bin * rate / spectrumSize; }
    double harmonicDb (int harmonic) const; // relative to the fundamental
    double thdPercent (int highestHarmonic) const;
    double aliasingDb() const; // everything that is neither DC nor a harmonic, relative to the fundamental
};

Spectrum sineSpectrum (const Settings& settings, int fundamentalBin, float amplitude, Path path,
                       double rate = sampleRate);

// The bin nearest a frequency, made odd so that no harmonic folds back onto a harmonic.
int binNear (double frequencyHz, double rate = sampleRate);

// Seconds from trace[start] (one step after a change) until the trace first reaches levelDb, coming from
// below (rising) or from above; NaN if it never does.
double secondsUntil (const std::vector<float>& trace, size_t start, float levelDb, bool rising);

// Parameter moves as a host automates them: at the start of each block it sets the value the line has
// reached there (on the parameter's own steps), or at every sample with a block length of 1.
struct ParameterMove
{
    const char* id;
    float from, to;
    Settings settings;     // set first, with the parameter at `from`
    float amplitude;       // of the 1 kHz sine
    bool leftOnly = false; // the sine on the left channel only: a side signal for the width stages
};

inline constexpr double moveToneHz = 1000.0;

// A move over one second on a 1 kHz sine: the power more than 50 Hz away from every harmonic (and from
// DC) relative to the power within 50 Hz of the fundamental, both channels together, in dB. A gain moved
// smoothly keeps its sidebands within a few hertz of the tone; a gain stepped once a block spreads them
// at the block rate.
double sweepSidebandsDbc (const ParameterMove& move, int blockSize);

// The same analysis of an ideal sweep: the sine times a gain moved in double precision sample by sample,
// from fromDb to toDb over the second. The floor the analysis itself reaches.
double idealGainSweepSidebandsDbc (float fromDb, float toDb, float amplitude);

// And of a sine clipped at a ceiling moved so: a hard clip's corners slide along the samples as the
// ceiling moves, and what they alias to spreads away from the harmonics, however smooth the move.
double idealCeilingSweepSidebandsDbc (float fromDb, float toDb, float amplitude);

// The move made at once at the start of a block, on a 1 kHz sine at its crest there: the largest change
// from one sample to the next from that block on, relative to the largest of the steady waveforms before
// and after it, in dB. Above 0 dB the move leaves a step in the waveform.
double jumpStepDb (const ParameterMove& move, int blockSize);

// Frequencies for response plots: 20 Hz to 20 kHz in third octaves, rounded to whole 2 Hz steps so each
// completes whole cycles in the measuring window.
std::vector<double> responseFrequencies();
} // namespace measure
