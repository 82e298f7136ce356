/*
 * Holds the expected figures next to the code that measures them, and reports which ones have
 * moved. Each entry pairs a description, unit, expected value and tolerance with a callable, so
 * building the tables here measures nothing; checkFigures calls the entries one after another,
 * prints a line for each and returns how many failed. Settings, moves and limits come from the
 * curves namespace, so the checks run under the same conditions as the CSV curves.
 */
#include "tools/measure/Figures.h"

#include "tools/measure/Curves.h"
#include "tools/measure/Mastering.h"

#include <iomanip>

namespace measure
{
namespace
{
using namespace curves;

double quietGainDb (const char* id, double frequencyHz)
{
    // Only the named parameter is set, at its full 100 %, so the result is that one character's
    // small-signal gain.
    return sineGainDb ({{id, 100.0f}}, frequencyHz, quietAmplitude, Feed::bothChannels);
}

double quietSaturationGainDb (float drive, float odd)
{
    return sineGainDb (saturationSettings (drive, odd), 1000.0, quietAmplitude, Feed::bothChannels);
}

double narrowedSideDb (WidthStage stage, double frequencyHz)
{
    // The cutoff is fixed at 500 Hz, so a frequency well below it should read about 0 dB and one
    // well above it about -20 dB.
    return sineGainDb (widthSettings (stage, -100.0f, 500.0f), frequencyHz, sideAmplitude, Feed::sideOnly);
}

// The envelope moves exponentially in dB, so its time constant is the time it takes to cover 1 - 1/e of
// the way: from none to 63 % of the full reduction on the attack, from full back to 37 % on the release.
double fetAttackSeconds (float setting)
{
    const auto stepUp = (size_t) (fetLeadInSeconds * sampleRate);
    // The full reduction is 15 dB, so the target is -15 * (1 - 1/e), about -9.48 dB, counted from
    // the first sample at the higher level. The 15 dB holds only for the 4:1 ratio that the trace
    // sets; changing the ratio there means changing that constant too.
    return secondsUntil (fetEnvelopeTrace (setting), stepUp,
                         -fetStepReductionDb * (1.0f - 1.0f / juce::MathConstants<float>::euler), false);
}

double fetReleaseSeconds (float setting)
{
    // Timing starts where the hold ends, 1.7 s into the trace. The gain rises from -15 dB here, so
    // the target is -15 / e, about -5.52 dB, and the last argument is true where the attack passes
    // false.
    const auto stepDown = (size_t) ((fetLeadInSeconds + fetHoldSeconds) * sampleRate);
    return secondsUntil (fetEnvelopeTrace (setting), stepDown,
                         -fetStepReductionDb / juce::MathConstants<float>::euler, true);
}

double renderHqAliasingGainDb()
{
    const int bin = binNear (aliasingFrequencyHz);
    // Real time minus Render HQ is positive when the offline path aliases less: -40 dB against -70
    // dB would give 30. Both use the same bin, so only the path differs.
    return sineSpectrum (hardDrivenChain(), bin, aliasingAmplitude, Path::realTime).aliasingDb() -
           sineSpectrum (hardDrivenChain(), bin, aliasingAmplitude, Path::renderHq).aliasingDb();
}

// The figures the design states, at 48 kHz. Gains of quiet sines are at -60 dBFS and 100 % amount.
std::vector<Figure> figures()
{
    using namespace ParamIDs;
    // The compressor entries can be worked out by hand. With the detector at 0 dB the FET is 20 dB
    // over its -20 dB threshold, and 4:1 leaves 5 of them, hence -15 dB. At -10 dB the opto is 30
    // dB over its -40 dB threshold and is expected to leave 10, hence -20 dB. An entry with a
    // one-sided bound has its tolerance ignored.
    std::vector<Figure> table = {
        {"Saturation Odd, drive 0: quiet 1 kHz gain", "dB", 2.37, 0.02,
         [] { return quietSaturationGainDb (0.0f, 1.0f); }},
        {"Saturation Even, drive 0: quiet 1 kHz gain", "dB", 2.37, 0.02,
         [] { return quietSaturationGainDb (0.0f, 0.0f); }},
        {"Saturation Odd, drive 100: quiet 1 kHz gain", "dB", 13.98, 0.02,
         [] { return quietSaturationGainDb (100.0f, 1.0f); }},
        {"Saturation Even, drive 100: quiet 1 kHz gain", "dB", 13.98, 0.02,
         [] { return quietSaturationGainDb (100.0f, 0.0f); }},
        {"FET 4:1, detector 20 dB over the threshold: gain", "dB", -15.0, 0.05,
         [] { return steadyDetectorGainDb (fetStaticSettings (0.0f), 0.0, sidechainHpfHz); }},
        {"FET All, detector 10 dB over the threshold: gain", "dB", -9.9, 0.05,
         [] { return steadyDetectorGainDb (fetStaticSettings (fetRatioIndexAll), -10.0, sidechainHpfHz); }},
        // Attack times are whole samples at 48 kHz: within one sample (0.021 ms) of the setting's time.
        {"FET attack 1: time constant", "ms", 0.8, 0.021, [] { return 1000.0 * fetAttackSeconds (1.0f); }},
        {"FET attack 4: time constant", "ms", 0.41, 0.021, [] { return 1000.0 * fetAttackSeconds (4.0f); }},
        {"FET release 1: time constant", "s", 1.1, 0.03, [] { return fetReleaseSeconds (1.0f); }},
        {"FET release 4: time constant", "s", 0.575, 0.015, [] { return fetReleaseSeconds (4.0f); }},
        {"FET release 7: time constant", "s", 0.05, 0.0015, [] { return fetReleaseSeconds (7.0f); }},
        {"Opto Peak Reduction 0, detector at -1 dB: gain", "dB", 0.0, 0.01,
         [] { return steadyDetectorGainDb (optoStaticSettings (0.0f), -1.0, sidechainHpfHz); }},
        {"Opto Peak Reduction 100, detector at -10 dB: gain", "dB", -20.0, 0.05,
         [] { return steadyDetectorGainDb (optoStaticSettings (100.0f), -10.0, sidechainHpfHz); }},
        {"Width -100 % above 500 Hz (pre): 30 Hz side", "dB", 0.0, 0.1,
         [] { return narrowedSideDb (WidthStage::pre, 30.0); }},
        {"Width -100 % above 500 Hz (pre): 500 Hz side", "dB", -3.0, 0.3,
         [] { return narrowedSideDb (WidthStage::pre, 500.0); }},
        {"Width -100 % above 500 Hz (pre): 5 kHz side", "dB", -20.0, 0.6,
         [] { return narrowedSideDb (WidthStage::pre, 5000.0); }},
        {"Width -100 % above 500 Hz (post): 30 Hz side", "dB", 0.0, 0.1,
         [] { return narrowedSideDb (WidthStage::post, 30.0); }},
        {"Width -100 % above 500 Hz (post): 500 Hz side", "dB", -3.0, 0.3,
         [] { return narrowedSideDb (WidthStage::post, 500.0); }},
        {"Width -100 % above 500 Hz (post): 5 kHz side", "dB", -20.0, 0.6,
         [] { return narrowedSideDb (WidthStage::post, 5000.0); }},
        {"Glue: quiet 1 kHz gain", "dB", 3.97, 0.1, [] { return quietGainDb (zelGlue, 1000.0); }},
        {"Glue: quiet 50 Hz gain", "dB", 6.94, 0.3, [] { return quietGainDb (zelGlue, 50.0); }},
        {"Push: quiet 1 kHz gain", "dB", 3.67, 0.1, [] { return quietGainDb (zelPush, 1000.0); }},
        {"Smear: quiet 100 Hz gain", "dB", 10.04, 0.1, [] { return quietGainDb (zelSmear, 100.0); }},
        {"Smear: quiet 1 kHz gain", "dB", 6.02, 0.1, [] { return quietGainDb (zelSmear, 1000.0); }},
        {"Smear: quiet 15 kHz gain", "dB", 3.94, 0.1, [] { return quietGainDb (zelSmear, 15000.0); }},
        // Not a stated figure but the reason "Render HQ" exists: a floor that fails if the offline path
        // ever stops oversampling.
        {"Render HQ: aliasing of a driven 7 kHz sine, below real time by", "dB", 20.0, 0.0,
         renderHqAliasingGainDb, Bound::atLeast},
    };

    for (auto& figure : mastering::figures())
        table.push_back (std::move (figure));

    return table;
}

// Parameter moves: no zipper noise from a host's automation at 512-sample blocks, no step from a jump at
// a block start, and none from the saturation's bypass at any block length.
std::vector<Figure> moveFigures()
{
    std::vector<Figure> table;

    for (const auto& [label, move, clips] : sweeps())
        for (const int size : {512, 1})
        {
            const auto what =
                juce::String ("Sweep ") + label + ", " +
                (size == 1 ? juce::String ("set every sample") : juce::String (size) + "-sample blocks");

            // A moving ceiling makes sidebands even when it is perfect, so it is judged by its
            // excess over the ideal clip, at most 2 dB. Every other sweep must stay at or below
            // -90 dBc. The callables copy the move because the list from sweeps() is gone by the
            // time they run.
            if (clips)
                table.push_back ({what + ": sidebands over an ideal clip's", "dB", clipSidebandsMarginDb, 0.0,
                                  [move, size]
                                  { return sweepSidebandsDbc (move, size) - idealClipSidebandsDbc (move); },
                                  Bound::atMost});
            else
                table.push_back ({what + ": sidebands", "dBc", sweepSidebandsLimitDbc, 0.0,
                                  [move, size] { return sweepSidebandsDbc (move, size); }, Bound::atMost});
        }

    // The clips flag is not looked at for jumps: every one is held to the same 3 dB step limit, at
    // the standard block length.
    for (const auto& [label, move, clips] : jumps())
        table.push_back ({juce::String ("Jump ") + label + " at a block start: step", "dB", jumpStepLimitDb,
                          0.0, [move] { return jumpStepDb (move, blockSize); }, Bound::atMost});

    for (const auto& [label, move, clips] : bypassMoves())
        for (auto size : bypassBlockSizes)
            table.push_back ({juce::String (label) + ", " + juce::String (size) + "-sample blocks: step",
                              "dB", jumpStepLimitDb, 0.0, [move, size] { return jumpStepDb (move, size); },
                              Bound::atMost});

    return table;
}

juce::String signedNumber (double value, int decimals)
{
    // A negative number brings its own sign, so only zero and positive values get one added: 2.37
    // to three decimals becomes +2.370.
    return (value >= 0.0 ? "+" : "") + juce::String (value, decimals);
}
} // namespace

int checkFigures (std::ostream& out)
{
    juce::StringArray moved;
    auto table = figures();
    const auto moves = moveFigures();
    // The parameter moves go after the stated and mastering figures, which sets the order of the
    // report.
    table.insert (table.end(), moves.begin(), moves.end());

    for (const auto& figure : table)
    {
        const double measured = figure.measure();
        // Limits are inclusive, and a measurement of -15.03 passes against -15 +- 0.05. A result
        // that is not a number fails all three comparisons and is reported as moved.
        const bool ok = figure.bound == Bound::atLeast ? measured >= figure.expected
                        : figure.bound == Bound::atMost
                            ? measured <= figure.expected
                            : std::abs (measured - figure.expected) <= figure.tolerance;
        // This text is for reading only. Rounding to three decimals can hide part of a small
        // tolerance such as 0.0015, while the comparison above uses the full values.
        const auto expected = figure.bound == Bound::atLeast ? "at least " + signedNumber (figure.expected, 2)
                              : figure.bound == Bound::atMost ? "at most " + signedNumber (figure.expected, 2)
                                                              : signedNumber (figure.expected, 3) + " +- " +
                                                                    juce::String (figure.tolerance, 3);

        // The width applies to the next item only and is given again for the number, while left
        // and right stay in force until changed. A description longer than 64 characters is not
        // cut; it pushes the number to the right.
        out << (ok ? "  ok     " : "  MOVED  ") << std::left << std::setw (64) << figure.what.toStdString()
            << std::right << std::setw (9) << signedNumber (measured, 3) << " " << figure.unit
            << "   (expected " << expected << " " << figure.unit << ")\n";

        if (!ok)
            moved.add (figure.what);
    }

    out << table.size() << " figures checked, " << moved.size() << " moved";

    if (!moved.isEmpty())
        out << ": " << moved.joinIntoString ("; ");

    out << std::endl;
    // Zero means that every figure held, so a caller can test the result directly.
    return moved.size();
}
} // namespace measure
