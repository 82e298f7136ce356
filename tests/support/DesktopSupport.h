#pragma once

// The desktop as the end-to-end tests meet it: programs run with extra environment, an X display (the
// one given, else a private Xvfb of the test's own), window geometry read with xdotool, and the
// desktop application's settings file.

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <optional>

namespace desktop
{
// Runs a program with the given environment additions and returns what it printed.
juce::String run (const juce::StringArray& environment, const juce::StringArray& command,
                  int timeoutMs = 10000);

inline bool onPath (const juce::String& program)
{
    return run ({}, {"sh", "-c", "command -v " + program}).trim().isNotEmpty();
}

inline juce::String shellQuoted (const juce::StringArray& words)
{
    juce::StringArray quoted;
    for (const auto& word : words)
        quoted.add (word.quoted ('\''));
    return quoted.joinIntoString (" ");
}

// A process started through the shell, so that it can be stopped with SIGTERM and clean up.
class Started
{
public:
    explicit Started (const juce::String& commandLine);
    ~Started() { stop(); }

    bool running() { return pid > 0 && process.isRunning(); }
    bool finished (int timeoutMs) { return process.waitForProcessToFinish (timeoutMs); }
    // The program's own process id: the shell execs it.
    int processId() const noexcept { return pid; }

    void stop();

private:
    juce::ChildProcess process;
    int pid = 0;

    JUCE_DECLARE_NON_COPYABLE (Started)
};

// The display to use: the one we were given, else a private Xvfb of our own. A test that moves the
// pointer and types asks for its own, so that nothing else on a shared display gets in its way.
class Display
{
public:
    enum class Kind
    {
        givenOrOwn,
        own
    };

    explicit Display (Kind kind = Kind::givenOrOwn);

    juce::String name;

private:
    std::unique_ptr<Started> xvfb;

    JUCE_DECLARE_NON_COPYABLE (Display)
};

std::optional<juce::Rectangle<int>> windowGeometry (const juce::StringArray& env,
                                                    const juce::String& windowId);

// The id of the visible window with this exact title, waiting up to thirty seconds for it.
juce::String findWindow (const juce::StringArray& env, const juce::String& title);

// Waits until a process has used less than a fifth of a core over a third of a second, at most
// maxWaitMs: until it has handled the input it was sent. A sanitised build on a loaded machine can take
// seconds over a drag's events; a fixed wait is either too short there or too long everywhere else.
void waitUntilIdle (int processId, int maxWaitMs);

// Sends one pointer action with xdotool ("mousemove", x, y or "mousedown", "1"...) and returns once the
// X server has carried it out. Every xdotool is a connection of its own, and a server that gets to several
// at once may serve a later one first: a press before the move that was to place it. The pointer query
// after the action is a round trip on the same connection, answered only after the action.
void pointer (const juce::StringArray& env, const juce::StringArray& action);

// Clicks the close button the framework draws at the right end of a window's title bar, as a user
// would; with no window manager the window has no other.
void clickCloseButton (const juce::StringArray& env, juce::Rectangle<int> window, int border);

// How the desktop application stores its settings file.
inline juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}
} // namespace desktop
