/*
 * Renders many files with one set of options: it plans the whole batch first and refuses it if
 * files would collide, then renders the planned items on a fixed set of workers and sums up the
 * result. The vector of BatchItem is what the steps share: planBatch fills it, BatchRunner writes
 * outcomes and reports into it, and the summary, the CSV report and the exit code are read from
 * it. Workers hold pointers to its elements, so it must not grow once the run has started. Worker
 * threads write only to their own Worker and then signal; outcomes are set on the main thread.
 */
#include "tools/render/Batch.h"

#include "engine/KestrelProcessor.h"
#include "tools/render/Console.h"
#include "tools/render/Render.h"
#include "tools/render/Settings.h"

#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <thread>
#include <unistd.h>

namespace render
{
namespace
{
// writeReport uses these values as indexes into outcomeNames, so a value added or moved here needs
// the same change there. After BatchRunner::run no item is pending any more: what was never
// started becomes notRendered.
enum class Outcome
{
    pending,
    skipped,
    rendered,
    failed,
    notRendered // the batch was interrupted first
};

struct BatchItem
{
    Options options; // the batch's, with this file as INPUT and its output as OUTPUT
    Outcome outcome = Outcome::pending;
    // Stays success unless BatchRunner::fail sets it; runBatch takes the largest code among the
    // failed items.
    int exitCode = success;
    juce::String message; // why it failed or was skipped
    RenderReport report;
    double wallSeconds = 0.0;

