// The CPU the desktop application's editor costs while every display animates: a private JACK server on
// its dummy driver, the built application under a private Xvfb with a settings file that selects JACK,
// a 36-second signal with level swells played through its ports, and the CPU time of its message
// thread and of the whole process, and the message thread's wake-ups, read from /proc over 30 seconds.
//
//   tallowbright-editor-cpu [--seconds N] [--signal tones|noisy|sine|silence] [--screenshot FILE.png]
//                           [--app PROGRAM]
//
// "sine" is one steady tone, "silence" plays digital silence: an idle editor, whose displays rest.
//
// --app measures another build of the application (an earlier one, say) instead of this build's.

#include "engine/KestrelProcessor.h"
#include "engine/Parameters.h"
#include "tests/support/JackSupport.h"

#include <unistd.h>

#include <cmath>
#include <iostream>
#include <optional>
#include <vector>

namespace
{
using namespace desktop;

constexpr double sampleRate = jackSampleRate;
constexpr int period = 256;
constexpr double warmUpSeconds = 2.0;

// Every display moving: drive for the scope, both compressors pulling, the character modes engaged and
// both width stages widening, so both goniometers draw.
juce::MemoryBlock animatedState()
{
    namespace id = ParamIDs;
    constexpr test::RawSetting settings[] = {
        {id::drive, 60.0f},      {id::fetInput, 18.0f},     {id::fetRatio, 1.0f}, {id::optoPeak, 70.0f},
        {id::zelGlue, 50.0f},    {id::zelSmear, 40.0f},     {id::zelPush, 40.0f}, {id::width, 40.0f},
        {id::finalWidth, 30.0f}, {id::routingState, 63.0f}, {id::volMatch, 0.0f}};

    return stateWith (settings);
}

// Interleaved stereo: two tones (a mid and a side one, so the goniometers draw a moving figure), with
// noise if asked for, under a slow swell from silence to about -4 dBFS, so that the needles swing
// across their scales. Noise makes every goniometer frame a dense scribble, their costliest picture.
std::vector<float> swellingSignal (double seconds, bool withNoise)
{
    const auto noiseLevel = withNoise ? 0.1 : 0.0;
    const auto numFrames = (int) (seconds * sampleRate);
    const auto twoPi = juce::MathConstants<double>::twoPi;
    juce::Random random (99);
    std::vector<float> interleaved ((size_t) numFrames * 2);
    for (int i = 0; i < numFrames; ++i)
    {
        const auto t = i / sampleRate;
        const auto swell = 0.5 - 0.5 * std::cos (twoPi * 0.4 * t);
        const auto tone = 0.5 * swell * std::sin (twoPi * 110.0 * t);
        const auto side = 0.2 * swell * std::sin (twoPi * 330.0 * t + 0.7);
        interleaved[(size_t) i * 2] =
            (float) (tone + side + noiseLevel * swell * (random.nextFloat() * 2.0f - 1.0f));
        interleaved[(size_t) i * 2 + 1] =
            (float) (tone - side + noiseLevel * swell * (random.nextFloat() * 2.0f - 1.0f));
    }
    return interleaved;
}

// Interleaved stereo: a steady 440 Hz tone at -12 dBFS, a little wider on the left, or silence.
std::vector<float> steadySignal (double seconds, bool tone)
{
    const auto numFrames = (int) (seconds * sampleRate);
    std::vector<float> interleaved ((size_t) numFrames * 2);
    for (int i = 0; tone && i < numFrames; ++i)
    {
        const auto value = 0.25 * std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / sampleRate);
        interleaved[(size_t) i * 2] = (float) value;
        interleaved[(size_t) i * 2 + 1] = (float) (0.8 * value);
    }
    return interleaved;
}

