/*
 * Turns the argument list into Options and explains what is wrong when it cannot. parseCommandLine
 * goes in three steps: readArguments looks each option up in two tables and sets the file names
 * aside, checkSnapshotOptions checks what belongs with a picture, and checkBatchOptions decides
 * whether the file names are one INPUT and OUTPUT or a batch's INPUTs. The first Failure ends the
 * parsing and an empty Problem means success, so Options may be half filled after a refusal. The
 * edit distance behind the "Did you mean" hints is here too, as are the help texts, which repeat
 * option names and limits by hand and must be changed together with the tables.
 */
#include "tools/render/CommandLine.h"
#include "tools/render/Render.h"

namespace render
{
namespace
{
// Limits --jobs as well as the default taken from the number of cores. helpText spells the number
// out, so change both together.
constexpr int maximumJobs = 256;

// For mistakes in the arguments themselves: it sets the usage exit code and adds the pointer to
// --help. Trouble with files is reported as fileError without that pointer.
Failure usage (const juce::String& message)
{
    return {usageError, message + "\nRun 'tallowbright-render --help' for the options."};
}

// Accepts digits only, apart from spaces around them, so "-1", "1.5" and an empty text give no
// value; "007" gives 7. Nine digits at most, since 999999999 fits an int while ten digits may not.
// Ranges are left to the callers.
std::optional<int> parseWholeNumber (const juce::String& text)
{
    const auto trimmed = text.trim();

    if (trimmed.isEmpty() || !trimmed.containsOnly ("0123456789") || trimmed.length() > 9)
        return std::nullopt;

    return trimmed.getIntValue();
}

// Writes to shard only after all checks have passed: "2/4" gives index 2 and count 4. planBatch
// divides by the count and subtracts 1 from the index, so it depends on both being at least 1 and
// on the index not exceeding the count.
std::optional<Failure> parseShard (const juce::String& text, Shard& shard)
{
    const auto example = " (for example --shard 2/4 renders the second of four shares).";

    if (!text.containsChar ('/'))
        return usage ("--shard " + text + ": give K/N, the K-th of N shares of the sorted inputs" + example);

    // Both parts are cut at the first slash, so "1/2/3" leaves "2/3" as the count, which is not a
    // whole number and is refused.
    const auto index = parseWholeNumber (text.upToFirstOccurrenceOf ("/", false, false));
    const auto count = parseWholeNumber (text.fromFirstOccurrenceOf ("/", false, false));

    if (!index.has_value() || !count.has_value())
        return usage ("--shard " + text + ": K and N are whole numbers" + example);

    // Checked before the index, because the next message names the count as the upper limit and
    // "from 1 to 0" would make no sense.
    if (*count < 1)
        return usage ("--shard " + text + ": N, the number of shares, is at least 1.");

    if (*index < 1 || *index > *count)
        return usage ("--shard " + text + ": K counts the shares from 1, so it is from 1 to " +
                      juce::String (*count) + ".");

    shard = {*index, *count};
    return std::nullopt;
}

// Takes a relative path from the current folder. It does not look whether the file exists; that is
// left to the code that uses it.
juce::File fileArgument (const juce::String& value)
{
    return juce::ArgumentList::Argument{value}.resolveAsFile();
}

// An option that takes a value: its name and what it does with the value, or why it refuses it.
struct ValueOption
{
    // Compared as a whole, with its dashes and in the same case.
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything: they work on
    // the value and the options they are handed.
    Problem (*apply) (const juce::String& value, Options& options);
};

// The member is a template argument, so each option gets a function of its own that fits the
// table's plain pointer. An option given twice keeps the last file.
template <auto member>
Problem storeFile (const juce::String& value, Options& options)
{
    options.*member = fileArgument (value);
    return std::nullopt;
}

// The same for text, which is stored as given and not checked here.
template <auto member>
Problem storeText (const juce::String& value, Options& options)
{
    options.*member = value;
    return std::nullopt;
}

// Reading, suggestions and range checks all work from this table, so an entry added here is
// recognised and suggested at once; only the help text has to be extended separately.
// readArguments refuses an empty value before it gets here. Apart from --set, repeating an option
// replaces its earlier value.
const ValueOption valueOptions[] = {
    {"--set",
     [] (const juce::String& value, Options& options) -> Problem
     {
         // Collected and not replaced, because --set may be repeated and its order counts. The
         // text is kept whole; this step does not look at the ID or the value in it.
         options.settings.push_back (value);
         return std::nullopt;
     }},
    {"--state", storeFile<&Options::stateFile>},
    {"--save-state", storeFile<&Options::saveStateFile>},
    {"--preset", storeText<&Options::presetName>},
    {"--snapshot", storeFile<&Options::snapshotFile>},
    {"--snapshot-scale",
     [] (const juce::String& value, Options& options) -> Problem
     {
         // A percent sign at the end is dropped, so "150" and "150%" mean the same.
         const auto percent = parseWholeNumber (value.trimCharactersAtEnd ("%"));

         if (!percent.has_value() || *percent < 75 || *percent > 200)
             return usage ("--snapshot-scale " + value +
                           ": the editor's size is a whole percentage from 75 to 200.");

         options.snapshotScalePercent = *percent;
         return std::nullopt;
     }},
    {"--snapshot-audio", storeFile<&Options::snapshotAudio>},
    {"--block",
     [] (const juce::String& value, Options& options) -> Problem
     {
         const auto blockSize = parseWholeNumber (value);

         if (!blockSize.has_value() || *blockSize < 1 || *blockSize > 65536)
             return usage ("--block " + value +
                           ": the block size is a whole number of samples from 1 to 65536.");

         options.blockSize = *blockSize;
         return std::nullopt;
     }},
    {"--format",
     [] (const juce::String& value, Options& options) -> Problem
     {
         // Lower-cased before the comparison, which respects case, so "FLAC" is accepted and later
         // code only meets "flac".
         const auto format = value.toLowerCase();

         if (!juce::StringArray{"wav", "aiff", "flac", "ogg"}.contains (format))
             return usage ("--format " + value + ": the output formats are wav, aiff, flac and ogg.");

         options.format = format;
         return std::nullopt;
     }},
    {"--bits",
     [] (const juce::String& value, Options& options) -> Problem
     {
         // Judged without regard to the output format, which may come from an argument that has
         // not been read yet.
         const auto bits = parseWholeNumber (value);

         if (!bits.has_value() || !juce::Array<int>{8, 16, 24, 32}.contains (*bits))
             return usage ("--bits " + value + ": the sample sizes are 8, 16, 24 and 32 (32 is float).");

         options.bits = *bits;
         return std::nullopt;
     }},
    {"--out-dir", storeFile<&Options::outputDir>},
    {"--jobs",
     [] (const juce::String& value, Options& options) -> Problem
     {
         const auto jobs = parseWholeNumber (value);

         if (!jobs.has_value() || *jobs < 1 || *jobs > maximumJobs)
             return usage ("--jobs " + value + ": the number of files rendered at once is from 1 to " +
                           juce::String (maximumJobs) + " (default: one per core).");

         options.jobs = *jobs;
         return std::nullopt;
     }},
    {"--shard",
     [] (const juce::String& value, Options& options) -> Problem
     { return parseShard (value, options.shard.emplace()); }},
    {"--report", storeFile<&Options::reportFile>},
};

// An option that takes no value: its names (as juce::ArgumentList::Argument compares them) and the
// switch of the options it sets. The first that matches wins.
struct FlagOption
{
    // The long name, used for suggestions only; matching goes by alsoMatches.
    const char* name;
    const char* alsoMatches; // "--force|-f": the name and its short form
    // Points to the bool in Options that the flag sets, so readArguments can handle all flags with
    // one assignment.
    bool Options::*member;
    // False for an option that turns something off: --no-latency-compensation stores false in
    // compensateLatency.
    bool setTo = true;
};

const FlagOption flagOptions[] = {
    {"--realtime", "--realtime", &Options::realtime},
    {"--no-latency-compensation", "--no-latency-compensation", &Options::compensateLatency, false},
    {"--force", "--force|-f", &Options::force},
    {"--skip-existing", "--skip-existing", &Options::skipExisting},
    {"--list-params", "--list-params", &Options::listParameters},
    {"--list-presets", "--list-presets", &Options::listPresets},
    {"--loudness", "--loudness", &Options::loudness},
    {"--quiet", "--quiet|-q", &Options::quiet},
    {"--help", "--help|-h", &Options::help},
    {"--version", "--version", &Options::version},
};

// Gathers the long names of both tables for the "Did you mean" hint. Short forms are left out, as
// one letter would be close to far too many words.
juce::StringArray knownOptions()
{
    juce::StringArray names;

    for (const auto& option : valueOptions)
        names.add (option.name);

    for (const auto& option : flagOptions)
        names.add (option.name);

    return names;
}

// Returns null when the name takes no value or is unknown; the caller then goes on to the flags.
// The pointer leads into the constant table, so it stays valid.
const ValueOption* findValueOption (const juce::String& name)
{
    for (const auto& option : valueOptions)
        if (name == option.name)
            return &option;

    return nullptr;
}

// The comparison splits the text at "|", so "--force|-f" matches either form. Returns null when no
// flag fits.
const FlagOption* findFlagOption (const juce::ArgumentList::Argument& argument)
{
    for (const auto& option : flagOptions)
        if (argument == option.alsoMatches)
            return &option;

    return nullptr;
}

// Reads every argument: options into options, the rest (INPUT and OUTPUT, or a batch's INPUTs) into files,
// which only mean something once every option is known.
Problem readArguments (const juce::ArgumentList& arguments, Options& options, juce::StringArray& files)
{
    bool onlyFilesFollow = false;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto argument = arguments[i];

        // A lone "-" counts as a file name and not as an option. After "--" everything does, which
        // lets a file such as -take.wav be given.
        if (onlyFilesFollow || !argument.isOption() || argument.text == "-")
        {
            files.add (argument.text);
            continue;
        }

        if (argument.text == "--")
        {
            onlyFilesFollow = true;
            continue;
        }

        // Cuts "--jobs=4" down to "--jobs" for the lookup and the messages. An argument that is
        // not a long option is looked up whole.
        const auto name =
            argument.isLongOption() ? argument.text.upToFirstOccurrenceOf ("=", false, false) : argument.text;

        if (const auto* option = findValueOption (name))
        {
            // "--name value" and "--name=value" both work.
            std::optional<juce::String> value;

            // The value starts after the first "=", so "--set=DRIVE=3" passes on "DRIVE=3".
            // Without "=" the next argument is used up, even if it begins with a dash: "--jobs
            // --force" makes "--force" the value, which is then refused as a number.
            if (argument.text.contains ("="))
                value = argument.getLongOptionValue();
            else if (i + 1 < arguments.size())
                value = arguments[++i].text;

            // Catches an option that comes last with nothing after it as well as an empty value
            // such as "--state=".
            if (!value.has_value() || value->isEmpty())
                return usage (name + " needs a value.");

            if (auto problem = option->apply (*value, options))
                return problem;

            continue;
        }

        // The options with a value are dealt with above, so "--quiet=0" is told that it takes none
        // instead of being called unknown.
        if (argument.text.contains ("=") && argument.isLongOption())
            return usage (name + " takes no value.");

        if (const auto* flag = findFlagOption (argument))
        {
            options.*(flag->member) = flag->setTo;
            continue;
        }

        // Reached only when neither table knows the argument. The part after "=" is already gone
        // from name, so it cannot spoil the comparison.
        const auto matches = closeMatches (name, knownOptions());
        return usage (
            "Unknown option '" + name + "'." +
            (matches.isEmpty() ? juce::String() : " Did you mean " + matches.joinIntoString (", ") + "?"));
    }