    // Both accessors dereference an optional without a check, so planBatch fills in the two files
    // as soon as it adds an item.
    const juce::File& input() const { return *options.input; }
    const juce::File& output() const { return *options.output; }
};

// "a, b and c"; past a few names, "a, b, c and 4 more".
juce::String listNames (const juce::StringArray& names)
{
    constexpr int shown = 3;
    juce::StringArray listed;

    for (int i = 0; i < std::min (shown, names.size()); ++i)
        listed.add (names[i]);

    // Five names give "a, b, c and 2 more", four give "a, b, c and 1 more".
    const auto rest = names.size() - listed.size();

    if (rest > 0)
        return listed.joinIntoString (", ") + " and " + juce::String (rest) + " more";

    if (listed.size() < 2)
        return listed.joinIntoString ("");

    // The last name is taken out before the others are joined, so "and" stands in place of the
    // final comma: two names give "a and b".
    const auto last = listed.strings.getLast();
    listed.remove (listed.size() - 1);
    return listed.joinIntoString (", ") + " and " + last;
}

// The path with every link and "." or ".." resolved, so that two names of one file compare equal.
juce::String resolvedPath (const juce::File& file)
{
    // weakly_canonical accepts a path whose end does not exist yet, as is usual for outputs. If it
    // fails, the plain full path is compared instead, so a failure here does not stop the batch.
    std::error_code error;
    const auto resolved = std::filesystem::weakly_canonical (file.getFullPathName().toStdString(), error);
    return error ? file.getFullPathName() : juce::String (resolved.string());
}

// batchFiles holds the resolved inputs and outputs of the whole batch, not only of this shard, so
// one shard's report cannot land on a file that another shard reads or writes. Without --report
// there is nothing to check.
Problem checkReportFile (const Options& options, const std::set<juce::String>& batchFiles)
{
    if (!options.reportFile.has_value())
        return std::nullopt;

    const auto& report = *options.reportFile;
    const auto name = report.getFullPathName();

    if (batchFiles.count (resolvedPath (report)) > 0)
        return Failure{fileError, "--report " + name +
                                      " names an INPUT or an output of the batch; give the "
                                      "report a file of its own."};

    return checkFileToWrite (report, "--report " + name, options.force, ", or name another report file");
}

// Sorts the inputs, names their outputs and picks the shard's share; refuses, before anything is written,
// a batch whose files would overwrite each other, an INPUT or, without --force, an existing output.
Problem planBatch (const Options& options, std::vector<BatchItem>& items)
{
    // Dereferenced without a check: a batch is only planned when --out-dir was given.
    const auto& folder = *options.outputDir;
    auto inputs = options.inputs;

    // "--out-dir DIR INPUT OUTPUT" is most likely a render of one file with the folder added by mistake.
    if (inputs.size() == 2 && inputs[0].existsAsFile() && !inputs[1].exists())
        return Failure{usageError, "With --out-dir every file is an INPUT, and " +
                                       inputs[1].getFullPathName() +
                                       " does not exist. To render one file to a name of your own, leave "
                                       "out --out-dir: tallowbright-render INPUT OUTPUT [options]."};

    if (folder.existsAsFile())
        return Failure{fileError, "--out-dir " + folder.getFullPathName() +
                                      " is a file; give a folder (one that does not exist yet is made)."};

    // Sorted by path, so that every machine given the same files cuts the same shares.
    std::sort (inputs.begin(), inputs.end(),
               [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName() < b.getFullPathName(); });

    // Holds resolved paths, so a link and its target count as one file given twice. The set is
    // used again below to keep outputs off the inputs.
    std::set<juce::String> inputPaths;

    for (const auto& input : inputs)
        if (!inputPaths.insert (resolvedPath (input)).second)
            return Failure{usageError,
                           "INPUT " + input.getFullPathName() + " is given twice; give each file once."};

    std::vector<juce::File> outputs;
    // Maps each resolved output to the index of the input that claimed it first, so the refusal
    // can name both inputs. For example x/a.wav and y/a.wav both ask for a.wav in the one folder.
    std::map<juce::String, size_t> firstInputFor;
    std::set<juce::String> batchFiles = inputPaths;

    for (size_t i = 0; i < inputs.size(); ++i)
    {
        // Outputs are worked out for all inputs, before the shard is cut, so shards given the same
        // files refuse the same collisions. outputs[i] belongs to inputs[i]; the loop that builds
        // the items relies on that.
        const auto output = outputs.emplace_back (batchOutputFor (inputs[i], options));
        const auto path = resolvedPath (output);

        if (const auto [earlier, added] = firstInputFor.emplace (path, i); !added)
            return Failure{usageError, inputs[earlier->second].getFullPathName() + " and " +
                                           inputs[i].getFullPathName() + " would both be written to " +
                                           output.getFullPathName() +
                                           "; rename one, or render them into different --out-dir folders."};

        // --force does not lift this refusal: it permits replacing old outputs, not inputs.
        if (inputPaths.count (path) > 0)
            return Failure{fileError, "The output of " + inputs[i].getFileName() +
                                          " would replace the INPUT " + output.getFullPathName() +
                                          "; inputs are never overwritten, so choose another --out-dir."};

        batchFiles.insert (path);
    }

    if (auto problem = checkReportFile (options, batchFiles))
        return problem;

    // Multiplying before dividing makes each share end where the next begins, with no gap or
    // overlap. Ten inputs in four shares are cut at 0, 2, 5, 7 and 10, which gives 2, 3, 2 and 3
    // files. With more shares than inputs some are empty: two inputs in four shares leave shares 1
    // and 3 with nothing.
    const auto shard = options.shard.value_or (Shard{});
    const auto first = inputs.size() * (size_t) (shard.index - 1) / (size_t) shard.count;
    const auto end = inputs.size() * (size_t) shard.index / (size_t) shard.count;

    // Each item carries the options of a render of one file, without the batch's list of files.
    auto single = options;
    single.inputs.clear();
    juce::StringArray existing;

    for (auto i = first; i < end; ++i)
    {
        auto& item = items.emplace_back();
        item.options = single;
        item.options.input = inputs[i];
        item.options.output = outputs[i];

        // Marked as skipped even without --skip-existing; in that case the batch is refused below
        // and the items are not used. Only this shard's outputs are looked at, so files finished
        // by other shards do not get in the way.
        if (outputs[i].exists() && !options.force)
        {
            existing.add (outputs[i].getFileName());
            item.outcome = Outcome::skipped;
            item.message = "its output exists";
        }
    }

    // Tested after the loop so that one message can name the existing outputs together.
    if (!existing.isEmpty() && !options.skipExisting)
        return Failure{fileError, listNames (existing) + (existing.size() == 1 ? " exists" : " exist") +
                                      " in " + folder.getFullPathName() + "; add --force to overwrite " +
                                      (existing.size() == 1 ? "it" : "them") +
                                      ", or --skip-existing to keep what is there and render the rest."};

    return std::nullopt;
}

// One of the files rendered at once: a processor and a job of its own, and the thread that renders.
struct Worker
{
    // Made anew for each file by prepareWorker and dropped by release, both on the main thread.
    // The atomics below make a Worker impossible to move, so the vector of workers gets its size
    // once and is never resized.
    std::unique_ptr<KestrelProcessor> processor;
    std::unique_ptr<RenderJob> job;
    // Null means idle. Only the main thread reads or writes it.
    BatchItem* item = nullptr;
    // Written by the worker's thread before it sets finished, and read by the main thread after
    // the join, so it needs no lock.
    Problem problem;
    double startedMs = 0.0;
    std::atomic<double> fractionDone{0.0};
    std::atomic<bool> finished{false};
    std::jthread thread; // last, so that it is joined before the rest goes
};

// Gives the worker a processor with the batch's settings and a job checked for its item, before a byte
// of the item's output is written.
Problem prepareWorker (Worker& worker, const BatchItem& item)
{
    worker.processor = std::make_unique<KestrelProcessor>();
    Notes shownOnce; // the same notes the batch's settings gave before it started

    // After a refusal the worker may still hold a processor and a job; the caller passes the
    // problem to fail, which releases them.
    if (auto problem = configureProcessor (*worker.processor, item.options, shownOnce))
        return problem;

    worker.job = std::make_unique<RenderJob> (item.options);
    return worker.job->prepare();
}

// The lines a rendered file gets: the summary unless --quiet, and its loudness when asked for.
void printRendered (const Options& options, const BatchItem& item)
{
    if (!options.quiet)
        printRenderDone (item.options, item.report, item.wallSeconds);

    // Asked for by name, so printed even with --quiet; on stdout, for scripts to read.
    if (item.report.inputLoudness.has_value() && item.report.outputLoudness.has_value())
        std::cout << item.input().getFileName() << ": "
                  << describeLoudnessInOneLine (*item.report.inputLoudness, *item.report.outputLoudness)
                  << std::endl;
}

// Runs the batch's files on worker threads, each on a processor of its own that the main thread makes,
// configures and destroys; the workers only render.
class BatchRunner
{
public:
    // Keeps references to all three arguments, so they must outlive the runner. Members are
    // initialised in the order they are declared, so toRender is known when workers is sized: 3
    // files with 8 jobs make 3 workers, and a batch with nothing to render still makes one, which
    // stays idle.
    BatchRunner (const Options& optionsToUse, const BatchHooks& hooksToUse,
                 std::vector<BatchItem>& itemsToRender)
        : options (optionsToUse)
        , hooks (hooksToUse)
        , items (itemsToRender)
        , toRender ((int) std::count_if (items.begin(), items.end(),
                                         [] (const BatchItem& item)
                                         { return item.outcome == Outcome::pending; }))
        , workers ((size_t) juce::jlimit (1, std::max (1, toRender), jobCount (options)))
        , progress (!options.quiet && ::isatty (STDERR_FILENO) != 0)
    {
    }

