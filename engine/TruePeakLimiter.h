#pragma once

#include <array>
#include <vector>

namespace dsp
{
// The limiter's true-peak mode: a look-ahead peak limiter that keeps the signal's true peak (its level
// between the samples, as BS.1770's meter estimates it) at or under the ceiling.
//
// Per sample: the estimated true peak of both channels together gives the gain the sample needs; the
// smallest such gain over the look-ahead window is held, released smoothly towards 1 when the window has
// passed, and averaged over the window again. The held minimum reaches each loud sample a full window
// ahead of it, so the average has ramped down to that sample's gain exactly when the delayed signal
// arrives: no sample is passed louder than the ceiling and the gain never steps. A clip at the ceiling
// afterwards catches what rounding leaves.
class TruePeakLimiter
{
public:
    static constexpr double lookAheadSeconds = 0.0015;
    static constexpr double releaseSeconds = 0.1;
    static constexpr int maxChannels = 2;

    // Allocates: for the rate the limiter runs at.
    void prepare (double sampleRate);
    void reset() noexcept;

    // How far the output lags the input, in samples.
    int getLatencyInSamples() const noexcept { return latency; }

    // One or two channels in place; ceiling as a linear gain, above 0.
    void process (float* const* channels, int numChannels, int numSamples, float ceiling) noexcept;

private:
    // The interpolator BS.1770 describes: the signal raised to at least four times 48 kHz by a 49-tap
    // windowed sinc (4x below 96 kHz, 2x below 192 kHz, none above), each point between two samples one
    // phase of it.
    static constexpr int prototypeTaps = 49;
    static constexpr int maxFactor = 4;
    static constexpr int maxPhaseTaps = prototypeTaps;

    // The blocks run in pieces of at most this many samples, through scratch of the object's own.
    static constexpr int pieceLength = 256;

    void processPiece (float* const* channels, int numChannels, int numSamples, float ceiling) noexcept;
    void findIntervalPeaks (int numChannels, int numSamples) noexcept;
    float heldMinimum (float required) noexcept;

    int factor = maxFactor;
    int phaseTaps = 0;         // samples each phase reads, the latest last
    int interpolatorDelay = 0; // host samples from the latest to the one whose stretch the phases fill
    std::array<std::array<float, maxPhaseTaps>, maxFactor - 1> interpolator{};

    int window = 1;  // look-ahead, in samples
    int latency = 0; // the interpolator's delay and the window
    float releaseCoeff = 0.0f;

    // Each channel's input: the last `kept` samples, then the piece being processed.
    std::array<std::vector<float>, maxChannels> input;
    int kept = 0;

    // Per sample of the piece: the largest magnitude from it to the next sample, then the gain.
    std::array<float, pieceLength> intervalPeaks{};
    std::array<float, pieceLength> pieceGains{};

    // The required gains of the window in ascending order of value from front to back, each with the
    // sample count at which it leaves the window.
    struct Candidate
    {
        float gain;
        long long expires;
    };
    std::vector<Candidate> minima;
    int minimaFront = 0, minimaCount = 0;
    long long sampleCount = 0;

    float released = 1.0f;
    float previousInterval = 0.0f;

    // The window's released gains and their sum, for the average.
    std::vector<float> gains;
    int gainPosition = 0;
    double gainSum = 0.0;
};
} // namespace dsp
