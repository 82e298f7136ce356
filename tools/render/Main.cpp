#include "engine/KestrelProcessor.h"
#include "tools/render/CommandLine.h"
#include "tools/render/Render.h"
#include "tools/render/Settings.h"
#include "tools/render/Snapshot.h"

#include <csignal>
#include <iostream>
#include <unistd.h>

namespace
{
std::atomic<int> stopSignal{0};
char temporaryPath[4096]{};

// The first signal asks the render loop to stop, which removes the temporary file on the way out.
// A second one means "now": only async-signal-safe calls from here.
void onStopSignal (int signalNumber)
{
    if (stopSignal.load() != 0)
    {
        if (temporaryPath[0] != 0)
            ::unlink (temporaryPath);

        ::_exit (128 + signalNumber);
    }

    stopSignal.store (signalNumber);
}

void installStopHandlers()
{
    struct sigaction action
    {
    };
    action.sa_handler = onStopSignal;
    sigemptyset (&action.sa_mask);

    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP})
        sigaction (signalNumber, &action, nullptr);
}

int fail (const render::Failure& failure)
{
    std::cerr << "tallowbright-render: " << failure.message << std::endl;
    return failure.exitCode;
}

juce::String formatDuration (double seconds)
{
    const auto totalMilliseconds = (juce::int64) std::llround (seconds * 1000.0);
    const auto minutes = totalMilliseconds / 60000;
    const auto milliseconds = totalMilliseconds % 60000;
    return juce::String (minutes) + ":" + juce::String (milliseconds / 1000).paddedLeft ('0', 2) + "." +
           juce::String (milliseconds % 1000).paddedLeft ('0', 3);
}

// A one-line bar redrawn in place; only for a terminal, and only when the render takes a while.
class ProgressBar
{
public:
    explicit ProgressBar (bool shouldDraw)
        : enabled (shouldDraw)
    {
    }

    void update (double fraction)
    {
        if (!enabled)
            return;

        const auto now = juce::Time::getMillisecondCounterHiRes();
        const int percent = (int) (fraction * 100.0);

        if (percent == lastPercent || now - lastDrawn < 100.0)
            return;

        lastPercent = percent;
        lastDrawn = now;

        constexpr int width = 40;
        const int filled = juce::jlimit (0, width, (int) (fraction * width));
        const auto elapsedSeconds = (now - started) / 1000.0;
        const auto remaining = fraction > 0.0 ? elapsedSeconds * (1.0 - fraction) / fraction : 0.0;

        std::cerr << "\r[" << std::string ((size_t) filled, '#')
                  << std::string ((size_t) (width - filled), '.') << "] "
                  << juce::String (percent).paddedLeft (' ', 3) << "%  about " << (int) std::ceil (remaining)
                  << " s left   " << std::flush;
        drawn = true;
    }

    void clear()
    {
        if (drawn)
            std::cerr << "\r" << std::string (80, ' ') << "\r" << std::flush;

        drawn = false;
    }

private:
    const bool enabled;
    const double started = juce::Time::getMillisecondCounterHiRes();
    double lastDrawn = 0.0;
    int lastPercent = -1;
    bool drawn = false;
};

juce::String summary (const render::Options& options, const render::RenderReport& report, double wallSeconds)
{
    const auto seconds = report.seconds();
    auto text = options.input->getFileName() + " -> " + options.output->getFileName() + ": " +
                formatDuration (seconds) + ", " + (report.numChannels == 1 ? "mono" : "stereo") + ", " +
                render::formatNumber (report.sampleRate) + " Hz, " + report.outputDescription + "; " +
                (options.realtime ? "real-time mode" : "offline");

    if (report.oversampled)
    {
        text << ", oversampled 4x";

        if (report.latencySamples > 0)
            text << (report.latencyRemoved ? " (latency of " : " (kept a latency of ")
                 << juce::String (report.latencySamples) << " samples"
                 << (report.latencyRemoved ? " removed)" : ")");
    }

    text << "; rendered in " << juce::String (wallSeconds, 2) << " s";

    if (wallSeconds > 0.0)
        text << " (" << juce::String (seconds / wallSeconds, 1) << "x real time)";

    text << "; peak "
         << (report.peak > 0.0f ? juce::String (juce::Decibels::gainToDecibels (report.peak), 1) + " dBFS"
                                : juce::String ("silence"));
    return text;
}