    return std::nullopt;
}

Problem checkSnapshotOptions (const Options& options)
{
    // Only one option is named when both are given, the scale first. The check has to wait until
    // all arguments are read, because --snapshot may come after the options that depend on it.
    if (!options.snapshotFile.has_value() &&
        (options.snapshotScalePercent.has_value() || options.snapshotAudio.has_value()))
        return usage (juce::String (options.snapshotScalePercent.has_value() ? "--snapshot-scale"
                                                                             : "--snapshot-audio") +
                      " only changes the picture that --snapshot FILE.png draws; add --snapshot.");

    return std::nullopt;
}

// The checks that need every option: what goes with a batch and what only with one.
std::optional<Failure> checkBatchOptions (const juce::StringArray& files, Options& options)
{
    // Without --out-dir this is a render of one file, and the function returns from inside this
    // block; what follows it applies to batches alone.
    if (!options.outputDir.has_value())
    {
        // Options that would have no effect on a single file are refused and not ignored. The
        // first one in this order is named, whatever order they were given in.
        const std::pair<bool, const char*> batchOnly[] = {{options.jobs.has_value(), "--jobs"},
                                                          {options.shard.has_value(), "--shard"},
                                                          {options.skipExisting, "--skip-existing"},
                                                          {options.reportFile.has_value(), "--report"}};

        for (const auto& [given, name] : batchOnly)
            if (given)
                return usage (juce::String (name) +
                              " applies to a batch: tallowbright-render [options] --out-dir DIR INPUT...");

        if (files.size() > 2)
            return usage ("Unexpected argument '" + files[2] +
                          "': give one INPUT and one OUTPUT file, or --out-dir DIR and the INPUT files.");

        // Having no files, or just one, is accepted here, since forms such as --list-params and
        // --save-state work without them. Whoever renders has to check that both are there.
        if (files.size() > 0)
            options.input = fileArgument (files[0]);

        if (files.size() > 1)
            options.output = fileArgument (files[1]);

        return std::nullopt;
    }

    // Files that are drawn or saved once would be written again by every shard of the batch.
    if (options.snapshotFile.has_value())
        return usage ("--snapshot draws one picture and does not go with --out-dir; draw it in a run of its "
                      "own: tallowbright-render [settings] --snapshot FILE.png");

    if (options.saveStateFile.has_value())
        return usage ("--save-state does not go with --out-dir; save the settings in a run of their own "
                      "(tallowbright-render [settings] --save-state FILE) and give the batch --state FILE.");

    if (options.listParameters)
        return usage ("--list-params renders nothing; leave out --out-dir and the INPUT files.");

    // planBatch marks an output as skipped only without --force, so with both options given
    // --skip-existing would have no effect and the files meant to be kept would be replaced.
    if (options.force && options.skipExisting)
        return usage ("--force overwrites existing outputs and --skip-existing keeps them; choose one.");

    if (options.reportFile.has_value() && !options.loudness)
        return usage ("--report writes the --loudness figures of a batch; add --loudness.");

    // With this check a batch that gets past the parser has a folder and at least one INPUT. A
    // shard of it may still turn out empty.
    if (files.isEmpty())
        return usage ("--out-dir renders the INPUT files given with it; give at least one INPUT.");

    // Kept in the order given; planBatch sorts its own copy before it cuts the shares.
    for (const auto& file : files)
        options.inputs.push_back (fileArgument (file));

    return std::nullopt;
}
} // namespace

