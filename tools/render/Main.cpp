/*
 * Runs the command-line renderer, from parsed options to exit code. Help, version and the preset
 * list are answered first, and an output folder hands the whole run to runBatch. Otherwise one
 * processor is configured and then serves the parameter list, saved state, editor picture and
 * single render in turn; a reported problem ends the run with its own exit code. The signal
 * handler works through stopSignal and temporaryPaths, so installStopHandlers must run before
 * renders start.
 */
#include "engine/KestrelProcessor.h"
#include "tools/render/Batch.h"
#include "tools/render/CommandLine.h"
#include "tools/render/Console.h"
#include "tools/render/Render.h"
#include "tools/render/Settings.h"
#include "tools/render/Snapshot.h"

#include <array>
#include <csignal>
#include <iostream>
#include <unistd.h>

namespace
{
// Zero until a signal arrives, then that signal's number. The renders get a pointer to it through
// their hooks.
std::atomic<int> stopSignal{0};

// The temporary file of each render running at once, for the second signal to remove. Sized before
// the handlers are installed and never again, so the handler reads a stable table.
using TemporaryPath = std::array<char, 4096>;
std::vector<TemporaryPath> temporaryPaths (1);

// The first signal asks the renders to stop, which removes their temporary files on the way out.
// A second one means "now": only async-signal-safe calls from here.
void onStopSignal (int signalNumber)
{
    if (stopSignal.load() != 0)
    {
        // An empty path marks a slot with no file. After the removal _exit skips destructors and
        // exit handlers, and SIGINT, number 2, gives exit code 130.
        for (const auto& path : temporaryPaths)
            if (path[0] != 0)
                ::unlink (path.data());

        ::_exit (128 + signalNumber);
    }

    stopSignal.store (signalNumber);
}

void installStopHandlers (int concurrentRenders)
{
    // This empties the slots and may move the table, so it must not run while a render is active
    // or after the handlers are in place.
    temporaryPaths.assign ((size_t) concurrentRenders, TemporaryPath{});

    struct sigaction action
    {
    };
    action.sa_handler = onStopSignal;
    sigemptyset (&action.sa_mask);

    // The three signals share one handler and one flag, so SIGTERM after SIGINT already counts as
    // the second signal.
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP})
        sigaction (signalNumber, &action, nullptr);
}

void rememberTemporaryFile (int render, const juce::File& file)
{
    // The index counts from 0 and must be below the number given to installStopHandlers; nothing
    // checks it here. Renders running at once need different indices, since no lock guards the
    // table.
    auto& path = temporaryPaths[(size_t) render];
    path[0] = 0;
    // A default-constructed File has an empty path, so passing one clears the slot.
    file.getFullPathName().copyToUTF8 (path.data(), path.size());
}

int runProgram (const juce::ArgumentList& arguments)
{
    render::Options options;

    if (auto problem = render::parseCommandLine (arguments, options))
        return render::printFailure (*problem);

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

    if (options.outputDir.has_value())
    {
        // The table needs a slot for each file rendered at once: --jobs 4 gives indices 0 to 3.
        installStopHandlers (render::jobCount (options));
        return render::runBatch (options,
                                 {.stopSignal = &stopSignal, .temporaryFile = rememberTemporaryFile});
    }

    // INPUT is optional: a run may just list parameters, save a state or draw the editor. With
    // none of these there is nothing to do, and the usage text is shown.
    const bool rendering = options.input.has_value();

    if (!rendering && !options.listParameters && !options.saveStateFile.has_value() &&
        !options.snapshotFile.has_value())
    {
        std::cerr << render::usageText() << "Run 'tallowbright-render --help' for the options." << std::endl;
        return render::usageError;
    }

    // INPUT without OUTPUT is accepted together with the parameter list, because that branch
    // returns before any render.
    if (rendering && !options.output.has_value() && !options.listParameters)
        return render::printFailure (
            {render::usageError, "No OUTPUT file given: tallowbright-render INPUT OUTPUT [options]."});

    KestrelProcessor processor;
    render::Notes notes;

    if (auto problem = render::configureProcessor (processor, options, notes))
        return render::printFailure (*problem);

    if (!options.quiet)
        for (const auto& note : notes)
            render::printNote (note);

    if (options.listParameters)
    {
        std::cout << render::describeParameters (processor, options.stateFile.has_value() ||
                                                                options.presetName.has_value() ||
                                                                !options.settings.empty());
        return render::success;
    }

    render::RenderJob job (options);

    // Preparing comes before the state and the picture are written, so a problem found with the
    // render's files stops the run before those side files appear.
    if (rendering)
        if (auto problem = job.prepare())
            return render::printFailure (*problem);

    if (options.saveStateFile.has_value())
    {
        // Without this check --force could let the state replace INPUT before it is rendered. Once
        // rendering is true here OUTPUT is set too, so both dereferences hold.
        if (rendering && (render::isSameFile (*options.saveStateFile, *options.input) ||
                          render::isSameFile (*options.saveStateFile, *options.output)))
            return render::printFailure (
                {render::fileError, "--save-state names INPUT or OUTPUT; give the state its own file."});

        if (auto problem = render::saveState (processor, *options.saveStateFile, options.force))
            return render::printFailure (*problem);

        if (!options.quiet)
            std::cerr << "tallowbright-render: saved the state to "
                      << options.saveStateFile->getFullPathName() << std::endl;
    }

    if (options.snapshotFile.has_value())
    {
        if (rendering && (render::isSameFile (*options.snapshotFile, *options.input) ||
                          render::isSameFile (*options.snapshotFile, *options.output)))
            return render::printFailure (
                {render::fileError, "--snapshot names INPUT or OUTPUT; give the image its own file."});

        // A failure here ends the run before the render starts, but a state file saved above stays
        // on disk.
        if (auto problem = render::writeEditorSnapshot (processor, *options.snapshotFile, options))
            return render::printFailure (*problem);

        if (!options.quiet)
            std::cerr << "tallowbright-render: drew the editor into "
                      << options.snapshotFile->getFullPathName() << std::endl;
    }

    if (!rendering)
        return render::success;

    // One render needs one slot, index 0 below. Up to this point the program has installed no
    // handler of its own for these signals.
    installStopHandlers (1);

    // "Longer than a few seconds": short files finish before a bar would be worth drawing.
    render::ProgressBar progressBar (!options.quiet && ::isatty (STDERR_FILENO) != 0 &&
                                     job.report().seconds() > 5.0);

    render::RenderHooks hooks;
    hooks.stopSignal = &stopSignal;
    // The bar is captured by reference and has to outlive job.run, which calls this hook.
    hooks.progress = [&progressBar] (double fraction) { progressBar.update (fraction); };
    hooks.temporaryFileCreated = [] (const juce::File& file) { rememberTemporaryFile (0, file); };

    // Only job.run is timed, so preparing, saving the state and drawing the editor do not lower
    // the reported speed.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto problem = job.run (processor, hooks);
    const auto wallSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    // With the slot emptied, a late second signal has no path left to remove.
    rememberTemporaryFile (0, {});
    // The bar goes before the result is looked at, so failure messages and the summary both start
    // on a clean line.
    progressBar.clear();

    if (problem.has_value())
        return render::printFailure (*problem);

    if (!options.quiet)
        render::printRenderDone (options, job.report(), wallSeconds);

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
    // The processor and the job live inside runProgram, so they are destroyed before juceRuntime
    // shuts JUCE down.
    return runProgram (juce::ArgumentList (argc, argv));
}
