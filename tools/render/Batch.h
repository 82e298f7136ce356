#pragma once

#include "tools/render/CommandLine.h"

#include <atomic>
#include <functional>

namespace render
{
struct BatchHooks
{
    const std::atomic<int>* stopSignal = nullptr; // non-zero: finish no further file, leave no partial one
    // Called from the worker's thread when its temporary file exists, and with an empty file once it is gone.
    std::function<void (int worker, const juce::File& temporary)> temporaryFile;
};

// The output a batch writes for one INPUT: its base name in --out-dir, with the extension of --format,
// else the input's own extension when it names a format that can be written, else ".wav".
juce::File batchOutputFor (const juce::File& input, const Options& options);

// Renders the options' INPUTs (their --shard of them) into --out-dir, jobCount (options) at a time, each on
// a processor of its own; prints a line per file and a summary, and returns the exit code.
int runBatch (const Options& options, const BatchHooks& hooks);
} // namespace render