// An explicit --jobs was already checked by the parser. The default is the number of cores held
// between 1 and maximumJobs, so 8 cores give 8. BatchRunner lowers the number further when there
// are fewer files to render.
int jobCount (const Options& options)
{
    return options.jobs.value_or (juce::jlimit (1, maximumJobs, juce::SystemStats::getNumCpus()));
}

namespace
{
// Edit distance, ignoring case, so "drive", "DRVE" and "DRIVES" all find "DRIVE".
int editDistance (const juce::String& a, const juce::String& b)
{
    // Two rows stand in for the full table: previous[j] is the distance from the letters of a
    // handled so far to the first j letters of b, and current is the row for one letter more.
    std::vector<int> previous ((size_t) b.length() + 1), current (previous.size());

    // With no letter of a used yet, reaching j letters of b takes j insertions.
    for (size_t j = 0; j < previous.size(); ++j)
        previous[j] = (int) j;

    for (int i = 1; i <= a.length(); ++i)
    {
        // Reaching an empty b from i letters takes i deletions.
        current[0] = i;

        for (int j = 1; j <= b.length(); ++j)
        {
            const int substitution = juce::CharacterFunctions::toUpperCase (a[i - 1]) ==
                                             juce::CharacterFunctions::toUpperCase (b[j - 1])
                                         ? 0
                                         : 1;
            // The cheapest of dropping a letter of a, adding a letter of b, or replacing one by
            // the other, which costs nothing when they match. "DRVE" comes to 1 from "DRIVE", and
            // two swapped neighbours count as 2.
            current[(size_t) j] = std::min ({previous[(size_t) j] + 1, current[(size_t) j - 1] + 1,
                                             previous[(size_t) j - 1] + substitution});
        }

        // The finished row becomes previous, and the old one is overwritten in the next round.
        // That is why the result is read from previous, which also holds for an empty a: the
        // distance is then the length of b.
        std::swap (previous, current);
    }

    return previous.back();
}

// The candidates near enough to the word, each with its distance, nearest first.
std::vector<std::pair<int, juce::String>> rankedMatches (const juce::String& word,
                                                         const juce::StringArray& candidates)
{
    // Words of up to 8 letters may differ by 2, longer ones by a third of their length: 12 letters
    // allow 4. The minimum of 2 still finds "--quiet" for "--quite".
    const int tolerance = std::max (2, word.length() / 3);
    std::vector<std::pair<int, juce::String>> ranked;

    for (const auto& candidate : candidates)
    {
        const int d = editDistance (word, candidate);
        // Tested in both directions, so a piece of a name and a name with something added are both
        // found. One or two letters are not enough, as they occur in too many names.
        const bool contains = word.length() >= 3 &&
                              (candidate.containsIgnoreCase (word) || word.containsIgnoreCase (candidate));

        // A contained word is let in however far apart the lengths are, and its distance is capped
        // so that it ranks no worse than the tolerance. "lat" is 22 edits away from
        // "--no-latency-compensation" but is ranked as 2.
        if (d <= tolerance || contains)
            ranked.emplace_back (contains ? std::min (d, tolerance) : d, candidate);
    }

    // A stable sort, so candidates at the same distance keep the order of the list they came from.
    std::stable_sort (ranked.begin(), ranked.end(),
                      [] (const auto& a, const auto& b) { return a.first < b.first; });
    return ranked;
}
} // namespace

