#pragma once

#include "tools/measure/Measurements.h"

namespace measure
{
// Every measurement as a CSV file in folder (which must exist): one header row naming the columns, then
// numbers. Returns the names of the files written; an empty list if one could not be written.
juce::StringArray writeCurves (const juce::File& folder);

// The settings the curves are measured at, shared with the figure checks.
namespace curves
{
inline constexpr float fetRatioIndexAll = 4.0f;
inline constexpr double sidechainHpfHz = 20.0;       // both compressors' default
inline constexpr int saturationFundamentalBin = 341; // 999.0 Hz, odd so harmonics never fold onto harmonics
inline constexpr float saturationAmplitude = 0.5f;   // -6 dBFS
inline constexpr float quietAmplitude = 0.001f;      // -60 dBFS: the small-signal gain of the shapers
inline constexpr float sideAmplitude = 0.5f;
inline constexpr double aliasingFrequencyHz = 7000.0;
inline constexpr float aliasingAmplitude = 0.5f;

// The FET at 4:1 with attack and release both at `setting`: the detector sits 20 dB under the threshold,
// steps to 20 dB over it (15 dB of reduction) and back.
inline constexpr double fetLeadInSeconds = 0.2, fetHoldSeconds = 1.5, fetReleaseSeconds = 3.0;
inline constexpr float fetStepOverDb = 20.0f;
inline constexpr float fetStepReductionDb = fetStepOverDb * (1.0f - 1.0f / 4.0f);
std::vector<float> fetEnvelopeTrace (float setting);

// The compressors on their own for a static curve; the FET at its fastest release, so that every point
// settles quickly.
Settings fetStaticSettings (float ratioIndex);
Settings optoStaticSettings (float peakReduction);

Settings saturationSettings (float drive, float odd);
enum class WidthStage
{
    pre,
    post
};

Settings widthSettings (WidthStage stage, float width, float cutoffHz);

// Saturation at full drive in "Even" (both even and odd harmonics): what aliases if anything does.
Settings hardDrivenChain();

// Parameter moves for zipper noise and steps: one second's sweep of each continuous parameter, and jumps
// at a block start, each with the stage it acts in switched on.
struct NamedMove
{
    const char* label; // no commas: it is a CSV cell
    ParameterMove move;
    bool clips = false; // a ceiling's move: held to an ideal clip's sidebands, not to the limit below
};

std::vector<NamedMove> sweeps();
std::vector<NamedMove> jumps();

// The saturation stage switched in and out at full drive: the bypass crossfade.
std::vector<NamedMove> bypassMoves();

// Host block lengths the sweeps are automated at; 1 is a value set at every sample.
inline constexpr int sweepBlockSizes[] = {512, 64, 1};
inline constexpr int bypassBlockSizes[] = {64, 512, 2048};

// Where a move counts as free of zipper noise, and of steps.
inline constexpr double sweepSidebandsLimitDbc = -90.0;
inline constexpr double jumpStepLimitDb = 3.0;
inline constexpr double clipSidebandsMarginDb = 2.0;

// The ideal clip a ceiling's sweep is held to.
double idealClipSidebandsDbc (const ParameterMove& move);
} // namespace curves
} // namespace measure