// utime + stime in clock ticks from a /proc stat file; the command name in parentheses may hold spaces.
std::optional<long long> cpuTicks (const juce::String& statPath)
{
    const auto stat = juce::File (statPath).loadFileAsString();
    const auto afterName = stat.fromLastOccurrenceOf (")", false, false);
    const auto fields = juce::StringArray::fromTokens (afterName, " ", {});
    // Fields after the name start at field 3 (state); utime and stime are fields 14 and 15.
    if (fields.size() < 14)
        return std::nullopt;
    return fields[12].getLargeIntValue() + fields[13].getLargeIntValue();
}

// The message thread's wake-ups so far: every time it went to sleep waiting for something.
std::optional<long long> wakeUps (const juce::String& statusPath)
{
    const auto lines = juce::StringArray::fromLines (juce::File (statusPath).loadFileAsString());
    for (const auto& line : lines)
        if (line.startsWith ("voluntary_ctxt_switches:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    return std::nullopt;
}

struct Sample
{
    long long messageThreadTicks, processTicks, messageThreadWakeUps;
    double seconds;
};

std::optional<Sample> sample (int pid)
{
    const auto task = "/proc/" + juce::String (pid) + "/task/" + juce::String (pid);
    const auto thread = cpuTicks (task + "/stat");
    const auto process = cpuTicks ("/proc/" + juce::String (pid) + "/stat");
    const auto switches = wakeUps (task + "/status");
    if (!thread || !process || !switches)
        return std::nullopt;
    return Sample{*thread, *process, *switches, juce::Time::getMillisecondCounterHiRes() / 1000.0};
}

int fail (const juce::String& message)
{
    std::cerr << "tallowbright-editor-cpu: " << message << "\n";
    return 1;
}
} // namespace

int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI juce;
    double seconds = 30.0;
    juce::File screenshotFile;
    juce::String signal = "tones";
    juce::File application (TALLOWBRIGHT_STANDALONE_PATH);
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String option (argv[i]);
        if (option == "--seconds")
            seconds = juce::String (argv[i + 1]).getDoubleValue();
        else if (option == "--signal")
            signal = argv[i + 1];
        else if (option == "--app")
            application = juce::File::getCurrentWorkingDirectory().getChildFile (argv[i + 1]);
        else if (option == "--screenshot")
            screenshotFile = juce::File::getCurrentWorkingDirectory().getChildFile (argv[i + 1]);
        else
            return fail ("unknown option " + option +
                         "; usage: [--seconds N] [--signal tones|noisy|sine|silence] [--screenshot FILE.png] "
                         "[--app PROGRAM]");
    }
    if (seconds < 1.0 || seconds > 600.0)
        return fail ("--seconds takes a duration from 1 to 600");
    if (!application.existsAsFile())
        return fail ("no application at " + application.getFullPathName() +
                     "; build it or name one with --app");
    if (!juce::StringArray{"tones", "noisy", "sine", "silence"}.contains (signal))
        return fail ("--signal takes tones (two swelling tones), noisy (the same with noise), sine (one "
                     "steady tone) or silence");

    for (const auto* program : {"Xvfb", "xdotool", "jackd", "jack_lsp", "import"})
        if (!onPath (program))
            return fail (juce::String (program) + " is not installed (scripts/setup.sh installs it)");

    const Display display;
    if (display.name.isEmpty())
        return fail ("no X display could be started");

    // One name for every run: measurements are not run side by side, and a run cut short leaves no
    // registry slot behind for good.
    JackSession jack ("tallowbright-editor-cpu", period);
    if (!jack.up)
        return fail ("the private JACK server did not start");

    const juce::TemporaryFile folder;
    if (!folder.getFile().createDirectory())
        return fail ("cannot create " + folder.getFile().getFullPathName());
    const auto home = folder.getFile().getChildFile ("home");
    if (!writeJackSettingsFile (home.getChildFile (".Tallowbright/Tallowbright.settings"), animatedState(),
                                period))
        return fail ("cannot write the settings file under " + home.getFullPathName());

    // Long enough to play through the warm-up, the measurement and a margin.
    const auto length = seconds + warmUpSeconds + 4.0;
    const auto input = signal == "tones" || signal == "noisy" ? swellingSignal (length, signal == "noisy")
                                                              : steadySignal (length, signal == "sine");
    const auto inputFile = folder.getFile().getChildFile ("input.f32");
    if (!inputFile.replaceWithData (input.data(), input.size() * sizeof (float)))
        return fail ("cannot write " + inputFile.getFullPathName());

    const juce::StringArray env{"DISPLAY=" + display.name, "HOME=" + home.getFullPathName(),
                                "JACK_DEFAULT_SERVER=" + jack.server, "JACK_NO_START_SERVER=1",
                                "JACK_NO_AUDIO_RESERVATION=1"};
    juce::StringArray appCommand{"/usr/bin/env"};
    appCommand.addArray (env);
    appCommand.add (application.getFullPathName());
    Started app (shellQuoted (appCommand) + " >/dev/null 2>&1");
    if (!jack.hasPorts ("Tallowbright", 4))
        return fail ("the application's JACK ports did not appear");
    const auto windowId = findWindow (env, "Tallowbright");
    if (windowId.isEmpty())
        return fail ("the application's window did not appear");
    juce::Thread::sleep (1000); // let the editor lay out and paint

    Started loop (
        shellQuoted ({TALLOWBRIGHT_JACK_LOOP_PATH, jack.server, "Tallowbright", inputFile.getFullPathName(),
                      folder.getFile().getChildFile ("output.f32").getFullPathName(), "in_", "out_"}) +
        " >/dev/null 2>&1");
    juce::Thread::sleep ((int) (warmUpSeconds * 1000.0));

    const auto before = sample (app.processId());
    if (!before)
        return fail ("cannot read the application's CPU times from /proc");

    // The screenshot half-way through, so that it shows the displays as they are measured.
    juce::Thread::sleep ((int) (seconds * 500.0));
    if (screenshotFile != juce::File())
        screenshot (env, windowId, screenshotFile);
    const auto remaining = seconds - (juce::Time::getMillisecondCounterHiRes() / 1000.0 - before->seconds);
    juce::Thread::sleep (juce::jmax (0, (int) (remaining * 1000.0)));

    const auto after = sample (app.processId());
    if (!after || !loop.running())
        return fail ("the application or the JACK client stopped during the measurement");

    const auto ticksPerSecond = (double) ::sysconf (_SC_CLK_TCK);
    const auto elapsed = after->seconds - before->seconds;
    const auto percent = [&] (long long ticks) { return 100.0 * (double) ticks / ticksPerSecond / elapsed; };

    double load[3] = {};
    const auto loadText = juce::File ("/proc/loadavg").loadFileAsString();
    const auto loads = juce::StringArray::fromTokens (loadText, " ", {});
    for (int i = 0; i < 3 && i < loads.size(); ++i)
        load[i] = loads[i].getDoubleValue();

    std::cout << "application:    " << application.getFullPathName() << "\n"
              << juce::String::formatted ("measured over %.1f s with the %s signal playing\n", elapsed,
                                          signal.toRawUTF8())
              << juce::String::formatted ("message thread: %.2f %% of one core\n",
                                          percent (after->messageThreadTicks - before->messageThreadTicks))
              << juce::String::formatted ("whole process:  %.2f %% of one core\n",
                                          percent (after->processTicks - before->processTicks))
              << juce::String::formatted (
                     "wake-ups:       %.1f a second on the message thread\n",
                     (double) (after->messageThreadWakeUps - before->messageThreadWakeUps) / elapsed)
              << juce::String::formatted ("load average:   %.2f %.2f %.2f on %d cores\n", load[0], load[1],
                                          load[2], juce::SystemStats::getNumCpus());
    if (screenshotFile != juce::File())
        std::cout << "screenshot:     " << screenshotFile.getFullPathName() << "\n";

    loop.stop();
    app.stop();
    return 0;
}