juce::StringArray closeMatches (const juce::String& word, const juce::StringArray& candidates)
{
    // For hints in messages: the five nearest at most, even when their distances differ. No match
    // gives an empty list, and the caller then leaves the hint out.
    juce::StringArray matches;

    for (const auto& [d, candidate] : rankedMatches (word, candidates))
        if (matches.size() < 5)
            matches.add (candidate);

    return matches;
}

juce::StringArray closestMatches (const juce::String& word, const juce::StringArray& candidates)
{
    // Stricter than closeMatches: only the candidates that tie for the smallest distance are kept.
    // With distances 1, 1 and 2 the third is dropped.
    const auto ranked = rankedMatches (word, candidates);
    juce::StringArray matches;

    // front is read only inside the loop, so an empty ranking is not touched and gives an empty
    // result.
    for (const auto& [d, candidate] : ranked)
        if (d == ranked.front().first)
            matches.add (candidate);

    // A word as close to many names points to none of them ("Opto" is in every stage order).
    return matches.size() <= 3 ? matches : juce::StringArray();
}

// Joins words for a message: "a", "a or b", "a, b or c". No words give an empty text.
juce::String listOfAlternatives (const juce::StringArray& words)
{
    if (words.size() < 2)
        return words.joinIntoString ("");

    // Builds a list of all words but the last, which then follows the "or".
    return juce::StringArray (words.strings.getRawDataPointer(), words.size() - 1).joinIntoString (", ") +
           " or " + words.strings.getLast();
}

