#include "tests/support/DesktopSupport.h"

#include <csignal>
#include <unistd.h>

namespace desktop
{
juce::String run (const juce::StringArray& environment, const juce::StringArray& command, int timeoutMs)
{
    juce::StringArray arguments{"/usr/bin/env"};
    arguments.addArray (environment);
    arguments.addArray (command);

    juce::ChildProcess process;
    if (!process.start (arguments, juce::ChildProcess::wantStdOut))
        return {};

    auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (timeoutMs);
    return output;
}

Started::Started (const juce::String& commandLine)
{
    if (!process.start (juce::StringArray{"sh", "-c", "echo $$; exec " + commandLine},
                        juce::ChildProcess::wantStdOut))
        return;

    // One byte at a time: a larger read would wait for more than the shell prints.
    juce::String line;
    char c = 0;
    while (line.length() < 16 && process.readProcessOutput (&c, 1) == 1 && c != '\n')
        line += c;
    pid = line.trim().getIntValue();
}

void Started::stop()
{
    if (pid > 0 && process.isRunning())
    {
        ::kill (pid, SIGTERM);
        // A JACK server waits up to its client timeout (5 s) for clients that went before it, and
        // one killed before it has cleaned up keeps a slot of the machine's server registry for good.
        if (!process.waitForProcessToFinish (15000))
        {
            process.kill();
            // Reaped here, or it stays a zombie that a JACK server still counts as a live client.
            process.waitForProcessToFinish (5000);
        }
    }
    pid = 0;
}

Display::Display (Kind kind)
{
    if (kind == Kind::givenOrOwn)
        name = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});
    if (name.isNotEmpty() || !onPath ("Xvfb"))
        return;

    for (int number = 97; number < 110 && name.isEmpty(); ++number)
    {
        const auto display = juce::String (number);
        if (juce::File ("/tmp/.X11-unix/X" + display).exists() ||
            juce::File ("/tmp/.X" + display + "-lock").exists())
            continue;

        auto server = std::make_unique<Started> ("Xvfb :" + display +
                                                 " -screen 0 1600x1000x24 -nolisten tcp 2>/dev/null");

        for (int wait = 0; wait < 50 && server->running(); ++wait)
        {
            if (juce::File ("/tmp/.X11-unix/X" + display).exists())
            {
                name = ":" + display;
                xvfb = std::move (server);
                break;
            }
            juce::Thread::sleep (100);
        }
    }
}

std::optional<juce::Rectangle<int>> windowGeometry (const juce::StringArray& env,
                                                    const juce::String& windowId)
{
    juce::StringPairArray values;
    for (const auto& line :
         juce::StringArray::fromLines (run (env, {"xdotool", "getwindowgeometry", "--shell", windowId})))
        values.set (line.upToFirstOccurrenceOf ("=", false, false),
                    line.fromFirstOccurrenceOf ("=", false, false));

    if (values["WIDTH"].isEmpty())
        return std::nullopt;

    return juce::Rectangle<int> (values["X"].getIntValue(), values["Y"].getIntValue(),
                                 values["WIDTH"].getIntValue(), values["HEIGHT"].getIntValue());
}

juce::String findWindow (const juce::StringArray& env, const juce::String& title)
{
    // Polled for up to thirty seconds: a sanitizer build on a loaded machine starts slowly.
    for (int wait = 0; wait < 300; ++wait)
    {
        const auto id = run (env, {"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"})
                            .trim()
                            .upToFirstOccurrenceOf ("\n", false, false);
        if (id.isNotEmpty())
            return id;
        juce::Thread::sleep (100);
    }
    return {};
}

namespace
{
// The process's CPU time so far in clock ticks, or nullopt once it is gone. The fields after the
// command name, which may itself hold spaces and parentheses, start after its closing parenthesis.
std::optional<long long> cpuTicks (int processId)
{
    const auto stat = juce::File ("/proc/" + juce::String (processId) + "/stat").loadFileAsString();
    const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), true);

    // utime and stime are fields 14 and 15 of the whole line, 12 and 13 after the name.
    if (fields.size() < 13)
        return std::nullopt;

    return fields[11].getLargeIntValue() + fields[12].getLargeIntValue();
}
} // namespace

void waitUntilIdle (int processId, int maxWaitMs)
{
    constexpr int windowMs = 330;
    const auto busyTicks = (long long) sysconf (_SC_CLK_TCK) * windowMs / 1000 / 5;
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) maxWaitMs;
    auto before = cpuTicks (processId);

    while (before.has_value() && juce::Time::getMillisecondCounter() < deadline)
    {
        juce::Thread::sleep (windowMs);
        const auto after = cpuTicks (processId);

        if (!after.has_value() || *after - *before < busyTicks)
            return;

        before = after;
    }
}

void pointer (const juce::StringArray& env, const juce::StringArray& action)
{
    juce::StringArray command{"xdotool"};
    command.addArray (action);
    command.add ("getmouselocation");
    run (env, command);
}

void clickCloseButton (const juce::StringArray& env, juce::Rectangle<int> window, int border)
{
    pointer (env, {"mousemove", juce::String (window.getRight() - border - 13),
                   juce::String (window.getY() + border + 13)});
    juce::Thread::sleep (60);
    pointer (env, {"click", "1"});
}
} // namespace desktop
