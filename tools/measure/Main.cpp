// tallowbright-measure: drives the real processor with generated signals, writes the curves as CSV files
// and checks the published figures.

#include "tools/measure/Curves.h"
#include "tools/measure/Figures.h"

#include <iostream>

namespace
{
// Ends in a newline because the help text or the hint about --help is printed straight after it.
const char* const usage = "Usage: tallowbright-measure [--out FOLDER] [--check]\n";

const char* const help =
    "Drives Tallowbright's processor with generated test signals at 48 kHz (the mastering figures at\n"
    "44.1 kHz too).\n\n"
    "  --out FOLDER   write every curve as a CSV file into FOLDER (made if missing): compressor static\n"
    "                 curves and envelopes, saturation harmonics and THD, character-mode and width\n"
    "                 responses, aliasing on the real-time path against \"Render HQ\"; zipper noise of\n"
    "                 parameter sweeps and the steps of jumps and of the saturation's bypass; aliasing\n"
    "                 at each live oversampling factor, the limiter's sample and true peaks on loud\n"
    "                 material, the monitored output against the bounce, the oversampled paths' phase\n"
    "                 against the dry signal and what a linear-phase filter would cost in latency\n"
    "  --check        measure the figures the design states, print each with its tolerance, and exit\n"
    "                 with 1 if any of them moved\n"
    "  -h, --help     this text\n\n"
    "Exit codes: 0 done, 1 a figure moved, 2 wrong arguments or a folder that cannot be written.\n";

// Returns the exit code for a usage or folder error, so a caller can report and leave in one
// statement: return fail (...).
int fail (const juce::String& message)
{
    std::cerr << "tallowbright-measure: " << message << std::endl;
    return 2;
}

// Reads the whole argument list before touching the disk or measuring, so a mistyped option after
// --out stops the run before the folder is made.
int runProgram (const juce::ArgumentList& arguments)
{
    std::optional<juce::File> folder;
    bool check = false;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        // JUCE's comparison takes the bar as a separator between alternatives, so either spelling
        // matches.
        if (argument == "--help|-h")
        {
            std::cout << usage << help;
            return 0;
        }

        if (argument == "--check")
            check = true;
        else if (argument == "--out")
        {
            if (i + 1 >= arguments.size())
                return fail ("--out needs a folder.\n" + juce::String (usage));

            // The increment consumes the folder's name, which the next pass would otherwise reject
            // as an unknown argument. A relative path resolves against the working directory.
            folder = arguments[++i].resolveAsFile();
        }
        else
            return fail ("unknown argument '" + argument.text + "'.\n" + usage +
                         "Run 'tallowbright-measure --help' for the options.");
    }

    if (!folder.has_value() && !check)
    {
        std::cerr << usage << "Run 'tallowbright-measure --help' for the options." << std::endl;
        return 2;
    }

    if (folder.has_value())
    {
        if (folder->existsAsFile())
            return fail ("--out " + folder->getFullPathName() + " is a file; give a folder.");

        // A folder that already exists counts as success, so repeated runs can share one.
        if (auto made = folder->createDirectory(); made.failed())
            return fail ("cannot make the folder " + folder->getFullPathName() + ": " +
                         made.getErrorMessage());

        // Holds the names of the files written; an empty list is taken as failure.
        const auto written = measure::writeCurves (*folder);

        if (written.isEmpty())
            return fail ("cannot write into " + folder->getFullPathName() + "; check its permissions.");

        std::cout << "wrote " << written.joinIntoString (", ") << " into " << folder->getFullPathName()
                  << std::endl;
    }

    // Runs after the curves when both options are given. The count of moved figures is reduced to
    // 1: three moved figures still exit with 1, not 3, which keeps 2 free for argument and folder
    // errors.
    if (check && measure::checkFigures (std::cout) > 0)
        return 1;

    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    // The parameter tree needs JUCE's message manager, even with no window.
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    // ArgumentList sets the program's own name apart, so index 0 is the first real argument. The
    // result is computed before juceRuntime is destroyed, so JUCE stays up for every measurement.
    return runProgram (juce::ArgumentList (argc, argv));
}
