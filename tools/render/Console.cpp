/*
 * Builds the text a user sees on stderr: failures, notes, the summary of a finished render and a
 * progress bar. The describe functions only return strings, and the print functions write them
 * out. The bar remembers what it last drew and redraws over the same terminal line, so clear() has
 * to run before another message is printed.
 */
#include "tools/render/Console.h"

#include "tools/render/Settings.h"

#include <iostream>

namespace render
{
int printFailure (const Failure& failure)
{
    std::cerr << "tallowbright-render: " << failure.message << std::endl;
    return failure.exitCode;
}

void printNote (const juce::String& note)
{
    std::cerr << "tallowbright-render: note: " << note << std::endl;
}

juce::String formatDuration (double seconds)
{
    // Rounding to whole milliseconds comes before the split, so a carry reaches the minutes:
    // 59.9996 s becomes 60000 ms and reads "1:00.000", not "0:60.000".
    const auto totalMilliseconds = (juce::int64) std::llround (seconds * 1000.0);
    const auto minutes = totalMilliseconds / 60000;
    const auto milliseconds = totalMilliseconds % 60000;
    return juce::String (minutes) + ":" + juce::String (milliseconds / 1000).paddedLeft ('0', 2) + "." +
           juce::String (milliseconds % 1000).paddedLeft ('0', 3);
}

juce::String describeRender (const Options& options, const RenderReport& report, double wallSeconds)
{
    // Both options.input and options.output must be set, as the next statement dereferences them.
    const auto seconds = report.seconds();
    auto text = options.input->getFileName() + " -> " + options.output->getFileName() + ": " +
                formatDuration (seconds) + ", " + (report.numChannels == 1 ? "mono" : "stereo") + ", " +
                formatNumber (report.sampleRate) + " Hz, " + report.outputDescription + "; " +
                (options.realtime ? "real-time mode" : "offline");

    if (report.oversamplingFactor > 1)
        text << ", oversampled " << report.oversamplingFactor << "x";

    // Oversampling and the true-peak limiter's look-ahead both delay the output.
    if (report.latencySamples > 0)
        text << (report.latencyRemoved ? " (latency of " : " (kept a latency of ")
             << juce::String (report.latencySamples) << " samples"
             << (report.latencyRemoved ? " removed)" : ")");

    text << "; rendered in " << juce::String (wallSeconds, 2) << " s";

    // Speed is audio length over time taken: 60 s rendered in 2 s gives "30.0x real time". A zero
    // time would divide by zero, so the figure is left out.
    if (wallSeconds > 0.0)
        text << " (" << juce::String (seconds / wallSeconds, 1) << "x real time)";

    text << "; peak "
         << (report.peak > 0.0f ? juce::String (juce::Decibels::gainToDecibels (report.peak), 1) + " dBFS"
                                : juce::String ("silence"));
    return text;
}

ProgressBar::ProgressBar (bool shouldDraw)
    : enabled (shouldDraw)
    , started (juce::Time::getMillisecondCounterHiRes())
{
}

void ProgressBar::update (double fraction, const juce::String& label)
{
    if (!enabled)
        return;

    const auto now = juce::Time::getMillisecondCounterHiRes();
    const int percent = (int) (fraction * 100.0);

    // A skipped update stores nothing, so a change that arrives within the 100 ms is still seen as
    // new by a later call.
    if ((percent == lastPercent && label == lastLabel) || now - lastDrawn < 100.0)
        return;

    lastPercent = percent;
    lastLabel = label;
    lastDrawn = now;

    constexpr int width = 40;
    // The clamp keeps both string lengths below from going negative, which as size_t would be
    // huge. A fraction of 0.37 gives 14 marks and 26 dots.
    const int filled = juce::jlimit (0, width, (int) (fraction * width));
    const auto elapsedSeconds = (now - started) / 1000.0;
    // Assumes the rest runs at the pace so far: 25% done after 10 s leaves 10 * 0.75 / 0.25 = 30
    // s. At fraction 0 there is no pace yet.
    const auto remaining = fraction > 0.0 ? elapsedSeconds * (1.0 - fraction) / fraction : 0.0;

    std::cerr << "\r[" << std::string ((size_t) filled, '#') << std::string ((size_t) (width - filled), '.')
              << "] " << juce::String (percent).paddedLeft (' ', 3) << "%  "
              << (label.isEmpty() ? juce::String() : label + ", ") << "about " << (int) std::ceil (remaining)
              << " s left   " << std::flush;
    drawn = true;
}

void ProgressBar::clear()
{
    if (drawn)
        std::cerr << "\r" << std::string (100, ' ') << "\r" << std::flush;

    // Forgetting the percentage and the time lets the next update draw at once, even at an
    // unchanged percentage.
    drawn = false;
    lastPercent = -1;
    lastDrawn = 0.0;
}
juce::String describeShortInput (const juce::File& input, const RenderReport& report)
{
    if (!report.shorterThanHeader())
        return {};

    return "INPUT " + input.getFullPathName() + ": its header claims " +
           juce::String (report.headerLengthInSamples) + " samples but the file holds " +
           juce::String (report.lengthInSamples) + " (" + formatDuration (report.seconds()) +
           "); rendered what it holds.";
}

void printRenderDone (const Options& options, const RenderReport& report, double wallSeconds)
{
    if (report.shorterThanHeader())
        printNote (describeShortInput (*options.input, report));

    if (report.clipped)
        printNote (options.output->getFileName() + " went past full scale and was clipped in the " +
                   report.outputDescription + " file; 32-bit float WAV (the default) keeps it.");

    std::cerr << describeRender (options, report, wallSeconds) << std::endl;
}
} // namespace render