// The order of the steps matters: the two checks compare options with each other, so they can only
// run once all arguments are read. On a refusal options keeps what was read so far and should not
// be used.
Problem parseCommandLine (const juce::ArgumentList& arguments, Options& options)
{
    juce::StringArray files;

    if (auto problem = readArguments (arguments, options, files))
        return problem;

    if (auto problem = checkSnapshotOptions (options))
        return problem;

    return checkBatchOptions (files, options);
}

// Only looks and creates nothing, so it can run before a long render starts. The text in what
// opens each message, and existsAdvice is added to the last one before the full stop, as in ", or
// name another report file".
Problem checkFileToWrite (const juce::File& file, const juce::String& what, bool overwrite,
                          const juce::String& existsAdvice)
{
    // Tested first because a folder also counts as existing: further down it would get the advice
    // to add --force, and with --force it would pass.
    if (file.isDirectory())
        return Failure{fileError, what + " is a folder; give a file name."};

    // The folder has to be there already, since it is not made here.
    if (!file.getParentDirectory().isDirectory())
        return Failure{fileError, what + ": the folder " + file.getParentDirectory().getFullPathName() +
                                      " does not exist."};

    if (file.exists() && !overwrite)
        return Failure{fileError, what + " exists; add --force to overwrite it" + existsAdvice + "."};

    return std::nullopt;
}