    int workerCount() const { return (int) workers.size(); }

    void run()
    {
        for (;;)
        {
            startIdleWorkers();

            // Nobody busy right after handing out work means that the items are used up or the
            // batch is stopping, so the loop can end.
            if (!anyWorkerBusy())
                break;

            // Wakes as soon as a worker signals, and after 100 ms at the latest so that the
            // progress keeps moving. Two signals may merge into one, which is why all workers are
            // looked at afterwards.
            wakeUp.wait (100);
            collectFinishedWorkers();
            showProgress();
        }

        // Items are only left pending when the stop signal kept them from being handed out.
        for (auto& item : items)
            if (item.outcome == Outcome::pending)
                item.outcome = Outcome::notRendered;

        progress.clear();
    }

private:
    bool stopped() const { return hooks.stopSignal != nullptr && hooks.stopSignal->load() != 0; }

    // Gives every idle worker the next item that is still to render, unless the batch is stopping.
    void startIdleWorkers()
    {
        // A loop and not a single try, because start leaves the worker idle when the item is
        // skipped or cannot be prepared; the same worker then takes the next one. nextItem moves
        // on in each case, so no item is tried twice.
        for (size_t w = 0; w < workers.size(); ++w)
            while (workers[w].item == nullptr && nextItem < items.size() && !stopped())
                start (w, items[nextItem++]);
    }

