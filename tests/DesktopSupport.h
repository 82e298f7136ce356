#pragma once

// The desktop as the end-to-end tests meet it: programs run with extra environment, an X display (the
// one given, else a private Xvfb of the test's own), and window geometry read with xdotool.

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <csignal>
#include <memory>
#include <optional>

namespace desktop
{
// Runs a program with the given environment additions and returns what it printed.
inline juce::String run (const juce::StringArray& environment, const juce::StringArray& command,
                         int timeoutMs = 10000)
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

inline bool onPath (const juce::String& program)
{
    return run ({}, {"sh", "-c", "command -v " + program}).trim().isNotEmpty();
}

// The display to use: the one we were given, else a private Xvfb of our own.
class Display
{
public:
    Display()
    {
        name = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});
        if (name.isNotEmpty() || !onPath ("Xvfb"))
            return;

        for (int number = 97; number < 110 && name.isEmpty(); ++number)
        {
            const auto display = juce::String (number);
            if (juce::File ("/tmp/.X11-unix/X" + display).exists() ||
                juce::File ("/tmp/.X" + display + "-lock").exists())
                continue;

            // The shell reports the server's process id, so it can be stopped with SIGTERM and clean up after
            // itself.
            auto server = std::make_unique<juce::ChildProcess>();
            if (!server->start (juce::StringArray{"sh", "-c",
                                                  "echo $$; exec Xvfb :" + display +
                                                      " -screen 0 1600x1000x24 -nolisten tcp 2>/dev/null"},
                                juce::ChildProcess::wantStdOut))
                continue;

            // One byte at a time: a larger read would wait for more than the shell prints.
            juce::String line;
            char c = 0;
            while (line.length() < 16 && server->readProcessOutput (&c, 1) == 1 && c != '\n')
                line += c;
            const auto pid = line.trim().getIntValue();

            for (int wait = 0; wait < 50 && server->isRunning(); ++wait)
            {
                if (juce::File ("/tmp/.X11-unix/X" + display).exists())
                {
                    name = ":" + display;
                    serverPid = pid;
                    xvfb = std::move (server);
                    break;
                }
                juce::Thread::sleep (100);
            }
        }
    }

    ~Display()
    {
        if (xvfb == nullptr)
            return;

        if (serverPid > 0)
            ::kill (serverPid, SIGTERM);

        if (!xvfb->waitForProcessToFinish (5000))
            xvfb->kill();
    }

    juce::String name;

private:
    std::unique_ptr<juce::ChildProcess> xvfb;
    int serverPid = 0;

    JUCE_DECLARE_NON_COPYABLE (Display)
};

inline std::optional<juce::Rectangle<int>> windowGeometry (const juce::StringArray& env,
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

// The id of the visible window with this exact title, waiting up to ten seconds for it.
inline juce::String findWindow (const juce::StringArray& env, const juce::String& title)
{
    for (int wait = 0; wait < 100; ++wait)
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

// Clicks the close button the framework draws at the right end of a window's title bar, as a user
// would; with no window manager the window has no other.
inline void clickCloseButton (const juce::StringArray& env, juce::Rectangle<int> window, int border)
{
    run (env, {"xdotool", "mousemove", juce::String (window.getRight() - border - 13),
               juce::String (window.getY() + border + 13)});
    juce::Thread::sleep (60);
    run (env, {"xdotool", "click", "1"});
}
} // namespace desktop
