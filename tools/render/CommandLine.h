#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace render
{
// What the program returns; an interrupted render returns 128 + the signal number, as shells do.
enum ExitCode : int
{
    success = 0,
    usageError = 1,
    fileError = 2,
    renderFailure = 3
};

// Why the program has to stop: the exit code and a message that says what was wrong and what to do.
struct Failure
{
    int exitCode = usageError;
    juce::String message;
};

using Problem = std::optional<Failure>;

// The index-th (counted from 1) of count equal shares of a batch's sorted inputs.
struct Shard
{
    int index = 1;
    int count = 1;
};

struct Options
{
    std::optional<juce::File> input, output;
    std::optional<juce::File>
        outputDir;                  // a batch: every file argument is an INPUT, rendered into this folder
    std::vector<juce::File> inputs; // the batch's INPUTs, in the order given
    std::optional<int> jobs;        // files rendered at once; default: one per core
    std::optional<Shard> shard;     // render only this share of the batch
    bool skipExisting = false;      // keep outputs that exist and render the rest
    std::optional<juce::File> reportFile; // the batch's --loudness figures as CSV
    std::vector<juce::String> settings;   // "ID=VALUE", applied in the order given
    std::optional<juce::File> stateFile, saveStateFile;
    std::optional<juce::String> presetName;  // a factory or user preset to start from, before --set
    std::optional<juce::File> snapshotFile;  // PNG of the editor for the resulting state
    std::optional<int> snapshotScalePercent; // the editor's size in the picture; default: the state's
    std::optional<juce::File> snapshotAudio; // played through the effect first, to feed the displays
    int blockSize = 512;
    bool realtime = false;
    bool compensateLatency = true;
    juce::String format; // empty: from OUTPUT's extension
    int bits = 0;        // 0: the format's own default
    bool force = false;
    bool listParameters = false;
    bool listPresets = false;
    bool loudness = false; // report input and output loudness on stdout
    bool quiet = false;
    bool help = false;
    bool version = false;
};

Problem parseCommandLine (const juce::ArgumentList& arguments, Options& options);

// Whether file can take what the program writes; what names it in the message ("OUTPUT path",
// "--report path"). Refused: a folder, a file in a folder that does not exist, and, unless overwrite is
// set, a file that exists; existsAdvice ends that last message.
Problem checkFileToWrite (const juce::File& file, const juce::String& what, bool overwrite,
                          const juce::String& existsAdvice = {});

// The candidates closest to a mistyped word, best first (at most five), for "did you mean" messages.
juce::StringArray closeMatches (const juce::String& word, const juce::StringArray& candidates);

// Only the nearest of those: every candidate as close as the best one, for a value mistyped among few names;
// none when more than three are that close.
juce::StringArray closestMatches (const juce::String& word, const juce::StringArray& candidates);

// "a", "a or b", "a, b or c".
juce::String listOfAlternatives (const juce::StringArray& words);

// How many files a batch renders at once: --jobs, or one per core.
int jobCount (const Options& options);

juce::String usageText();
juce::String helpText();
} // namespace render