// Also placed inside helpText, so a form changed here changes in both.
juce::String usageText()
{
    // One line per form, each alternative led by "or:", so that help2man makes the manual page's
    // synopsis from it; the options that only shape a snapshot are listed with the others.
    return "Usage: tallowbright-render INPUT OUTPUT [--loudness] [options]\n"
           "  or:  tallowbright-render [options] --out-dir DIR [--jobs N] [--shard K/N] INPUT...\n"
           "  or:  tallowbright-render --list-params [--state FILE] [--set ID=VALUE ...]\n"
           "  or:  tallowbright-render --list-presets\n"
           "  or:  tallowbright-render [--state FILE] [--set ID=VALUE ...] --save-state FILE\n"
           "  or:  tallowbright-render [--state FILE] [--set ID=VALUE ...] --snapshot FILE.png\n";
}

// The version is pasted in at compile time and the sample formats come from writableFormats, so
// these follow the code. The other limits and defaults, such as 75 to 200 percent or 1 to 256
// jobs, are typed into the text and must be edited along with the option table.
juce::String helpText()
{
    // Neighbouring literals are joined by the compiler, so a line of the output ends only where
    // "\n" stands and not where the source line breaks.
    return "tallowbright-render " TALLOWBRIGHT_VERSION_STRING
           ": runs Tallowbright on an audio file, without a display or a host.\n\n" +
           usageText() +
           "\n"
           "INPUT is a mono or stereo WAV, AIFF, FLAC or Ogg Vorbis file. OUTPUT gets the input's sample "
           "rate,\n"
           "channel count and exact length.\n\n"
           "With --out-dir DIR every file argument is an INPUT, and each is rendered with the same settings "
           "into\n"
           "DIR, under its own base name with the extension of --format, else its own extension (.wav, "
           ".aif,\n"
           ".aiff, .flac, .ogg), else .wav. Each output equals the render of that file alone. A file that "
           "fails\n"
           "is named and the others still finish; existing outputs are refused before anything is "
           "rendered,\n"
           "unless --force or --skip-existing is given.\n\n"
           "Options:\n"
           "  --set ID=VALUE      set a parameter to a raw value in its own unit, as the saved state stores "
           "it\n"
           "                      (dB, %, Hz; switches 0 or 1, or off and on; choices by index or by name,\n"
           "                      names in any case). Repeatable; applied in order, after --state.\n"
           "                      --list-params shows the IDs and ranges.\n"
           "  --state FILE        start from a saved state: the plug-in's state bytes (the standalone\n"
           "                      application's \"Save current state...\" file) or a \"Parameters\" XML "
           "document\n"
           "  --preset NAME       start from a factory or user preset (--list-presets shows them), before\n"
           "                      --set; not together with --state\n"
           "  --save-state FILE   write the resulting state in the plug-in's binary form, for the "
           "application\n"
           "                      or a host; INPUT and OUTPUT may then be left out\n"
           "  --snapshot FILE     draw the editor as it opens on the resulting state into a PNG image, "
           "without\n"
           "                      a window; INPUT and OUTPUT may then be left out\n"
           "  --snapshot-scale P  draw the editor at P percent of its standard size (75 to 200), as sharp "
           "as\n"
           "                      a window of that size shows it (default: the size kept in the state)\n"
           "  --snapshot-audio F  play the audio file F through the effect in real-time mode before "
           "drawing,\n"
           "                      so the meters, the scope and the goniometers show its last moments\n"
           "  --block N           host block size in samples (default 512)\n"
           "  --realtime          run the processor as in real time (default: an offline render, in which\n"
           "                      \"Render HQ\" (OS_RENDER=1) runs the whole path four times oversampled)\n"
           "  --no-latency-compensation\n"
           "                      keep the oversampler's latency at the start of the output (default: "
           "remove\n"
           "                      it and flush the tail, so the output lines up with the input)\n"
           "  --format F          wav, aiff, flac or ogg (default: from OUTPUT's extension, else wav); it\n"
           "                      writes " +
           juce::String (writableFormats) +
           "\n"
           "  --bits N            8, 16, 24 or 32; the default is 32-bit float for WAV (nothing is clipped "
           "or\n"
           "                      rounded away), 24 for AIFF and FLAC. Ogg Vorbis ignores it (320 kbps).\n"
           "  --out-dir DIR       render every INPUT into the folder DIR, made if it does not exist\n"
           "  --jobs N            with --out-dir: render N files at once, each on a processor of its own\n"
           "                      (1 to 256; default: one per processor core)\n"
           "  --shard K/N         with --out-dir: render only the K-th (1 to N) of N equal shares of the "
           "INPUTs\n"
           "                      sorted by path, so that N machines can share a batch\n"
           "  --skip-existing     with --out-dir: keep the outputs that exist and render the rest, which "
           "resumes\n"
           "                      a stopped batch (an output is only there once it is complete)\n"
           "  --report FILE       with --out-dir and --loudness: also write the figures as CSV, one row "
           "per\n"
           "                      INPUT with its output, status (rendered, skipped, failed, not "
           "rendered)\n"
           "                      and message; a cell without a figure is empty\n"
           "  -f, --force         overwrite an existing OUTPUT (a batch's outputs and --report FILE, or the\n"
           "                      --save-state or --snapshot file)\n"
           "  --list-params       print every parameter: ID, name, unit, range, default (and the value "
           "--state\n"
           "                      and --set give), with the choice strings of the choice parameters and a\n"
           "                      note under the scales that run backwards (FET_ATTACK, FET_RELEASE)\n"
           "  --list-presets      print the factory presets, then yours (in "
           "$XDG_DATA_HOME/Tallowbright/Presets,\n"
           "                      by default ~/.local/share/Tallowbright/Presets), one a line, name first\n"
           "  --loudness          measure INPUT and OUTPUT with libebur128 (ITU-R BS.1770, EBU R 128) and\n"
           "                      print on stdout, even with --quiet, the integrated loudness (LUFS),\n"
           "                      loudness range (LU) and true peak (dBTP) of each and what the render\n"
           "                      changed; \"over 0 dBTP\" flags a true peak above full scale. Digital\n"
           "                      silence reads \"silent\"; a mono file counts as played on both speakers.\n"
           "                      A batch prints one line per file: \"NAME: input ...; output ...; change "
           "...\"\n"
           "  -q, --quiet         no progress bar, notes or summary; errors are still printed\n"
           "  -h, --help          this text\n"
           "  --version           the program's version\n\n"
           "The output is written to a hidden temporary file beside OUTPUT and renamed when complete, so a\n"
           "failed or interrupted render leaves no partial OUTPUT behind. INPUT is only ever read.\n\n"
           "A batch is interrupted as a whole: the files being rendered are dropped, the finished ones "
           "stay.\n\n"
           "Exit codes:\n"
           "  0    done\n"
           "  1    wrong arguments: unknown option or parameter, malformed --set, value out of range\n"
           "  2    a file could not be used: missing or unreadable INPUT, unreadable or foreign state file,\n"
           "       OUTPUT equal to INPUT, existing OUTPUT (or --save-state or --snapshot file)\n"
           "       without --force, output folder missing, no font to draw --snapshot's text with\n"
           "  3    the render failed while writing OUTPUT (for example a full disk)\n"
           "  130  interrupted (Ctrl-C), 143 terminated; nothing was written\n"
           "In a batch, the largest code of the INPUTs that failed, after the others are rendered.\n";
}
} // namespace render
