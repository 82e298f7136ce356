#pragma once

#include "tools/render/CommandLine.h"
#include "tools/render/Render.h"

namespace render
{
// What the renderer tells the user on stderr; stdout is kept for what a script reads (--loudness).

// Prints "tallowbright-render: MESSAGE" and gives back the failure's exit code.
int printFailure (const Failure& failure);

void printNote (const juce::String& note);

// "m:ss.mmm"
juce::String formatDuration (double seconds);

// The line that sums up one finished render: files, length, format, path taken, speed and peak.
juce::String describeRender (const Options& options, const RenderReport& report, double wallSeconds);

// The warning for an input whose header claims more audio than the file holds; empty when it does not.
juce::String describeShortInput (const juce::File& input, const RenderReport& report);

// What a finished render prints unless --quiet: a note if the output clipped, then describeRender's line.
void printRenderDone (const Options& options, const RenderReport& report, double wallSeconds);

// A one-line bar redrawn in place; drawn only when enabled (a terminal that wants it).
class ProgressBar
{
public:
    explicit ProgressBar (bool shouldDraw);

    // Redraws at most ten times a second, and only when the percentage or the label changed.
    void update (double fraction, const juce::String& label = {});

    // Wipes the bar, so that a line can be printed; the next update draws it again.
    void clear();

private:
    const bool enabled;
    const double started;
    double lastDrawn = 0.0;
    int lastPercent = -1;
    juce::String lastLabel;
    bool drawn = false;
};
} // namespace render