    bool anyWorkerBusy() const
    {
        return std::any_of (workers.begin(), workers.end(),
                            [] (const Worker& w) { return w.item != nullptr; });
    }

    void collectFinishedWorkers()
    {
        for (size_t w = 0; w < workers.size(); ++w)
            if (workers[w].item != nullptr && workers[w].finished.load())
                collect (w);
    }

    void start (size_t w, BatchItem& item)
    {
        if (item.outcome != Outcome::pending)
            return;

        auto& worker = workers[w];

        // worker.item is still null here, so the worker stays idle and startIdleWorkers offers it
        // the next item.
        if (auto problem = prepareWorker (worker, item))
            return fail (worker, item, *problem);

        worker.item = &item;
        // These still hold the values of the worker's previous file. They must be reset before the
        // thread starts: a finished flag left true would have the new file collected while it is
        // still rendering.
        worker.problem.reset();
        worker.fractionDone.store (0.0);
        worker.finished.store (false);
        worker.startedMs = juce::Time::getMillisecondCounterHiRes();
        worker.thread = std::jthread ([this, w] { render (w); });
    }

    // On the worker's thread.
    void render (size_t w)
    {
        auto& worker = workers[w];
        RenderHooks renderHooks;
        // The job watches the same signal as the runner, so a stop reaches files already being
        // rendered as well as those waiting.
        renderHooks.stopSignal = hooks.stopSignal;
        renderHooks.progress = [&worker] (double fraction) { worker.fractionDone.store (fraction); };
        renderHooks.temporaryFileCreated = [this, w] (const juce::File& file)
        {
            if (hooks.temporaryFile)
                hooks.temporaryFile ((int) w, file);
        };

        // The result must be stored before finished is set, and the signal comes last, so that the
        // main thread finds the flag set when it wakes.
        worker.problem = worker.job->run (*worker.processor, renderHooks);
        worker.finished.store (true);
        wakeUp.signal();
    }

    void collect (size_t w)
    {
        auto& worker = workers[w];
        // From here on the thread has ended, and its problem and job can be read without a race.
        worker.thread.join();

        // Called on the main thread, with the same worker number that the render reported its
        // temporary file under.
        if (hooks.temporaryFile)
            hooks.temporaryFile ((int) w, {});

        auto& item = *worker.item;
        item.wallSeconds = (juce::Time::getMillisecondCounterHiRes() - worker.startedMs) / 1000.0;
        // Taken before release destroys the job that holds it.
        item.report = worker.job->report();

        // A problem that comes with a stop is counted as an interruption, not as a failure of the
        // file. A file that completed despite the stop has no problem and still counts as
        // rendered.
        if (worker.problem.has_value() && stopped())
        {
            item.outcome = Outcome::notRendered;
            release (worker);
        }
        else if (worker.problem.has_value())
            fail (worker, item, *worker.problem);
        else
        {
            item.outcome = Outcome::rendered;
            ++finishedCount;
            release (worker);
            // The bar is wiped first so that the file's lines do not end up on the same row.
            progress.clear();
            printRendered (options, item);
        }
    }

    // Gets the item separately because worker.item is not set when preparing fails. The failure
    // may be worker.problem itself and is read again after release, so release must leave that
    // field alone.
    void fail (Worker& worker, BatchItem& item, const Failure& failure)
    {
        item.outcome = Outcome::failed;
        item.exitCode = failure.exitCode;
        item.message = failure.message;
        ++finishedCount;
        release (worker);
        progress.clear();
        printFailure ({failure.exitCode, item.input().getFileName() + " failed: " + failure.message});
    }

    // Makes the worker idle again and frees the memory of its processor before another file is
    // started. The job goes before the processor it ran on.
    static void release (Worker& worker)
    {
        worker.job.reset();
        worker.processor.reset();
        worker.item = nullptr;
    }

    void showProgress()
    {
        // Finished files count as 1 and running ones by their fraction: 2 finished and two at 0.5
        // and 0.25 make 2.75, about 34 % of 8 files. The max keeps a batch with nothing to render
        // from dividing by zero.
        double done = finishedCount;

        for (const auto& worker : workers)
            if (worker.item != nullptr)
                done += worker.fractionDone.load();

        progress.update (done / std::max (1, toRender),
                         juce::String (finishedCount) + " of " + juce::String (toRender) + " files");
    }