int runProgram (const juce::ArgumentList& arguments)
{
    render::Options options;

    if (auto problem = render::parseCommandLine (arguments, options))
        return fail (*problem);

    if (options.help)
    {
        std::cout << render::helpText();
        return render::success;
    }

    if (options.version)
    {
        std::cout << "tallowbright-render " TALLOWBRIGHT_VERSION_STRING << std::endl;
        return render::success;
    }

    if (options.listPresets)
    {
        std::cout << render::describePresets();
        return render::success;
    }

    const bool rendering = options.input.has_value();

    if (!rendering && !options.listParameters && !options.saveStateFile.has_value() &&
        !options.snapshotFile.has_value())
    {
        std::cerr << render::usageText() << "Run 'tallowbright-render --help' for the options." << std::endl;
        return render::usageError;
    }

    if (rendering && !options.output.has_value() && !options.listParameters)
        return fail (
            {render::usageError, "No OUTPUT file given: tallowbright-render INPUT OUTPUT [options]."});

    KestrelProcessor processor;
    render::Notes notes;

    if (options.stateFile.has_value() && options.presetName.has_value())
        return fail (
            {render::usageError, "--state and --preset both give the starting settings; use one of them."});

    if (options.stateFile.has_value())
        if (auto problem = render::loadState (processor, *options.stateFile, notes))
            return fail (*problem);

    if (options.presetName.has_value())
        if (auto problem = render::loadPreset (processor, *options.presetName))
            return fail (*problem);

    for (const auto& setting : options.settings)
        if (auto problem = render::applySetting (processor, setting, notes))
            return fail (*problem);

    if (!options.quiet)
        for (const auto& note : notes)
            std::cerr << "tallowbright-render: note: " << note << std::endl;

    if (options.listParameters)
    {
        std::cout << render::describeParameters (processor, options.stateFile.has_value() ||
                                                                options.presetName.has_value() ||
                                                                !options.settings.empty());
        return render::success;
    }

    render::RenderJob job (options);

    if (rendering)
        if (auto problem = job.prepare())
            return fail (*problem);

    if (options.saveStateFile.has_value())
    {
        if (rendering && (render::isSameFile (*options.saveStateFile, *options.input) ||
                          render::isSameFile (*options.saveStateFile, *options.output)))
            return fail (
                {render::fileError, "--save-state names INPUT or OUTPUT; give the state its own file."});

        if (auto problem = render::saveState (processor, *options.saveStateFile, options.force))
            return fail (*problem);

        if (!options.quiet)
            std::cerr << "tallowbright-render: saved the state to "
                      << options.saveStateFile->getFullPathName() << std::endl;
    }

    if (options.snapshotFile.has_value())
    {
        if (rendering && (render::isSameFile (*options.snapshotFile, *options.input) ||
                          render::isSameFile (*options.snapshotFile, *options.output)))
            return fail (
                {render::fileError, "--snapshot names INPUT or OUTPUT; give the image its own file."});

        if (auto problem = render::writeEditorSnapshot (processor, *options.snapshotFile, options))
            return fail (*problem);

        if (!options.quiet)
            std::cerr << "tallowbright-render: drew the editor into "
                      << options.snapshotFile->getFullPathName() << std::endl;
    }

    if (!rendering)
        return render::success;

    installStopHandlers();

    // "Longer than a few seconds": short files finish before a bar would be worth drawing.
    ProgressBar progressBar (!options.quiet && ::isatty (STDERR_FILENO) != 0 && job.report().seconds() > 5.0);

    render::RenderHooks hooks;
    hooks.stopSignal = &stopSignal;
    hooks.progress = [&progressBar] (double fraction) { progressBar.update (fraction); };
    hooks.temporaryFileCreated = [] (const juce::File& file)
    { file.getFullPathName().copyToUTF8 (temporaryPath, sizeof (temporaryPath)); };

    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto problem = job.run (processor, hooks);
    const auto wallSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    temporaryPath[0] = 0;
    progressBar.clear();

    if (problem.has_value())
        return fail (*problem);

    if (!options.quiet)
    {
        if (job.report().clipped)
            std::cerr << "tallowbright-render: note: the output went past full scale and was clipped in the "
                      << job.report().outputDescription << " file; 32-bit float WAV (the default) keeps it."
                      << std::endl;

        std::cerr << summary (options, job.report(), wallSeconds) << std::endl;
    }

    // Asked for by name, so printed even with --quiet; on stdout, for scripts to read.
    if (options.loudness)
        for (const auto& line :
             render::describeLoudness (*job.report().inputLoudness, *job.report().outputLoudness))
            std::cout << line << std::endl;

    return render::success;
}
} // namespace

int main (int argc, char* argv[])
{
    // The parameter tree needs JUCE's message manager, even with no window.
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    return runProgram (juce::ArgumentList (argc, argv));
}
