/*
 * Measures the plug-in over fixed sets of settings and turns the results into tables, which
 * writeCurves saves as CSV files. The builders in the curves namespace supply parameter settings
 * and moves that the figure checks use as well, so changing one shifts both the curves and the
 * checks. Below them, the table functions loop over arrays of settings and pass each to a
 * measuring function, with column titles kept in step by hand. writeCurves gathers every table
 * first, adds the mastering ones, and only then starts writing.
 */
#include "tools/measure/Curves.h"

#include "tools/measure/Mastering.h"
#include "tools/measure/Measurements.h"
#include "tools/measure/Table.h"

namespace measure
{
namespace curves
{
std::vector<float> fetEnvelopeTrace (float setting)
{
    // The FET's threshold is taken as -20 dB here, so the detector moves from -40 dB to 0 dB and
    // back. The same offset gives the 15 dB reduction that the figure checks expect at 4:1.
    constexpr double underDb = -20.0 - fetStepOverDb, overDb = -20.0 + fetStepOverDb;
    // Attack and release share one setting, so a single trace of 0.2 + 1.5 + 3.0 = 4.7 s serves
    // both. Callers find the two steps from the same duration constants, so the segments must keep
    // this order and these lengths.
    return cleanStepGainTrace (
        {{ParamIDs::fetBypass, 0.0f},
         {ParamIDs::fetRatio, 0.0f},
         {ParamIDs::fetAttack, setting},
         {ParamIDs::fetRelease, setting}},
        {{underDb, fetLeadInSeconds}, {overDb, fetHoldSeconds}, {underDb, fetReleaseSeconds}},
        sidechainHpfHz);
}

Settings fetStaticSettings (float ratioIndex)
{
    // The ratio is an index into the choices (0 is 4:1, 4 is All), not the ratio itself. Release
    // settings run from slow to fast: the time constant is about 1.1 s at 1 and 0.05 s at 7.
    return {{ParamIDs::fetBypass, 0.0f}, {ParamIDs::fetRatio, ratioIndex}, {ParamIDs::fetRelease, 7.0f}};
}

Settings optoStaticSettings (float peakReduction)
{
    return {{ParamIDs::optoBypass, 0.0f}, {ParamIDs::optoPeak, peakReduction}};
}

// The odd argument is the value of a two-way choice: 0 selects Even and 1 selects Odd.
Settings saturationSettings (float drive, float odd)
{
    return {{ParamIDs::satBypass, 0.0f}, {ParamIDs::drive, drive}, {ParamIDs::satType, odd}};
}

Settings widthSettings (WidthStage stage, float width, float cutoffHz)
{
    // The two stages have separate bypass, width and cutoff parameters, so a stage has to set its
    // own three. Anything other than post falls through to the pre stage's parameters.
    if (stage == WidthStage::post)
        return {{ParamIDs::postWidthBypass, 0.0f},
                {ParamIDs::finalWidth, width},
                {ParamIDs::postWidthHpf, cutoffHz}};

    return {{ParamIDs::preWidthBypass, 0.0f}, {ParamIDs::width, width}, {ParamIDs::preWidthHpf, cutoffHz}};
}

Settings hardDrivenChain()
{
    return saturationSettings (100.0f, 0.0f);
}

namespace
{
using namespace ParamIDs;

// The stage each move acts in, switched on.
const Settings satOn{{satBypass, 0.0f}};
// Full drive puts the saturated signal well away from the dry one (about 14 dB of gain on a quiet
// tone), so moves of the mix and the bypass have a real difference to cross.
const Settings satDriven{{satBypass, 0.0f}, {drive, 100.0f}};
const Settings fetOn{{fetBypass, 0.0f}};
const Settings optoOn{{optoBypass, 0.0f}};
// The sidechain cutoff can only be heard through gain reduction, so its sweep runs with the opto
// at full Peak Reduction.
const Settings optoHard{{optoBypass, 0.0f}, {optoPeak, 100.0f}};
const Settings preWidthOn{{preWidthBypass, 0.0f}};
const Settings postWidthOn{{postWidthBypass, 0.0f}};
// Fully narrowed, the side is cut by about 20 dB above the cutoff and left alone below it, so
// moving the cutoff changes the output.
const Settings preWidthNarrow{{preWidthBypass, 0.0f}, {width, -100.0f}};
const Settings limiterOn{{limitOn, 1.0f}};
} // namespace

// Levels: the FET's gains on a tone that stays under its threshold, so that they act as plain gains;
// the others at -6 dBFS, or low enough that +24 dB does not clip.
std::vector<NamedMove> sweeps()
{
    // Each move gives the parameter, its start and end, the other settings, and the tone's
    // amplitude; the true inside the inner braces marks moves of the width stages, while the one
    // outside is the clips flag. +24 dB is a factor of about 15.8, so 0.03 peaks near 0.48, and
    // the FET's 0.005 reaches about -22 dBFS, still under -20 dB. The ceiling's sweep starts
    // clipping its -6 dBFS tone once it passes -6 dB.
    return {
        {"INPUT 0 to +24 dB", {input, 0.0f, 24.0f, {}, 0.03f}},
        {"FET_INPUT 0 to +24 dB", {fetInput, 0.0f, 24.0f, fetOn, 0.005f}},
        {"FET_OUTPUT -24 to 0 dB", {fetOutput, -24.0f, 0.0f, fetOn, 0.005f}},
        {"FET_SC_HPF 20 to 500 Hz", {fetScHpf, 20.0f, 500.0f, fetOn, 0.5f}},
        {"OPTO_PEAK 0 to 100", {optoPeak, 0.0f, 100.0f, optoOn, 0.5f}},
        {"OPTO_GAIN 0 to +24 dB", {optoGain, 0.0f, 24.0f, optoOn, 0.03f}},
        {"SC_HPF 20 to 500 Hz", {scHpf, 20.0f, 500.0f, optoHard, 0.5f}},
        {"DRIVE 0 to 100", {drive, 0.0f, 100.0f, satOn, 0.5f}},
        {"WIDTH -100 to +100 %", {width, -100.0f, 100.0f, preWidthOn, 0.5f, true}},
        {"FINAL_WIDTH -100 to +100 %", {finalWidth, -100.0f, 100.0f, postWidthOn, 0.5f, true}},
        {"PRE_WIDTH_HPF 20 to 500 Hz", {preWidthHpf, 20.0f, 500.0f, preWidthNarrow, 0.5f, true}},
        {"ZEL_GLUE 0 to 100 %", {zelGlue, 0.0f, 100.0f, {}, 0.5f}},
        {"ZEL_SMEAR 0 to 100 %", {zelSmear, 0.0f, 100.0f, {}, 0.5f}},
        {"ZEL_PUSH 0 to 100 %", {zelPush, 0.0f, 100.0f, {}, 0.5f}},
        {"MIX 0 to 100 %", {mix, 0.0f, 100.0f, satDriven, 0.5f}},
        {"OUTPUT -24 to 0 dB", {output, -24.0f, 0.0f, {}, 0.5f}},
        {"LIMIT_CEIL 0 to -24 dB", {limitCeil, 0.0f, -24.0f, limiterOn, 0.5f}, true},
    };
}

double idealClipSidebandsDbc (const ParameterMove& move)
{
    // Only the end points and the amplitude go in, not a block length, so one result is the
    // reference for every block length. It has a meaning only for moves of a ceiling.
    return idealCeilingSweepSidebandsDbc (move.from, move.to, move.amplitude);
}

std::vector<NamedMove> jumps()
{
    // INPUT ends at 0 dB here instead of +24 dB, so its tone can stay at 0.5. FET_INPUT starts
    // from 0.1, which is -20 dBFS, so unlike the sweep this jump drives the FET over its
    // threshold. No clips flag is set: the ceiling's jump is held to the same step limit as the
    // others.
    return {
        {"INPUT -24 to 0 dB", {input, -24.0f, 0.0f, {}, 0.5f}},
        {"FET_INPUT 0 to +24 dB", {fetInput, 0.0f, 24.0f, fetOn, 0.1f}},
        {"FET_OUTPUT -24 to 0 dB", {fetOutput, -24.0f, 0.0f, fetOn, 0.05f}},
        {"OPTO_PEAK 0 to 100", {optoPeak, 0.0f, 100.0f, optoOn, 0.5f}},
        {"OPTO_GAIN 0 to +24 dB", {optoGain, 0.0f, 24.0f, optoOn, 0.03f}},
        {"DRIVE 0 to 100", {drive, 0.0f, 100.0f, satOn, 0.5f}},
        {"WIDTH -100 to +100 %", {width, -100.0f, 100.0f, preWidthOn, 0.5f, true}},
        {"ZEL_GLUE 0 to 100 %", {zelGlue, 0.0f, 100.0f, {}, 0.5f}},
        {"ZEL_SMEAR 0 to 100 %", {zelSmear, 0.0f, 100.0f, {}, 0.5f}},
        {"ZEL_PUSH 0 to 100 %", {zelPush, 0.0f, 100.0f, {}, 0.5f}},
        {"MIX 0 to 100 %", {mix, 0.0f, 100.0f, satDriven, 0.5f}},
        {"OUTPUT -24 to 0 dB", {output, -24.0f, 0.0f, {}, 0.5f}},
        {"LIMIT_CEIL 0 to -24 dB", {limitCeil, 0.0f, -24.0f, limiterOn, 0.5f}},
    };
}

std::vector<NamedMove> bypassMoves()
{
    // The parameter is the bypass, so 1 to 0 switches the saturation in and 0 to 1 takes it out.
    // Both directions are listed because each is measured as a move of its own.
    return {
        {"SAT_BYPASS on to off", {satBypass, 1.0f, 0.0f, satDriven, 0.5f}},
        {"SAT_BYPASS off to on", {satBypass, 0.0f, 1.0f, satDriven, 0.5f}},
    };
}
} // namespace curves

namespace
{
using namespace curves;

// The order and length of these arrays must match the column titles typed out in the functions
// below. Adding a value without a title, or reordering one side alone, puts numbers under the
// wrong heading.
const float fetRatioIndices[] = {0.0f, 1.0f, 2.0f, 3.0f, fetRatioIndexAll};
const float timingSettings[] = {1.0f, 4.0f, 7.0f};
const float peakReductions[] = {0.0f, 25.0f, 50.0f, 75.0f, 100.0f};
const float driveSettings[] = {0.0f, 50.0f, 100.0f};

// A compressor's static curve: the output level against the detector's, from lowestDb to 0 dB in 1 dB
// steps, one column per setting.
Table staticCurve (const juce::StringArray& columns, int lowestDb, const std::vector<Settings>& settings)
{
    // The columns need one title more than there are settings, since the first column is the
    // detector level.
    Table table (columns);

    for (int detectorDb = lowestDb; detectorDb <= 0; ++detectorDb)
    {
        std::vector<double> row{(double) detectorDb};

        // The measured value is a gain, so adding the detector level turns it into an output
        // level. At 4:1 with the detector at 0 dB the gain is about -15 dB, and the row holds
        // about -15.
        for (const auto& setting : settings)
            row.push_back (detectorDb + steadyDetectorGainDb (setting, detectorDb, sidechainHpfHz));

        table.addRow (row);
    }

    return table;
}

Table fetStatic()
{
    std::vector<Settings> settings;

    for (auto ratio : fetRatioIndices)
        settings.push_back (fetStaticSettings (ratio));

    // Starting at -40 dB shows 20 dB of the straight part below the FET's threshold before the
    // curve bends.
    return staticCurve ({"detector_db", "4:1", "8:1", "12:1", "20:1", "All"}, -40, settings);
}

Table optoStatic()
{
    std::vector<Settings> settings;

    for (auto peak : peakReductions)
        settings.push_back (optoStaticSettings (peak));

    // The range starts lower than the FET's because Peak Reduction 100 puts the threshold at -40
    // dB; -50 leaves 10 dB of untouched signal below it.
    return staticCurve ({"detector_db", "Peak Reduction 0", "Peak Reduction 25", "Peak Reduction 50",
                         "Peak Reduction 75", "Peak Reduction 100"},
                        -50, settings);
}

// The onset (attack) and the recovery (release) of the FET's envelope trace.
std::pair<Table, Table> fetEnvelopes()
{
    constexpr double before = fetLeadInSeconds, hold = fetHoldSeconds, after = fetReleaseSeconds;
    std::vector<std::vector<float>> traces;

    for (auto setting : timingSettings)
        traces.push_back (fetEnvelopeTrace (setting));

    Table attack ({"time_ms", "Attack 1", "Attack 4", "Attack 7"});
    // The lead-in's length in samples is the index of the first sample at the new level, 9600 at
    // 48 kHz. It has to come from the same constant that built the trace.
    const auto stepUp = (size_t) (before * sampleRate);

    // Row i holds the gain after i samples of the new level: row 0 is the last sample before the step.
    for (size_t i = 0; i <= (size_t) (0.005 * sampleRate); ++i)
    {
        std::vector<double> row{1000.0 * (double) i / sampleRate};

        for (const auto& trace : traces)
            row.push_back (trace[stepUp + i - 1]);

        attack.addRow (row);
    }

    Table release ({"time_s", "Release 1", "Release 4", "Release 7"});
    const auto stepDown = (size_t) ((before + hold) * sampleRate);

    // One row per millisecond, 48 samples at 48 kHz, keeps the three-second file small. The loop
    // stops short of the full release time, so the last index stays inside the trace.
    for (size_t i = 0; i < (size_t) (after * sampleRate); i += (size_t) (sampleRate / 1000))
    {
        std::vector<double> row{(double) i / sampleRate};

        for (const auto& trace : traces)
            row.push_back (trace[stepDown + i - 1]);

        release.addRow (row);
    }

    return {attack, release};
}

// The opto at Peak Reduction 100 (threshold -40 dB) with the detector around -10 dB (20 dB of reduction)
// for a burst, then far below the threshold. The charge that sets how slowly it lets go builds only while
// the reduction is still growing and drains while it holds or falls, so a burst that keeps moving (a level
// gliding +-3 dB around -10 dB every 50 ms) leaves more of it than a steady one.
Table optoRelease()
{
    constexpr double leadIn = 0.2, releaseSeconds = 3.0, longBurst = 3.0;
    std::vector<Segment> moving;

    // Each pass adds a 50 ms pair that goes to -13 dB and then to -7 dB, 3 dB either side of the
    // steady bursts' -10 dB.
    for (double t = 0.0; t < longBurst; t += 0.05)
    {
        moving.push_back ({-13.0, 0.025, true});
        moving.push_back ({-7.0, 0.025, true});
    }

    // The order of the bursts is the order of the columns in the table below.
    const std::vector<std::vector<Segment>> bursts = {{{-10.0, 0.005}}, {{-10.0, longBurst}}, moving};
    Table table ({"time_s", "after 5 ms steady", "after 3 s steady", "after 3 s moving +-3 dB"});
    std::vector<std::vector<float>> traces;
    std::vector<size_t> ends;

    for (const auto& burst : bursts)
    {
        // Every burst gets the same lead-in and the same tail at -60 dB, 20 dB under the
        // threshold, so the recoveries differ only by what the burst left behind.
        std::vector<Segment> segments{{-60.0, leadIn}};
        segments.insert (segments.end(), burst.begin(), burst.end());
        segments.push_back ({-60.0, releaseSeconds});
        traces.push_back (cleanStepGainTrace ({{ParamIDs::optoBypass, 0.0f}, {ParamIDs::optoPeak, 100.0f}},
                                              segments, sidechainHpfHz));

        // The length is summed from the segments because the bursts range from 5 ms to about 3 s,
        // and the moving one is as long as its loop made it. Rounding matters: a sum of many 0.025
        // s steps is inexact, and truncating it could land one sample early.
        double burstSeconds = 0.0;
        for (const auto& segment : burst)
            burstSeconds += segment.seconds;
        ends.push_back ((size_t) std::lround ((leadIn + burstSeconds) * sampleRate));
    }

    for (size_t i = 0; i < (size_t) (releaseSeconds * sampleRate); i += (size_t) (sampleRate / 1000))
    {
        std::vector<double> row{(double) i / sampleRate};

        // The traces differ in length, so each is read from the end of its own burst. That lines
        // all of them up at time 0, with row 0 showing the last sample of the burst.
        for (size_t t = 0; t < traces.size(); ++t)
            row.push_back (traces[t][ends[t] + i - 1]);

        table.addRow (row);
    }

    return table;
}

std::pair<Table, Table> saturationHarmonics()
{
    Table harmonics ({"harmonic", "Even drive 0", "Even drive 50", "Even drive 100", "Odd drive 0",
                      "Odd drive 50", "Odd drive 100"});
    Table thd ({"odd", "drive", "thd_percent"});
    std::vector<Spectrum> spectra;

    for (const float odd : {0.0f, 1.0f})
        for (auto drive : driveSettings)
        {
            // All drives of Even come first, then all drives of Odd, which is the order of the
            // harmonic table's columns.
            spectra.push_back (sineSpectrum (saturationSettings (drive, odd), saturationFundamentalBin,
                                             saturationAmplitude, Path::realTime));
            thd.addRow ({odd, drive, spectra.back().thdPercent (15)});
        }

    // The table stops at the same 15th harmonic as the distortion figure. With the fundamental at
    // 999 Hz that is about 14985 Hz, still below half of a 48 kHz sample rate.
    for (int harmonic = 1; harmonic <= 15; ++harmonic)
    {
        std::vector<double> row{(double) harmonic};

        for (const auto& spectrum : spectra)
            row.push_back (spectrum.harmonicDb (harmonic));

        harmonics.addRow (row);
    }

    return {harmonics, thd};
}

Table characterResponses()
{
    Table table (
        {"frequency_hz", "Glue 50 %", "Glue 100 %", "Smear 50 %", "Smear 100 %", "Push 50 %", "Push 100 %"});

    for (auto frequency : responseFrequencies())
    {
        std::vector<double> row{frequency};

        // The character is the outer loop and the amount the inner one, matching the titles. Each
        // measurement sets just one of the three parameters, so a column shows that character
        // alone.
        for (const auto* id : {ParamIDs::zelGlue, ParamIDs::zelSmear, ParamIDs::zelPush})
            for (const float amount : {50.0f, 100.0f})
                row.push_back (sineGainDb ({{id, amount}}, frequency, quietAmplitude, Feed::bothChannels));

        table.addRow (row);
    }

    return table;
}

Table widthResponses()
{
    Table table ({"frequency_hz", "-100 % (cutoff 100 Hz)", "+100 % (cutoff 100 Hz)",
                  "-100 % (cutoff 500 Hz)", "+100 % (cutoff 500 Hz)"});

    for (auto frequency : responseFrequencies())
    {
        std::vector<double> row{frequency};

        // Cutoff is the outer loop and width the inner one, as in the titles. The tone is fed to
        // the side only, because that is the part the width changes.
        for (const float cutoff : {100.0f, 500.0f})
            for (const float width : {-100.0f, 100.0f})
                row.push_back (sineGainDb (widthSettings (WidthStage::pre, width, cutoff), frequency,
                                           sideAmplitude, Feed::sideOnly));

        table.addRow (row);
    }

    return table;
}

std::pair<Table, Table> aliasing()
{
    Table spectrumTable ({"frequency_hz", "real time", "Render HQ"});
    const int bin = binNear (aliasingFrequencyHz);
    const auto realTime = sineSpectrum (hardDrivenChain(), bin, aliasingAmplitude, Path::realTime);
    const auto renderHq = sineSpectrum (hardDrivenChain(), bin, aliasingAmplitude, Path::renderHq);

    // Bin 0 is the constant offset, not a tone, and is left out. Both spectra are read with one
    // index, so they must have the same number of bins.
    for (size_t b = 1; b < realTime.amplitude.size(); ++b)
        spectrumTable.addRow ({realTime.binHz ((int) b), test::gainToDb (realTime.amplitude[b]),
                               test::gainToDb (renderHq.amplitude[b])});

    Table sweep ({"frequency_hz", "real time", "Render HQ"});

    // A fine grid: the Render HQ path's weak spots are narrow, where a harmonic lands just above half the
    // sample rate, in the down-sampling filter's transition band.
    for (int step = 2; step <= 80; ++step)
    {
        // The steps run from 400 Hz to 16 kHz, 200 Hz apart, and each is moved to a nearby bin.
        // The row therefore records the bin's own frequency, not the nominal one.
        const int sweepBin = binNear (step * 200.0);
        sweep.addRow (
            {realTime.binHz (sweepBin),
             sineSpectrum (hardDrivenChain(), sweepBin, aliasingAmplitude, Path::realTime).aliasingDb(),
             sineSpectrum (hardDrivenChain(), sweepBin, aliasingAmplitude, Path::renderHq).aliasingDb()});
    }

    return {spectrumTable, sweep};
}
// Zipper noise of each sweep at each automation block length, and the analysis's own floor.
Table sweepSidebands()
{
    Table table ({"sweep", "512-sample blocks", "64-sample blocks", "set every sample"});

    for (const auto& [label, move, clips] : sweeps())
    {
        std::vector<double> row;

        // The block lengths come out in the order 512, 64, 1, which the column titles repeat.
        for (auto size : sweepBlockSizes)
            row.push_back (sweepSidebandsDbc (move, size));

        table.addRow (label, row);

        if (clips)
        {
            const double ideal = idealClipSidebandsDbc (move);
            // Dropping the text up to the first space removes the parameter's name, so LIMIT_CEIL
            // 0 to -24 dB becomes ideal clip 0 to -24 dB. The ideal does not depend on the block
            // length and fills all three columns.
            table.addRow ("ideal clip " + juce::String (label).fromFirstOccurrenceOf (" ", false, false),
                          {ideal, ideal, ideal});
        }
    }

    // This row is the reference for reading the others: a sweep close to it shows the limit of the
    // analysis, not zipper noise.
    const double ideal = idealGainSweepSidebandsDbc (0.0f, 24.0f, 0.5f);
    table.addRow ("ideal gain 0 to +24 dB", {ideal, ideal, ideal});
    return table;
}

// Steps of the jumps at 512-sample blocks, and of the saturation's bypass at each of its block lengths.
std::pair<Table, Table> steps()
{
    Table jumpTable ({"jump", "step"});

    for (const auto& [label, move, clips] : jumps())
        jumpTable.addRow (label, {jumpStepDb (move, blockSize)});

    Table bypassTable ({"switch", "64-sample blocks", "512-sample blocks", "2048-sample blocks"});

    for (const auto& [label, move, clips] : bypassMoves())
    {
        std::vector<double> row;

        // The titles above follow the order of these block lengths: 64, 512, 2048.
        for (auto size : bypassBlockSizes)
            row.push_back (jumpStepDb (move, size));

        bypassTable.addRow (label, row);
    }

    return {jumpTable, bypassTable};
}
} // namespace

juce::StringArray writeCurves (const juce::File& folder)
{
    // Functions that return two tables run once here and are split, so that the costly measurement
    // is not repeated for the second file.
    const auto [fetAttack, fetRelease] = fetEnvelopes();
    const auto [harmonics, thd] = saturationHarmonics();
    const auto [aliasingSpectrum, aliasingSweep] = aliasing();
    const auto [jumpSteps, bypassSteps] = steps();

    std::vector<std::pair<juce::String, Table>> tables = {
        {"fet-static.csv", fetStatic()},
        {"opto-static.csv", optoStatic()},
        {"fet-attack.csv", fetAttack},
        {"fet-release.csv", fetRelease},
        {"opto-release.csv", optoRelease()},
        {"saturation-harmonics.csv", harmonics},
        {"saturation-thd.csv", thd},
        {"character-response.csv", characterResponses()},
        {"width-response.csv", widthResponses()},
        {"aliasing-spectrum.csv", aliasingSpectrum},
        {"aliasing-sweep.csv", aliasingSweep},
        {"zipper-sweeps.csv", sweepSidebands()},
        {"jump-steps.csv", jumpSteps},
        {"bypass-steps.csv", bypassSteps},
    };

    // The mastering tables arrive already paired with their file names and are written after the
    // ones above.
    for (auto& table : mastering::tables())
        tables.push_back (std::move (table));

    juce::StringArray written;

    for (const auto& [name, table] : tables)
    {
        // The first failure ends the run with an empty list, but files written before it stay in
        // the folder.
        if (!table.write (folder.getChildFile (name)))
            return {};

        written.add (name);
    }

    return written;
}
} // namespace measure