    const Options& options;
    const BatchHooks& hooks;
    std::vector<BatchItem>& items;
    const int toRender;
    size_t nextItem = 0; // the first item no worker has been given yet
    // Counts rendered and failed files, but not skipped or interrupted ones, to match toRender.
    int finishedCount = 0;
    juce::WaitableEvent wakeUp;
    // Declared after wakeUp and so destroyed before it: the threads are joined while the event
    // they signal still exists.
    std::vector<Worker> workers;
    ProgressBar progress;
};

// Quotes a cell only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: a "b" becomes "a ""b""".
juce::String csvField (const juce::String& text)
{
    if (!text.containsAnyOf (",\"\r\n"))
        return text;

    return "\"" + text.replace ("\"", "\"\"") + "\"";
}

// Loudness, range and true peak as numbers, or empty cells where there is no figure to give.
juce::StringArray loudnessCells (const std::optional<Loudness>& loudness)
{
    // A peak of zero is digital silence, which has no logarithm, so the three cells stay empty.
    if (!loudness.has_value() || loudness->truePeak <= 0.0)
        return {"", "", ""};

    // The integrated figure may be missing by itself, and the range is given only from 3 seconds
    // on. The peak is a linear value turned into decibels: 0.5 gives -6.02.
    return {loudness->integratedLufs.has_value() ? juce::String (*loudness->integratedLufs, 2) : "",
            loudness->seconds >= 3.0 ? juce::String (loudness->rangeLu, 2) : "",
            juce::String (20.0 * std::log10 (loudness->truePeak), 2)};
}

Problem writeReport (const juce::File& file, const std::vector<BatchItem>& items)
{
    static const char* const outcomeNames[] = {"pending", "skipped", "rendered", "failed", "not rendered"};

    juce::String text = "input,output,status,input_lufs,input_lra_lu,input_true_peak_dbtp,"
                        "output_lufs,output_lra_lu,output_true_peak_dbtp,message\n";

    for (const auto& item : items)
    {
        juce::StringArray row{item.input().getFullPathName(), item.output().getFullPathName(),
                              outcomeNames[(int) item.outcome]};
        row.addArray (loudnessCells (item.report.inputLoudness));
        row.addArray (loudnessCells (item.report.outputLoudness));
        row.add (item.message);

        // Quoted cell by cell before joining, so the commas between cells stay bare.
        for (auto& cell : row)
            cell = csvField (cell);

        text << row.joinIntoString (",") << "\n";
    }

    // Written beside the report and then moved over it, so a failed write leaves an earlier report
    // as it was.
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);

    if (!temporary.getFile().replaceWithText (text, false, false, "\n") ||
        !temporary.overwriteTargetFileWithTemporary())
        return Failure{fileError, "Cannot write --report " + file.getFullPathName() +
                                      "; check the folder's permissions and free space."};

    return std::nullopt;
}

juce::String describeBatch (const Options& options, const std::vector<BatchItem>& items, int workerCount,
                            double wallSeconds)
{
    // Counts this shard's items only; the text gives the size of the whole batch separately, as in
    // "batch: 5 inputs (shard 1/2 of 10)".
    auto count = [&items] (Outcome outcome)
    {
        return (int) std::count_if (items.begin(), items.end(),
                                    [outcome] (const auto& i) { return i.outcome == outcome; });
    };

    double audioSeconds = 0.0;

    for (const auto& item : items)
        if (item.outcome == Outcome::rendered)
            audioSeconds += item.report.seconds();

    auto text = "batch: " + juce::String ((int) items.size()) + " input" + (items.size() == 1 ? "" : "s");

    if (options.shard.has_value())
        text << " (shard " << options.shard->index << "/" << options.shard->count << " of "
             << (int) options.inputs.size() << ")";

    text << ": " << count (Outcome::rendered) << " rendered";

    if (const auto skipped = count (Outcome::skipped); skipped > 0)
        text << ", " << skipped << " skipped (output exists)";

    text << ", " << count (Outcome::failed) << " failed";

    // These files are already among the rendered ones, so this is a remark and not a further group
    // to add up.
    if (const auto shortInputs = std::count_if (
            items.begin(), items.end(),
            [] (const auto& i) { return i.outcome == Outcome::rendered && i.report.shorterThanHeader(); });
        shortInputs > 0)
        text << ", " << (int) shortInputs << " shorter than their headers claim";

    if (const auto notRendered = count (Outcome::notRendered); notRendered > 0)
        text << ", " << notRendered << " not rendered";

    text << "; " << formatDuration (audioSeconds) << " of audio in " << juce::String (wallSeconds, 2) << " s";

    // Left out when nothing was rendered. 600 seconds of audio in 60 seconds gives "10.0x real
    // time".
    if (wallSeconds > 0.0 && audioSeconds > 0.0)
        text << " (" << juce::String (audioSeconds / wallSeconds, 1) << "x real time)";

    return text << ", " << workerCount << (workerCount == 1 ? " job" : " jobs") << " at once";
}
} // namespace

// Only the last extension is replaced, so take.1.wav keeps the base name take.1. Since the folder
// is dropped and --format may replace the extension, a.wav and a.aiff can meet in one output;
// planBatch refuses that.
juce::File batchOutputFor (const juce::File& input, const Options& options)
{
    const auto inputExtension = input.getFileExtension();
    const auto extension = options.format.isNotEmpty() ? extensionForFormat (options.format)
                           : formatNameForExtension (inputExtension).has_value() ? inputExtension
                                                                                 : extensionForFormat ("wav");
    return options.outputDir->getChildFile (input.getFileNameWithoutExtension() + extension);
}

int runBatch (const Options& options, const BatchHooks& hooks)
{
    // The settings are checked once, before any folder is made, and their notes shown once.
    Notes notes;

    if (KestrelProcessor processor; auto problem = configureProcessor (processor, options, notes))
        return printFailure (*problem);

    std::vector<BatchItem> items;

    if (auto problem = planBatch (options, items))
        return printFailure (*problem);

    const auto& folder = *options.outputDir;

    // Made only after the plan has passed, so a refused batch leaves no new folder behind.
    if (!folder.isDirectory())
    {
        // Shards starting together may race to make it; one that lost finds it made.
        if (const auto made = folder.createDirectory(); made.failed() && !folder.isDirectory())
            return printFailure ({fileError, "Cannot make the --out-dir folder " + folder.getFullPathName() +
                                                 ": " + made.getErrorMessage()});

        notes.add ("made the folder " + folder.getFullPathName());
    }

    // Held back until the refusals above are past, so a refused batch prints its failure without
    // notes around it.
    if (!options.quiet)
        for (const auto& note : notes)
            printNote (note);

    const auto started = juce::Time::getMillisecondCounterHiRes();
    BatchRunner runner (options, hooks, items);
    runner.run();
    const auto wallSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

    if (!options.quiet)
        std::cerr << describeBatch (options, items, runner.workerCount(), wallSeconds) << std::endl;

    // Files that failed with 2 and 3 make the batch return 3. Skipped and unrendered files do not
    // raise the code.
    int exitCode = success;
    juce::StringArray failed;

    for (const auto& item : items)
        if (item.outcome == Outcome::failed)
        {
            failed.add (item.input().getFileName());
            exitCode = std::max (exitCode, item.exitCode);
        }

    if (!failed.isEmpty())
        printFailure ({exitCode, juce::String (failed.size()) + " of " + juce::String ((int) items.size()) +
                                     " inputs failed: " + failed.joinIntoString (", ")});

    // Written even after failures or an interruption, so the status column shows which files still
    // need work.
    if (options.reportFile.has_value())
        if (auto problem = writeReport (*options.reportFile, items))
            exitCode = std::max (exitCode, printFailure (*problem));

    // Read last and placed above the other codes: an interrupt (signal 2) returns 130 and a
    // termination (15) returns 143, even when some files failed.
    if (const auto signalNumber = hooks.stopSignal != nullptr ? hooks.stopSignal->load() : 0;
        signalNumber != 0)
    {
        printFailure ({128 + signalNumber, "Interrupted; the files not rendered have no output, not even a "
                                           "partial one. --skip-existing renders the rest."});
        return 128 + signalNumber;
    }

    return exitCode;
}
} // namespace render
