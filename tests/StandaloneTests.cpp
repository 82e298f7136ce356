// The desktop application as a user meets it: started from its binary on an X display, a panel
// dragged with the real mouse, the window closed with its close button, and the state it leaves
// in the settings file read back.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <csignal>
#include <optional>

#ifdef TALLOWBRIGHT_STANDALONE_PATH

namespace
{
constexpr int editorWidth = 1200;
constexpr int editorHeight = 570;

// Runs a program with the given environment additions and returns what it printed.
juce::String run (const juce::StringArray& environment, const juce::StringArray& command,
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

bool onPath (const juce::String& program)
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

std::optional<int> savedRoutingCode (const juce::File& settingsFile)
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    juce::PropertiesFile settings (settingsFile, options);

    juce::MemoryBlock state;
    if (!state.fromBase64Encoding (settings.getValue ("filterState")))
        return std::nullopt;

    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    if (xml == nullptr)
        return std::nullopt;

    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        if (param->getStringAttribute ("id") == "ROUTING_STATE")
            return juce::roundToInt (param->getDoubleAttribute ("value"));

    return std::nullopt;
}
} // namespace

TEST (StandaloneApplication, DraggingTheOptoPanelOntoTheFirstSlotIsSavedOnQuit)
{
    const Display display;
    if (display.name.isEmpty())
        GTEST_SKIP() << "no X display: DISPLAY is not set and no Xvfb server could be started";
    if (!onPath ("xdotool"))
        GTEST_SKIP() << "xdotool is not installed (scripts/setup.sh installs it)";

    const juce::TemporaryFile home;
    ASSERT_TRUE (home.getFile().createDirectory());
    const juce::StringArray env{"DISPLAY=" + display.name, "HOME=" + home.getFile().getFullPathName()};

    juce::ChildProcess app;
    juce::StringArray appCommand{"/usr/bin/env"};
    appCommand.addArray (env);
    appCommand.add (TALLOWBRIGHT_STANDALONE_PATH);
    ASSERT_TRUE (app.start (appCommand, 0)) << TALLOWBRIGHT_STANDALONE_PATH;

    juce::String windowId;
    for (int wait = 0; wait < 100 && windowId.isEmpty(); ++wait)
    {
        windowId = run (env, {"xdotool", "search", "--onlyvisible", "--name", "^Tallowbright$"}).trim();
        windowId = windowId.upToFirstOccurrenceOf ("\n", false, false);
        if (windowId.isEmpty())
            juce::Thread::sleep (100);
    }

    if (windowId.isEmpty())
    {
        app.kill();
        FAIL() << "the application's window did not appear";
    }

    juce::Thread::sleep (1000); // let the editor lay out and paint
    const auto window = windowGeometry (env, windowId);
    ASSERT_TRUE (window.has_value());
    ASSERT_GE (window->getWidth(), editorWidth);

    // The editor fills the window's content at the bottom, inside an equal border on each side.
    const auto border = (window->getWidth() - editorWidth) / 2;
    const juce::Point<int> editor (window->getX() + border, window->getBottom() - border - editorHeight);

    auto mouse = [&env] (const juce::StringArray& action)
    {
        juce::StringArray command{"xdotool"};
        command.addArray (action);
        run (env, command);
        juce::Thread::sleep (60);
    };
    auto moveTo = [&] (int x, int y) {
        mouse ({"mousemove", juce::String (editor.x + x), juce::String (editor.y + y)});
    };

    // The opto panel starts in the last slot; take it by a bare patch of its face.
    moveTo (830, 420);
    mouse ({"mousedown", "1"});
    for (const auto x : {820, 790, 700, 600, 500, 400, 300, 200, 100, 50})
        moveTo (x, 420);
    juce::Thread::sleep (200);
    mouse ({"mouseup", "1"});
    juce::Thread::sleep (300);

    // The window's own close button, at the right end of its title bar: the wrapper saves and quits.
    mouse ({"mousemove", juce::String (window->getRight() - border - 13),
            juce::String (window->getY() + border + 13)});
    mouse ({"click", "1"});

    if (!app.waitForProcessToFinish (15000))
    {
        app.kill();
        FAIL() << "the application did not quit from its close button";
    }

    const auto settingsFile = home.getFile().getChildFile (".Tallowbright/Tallowbright.settings");
    ASSERT_TRUE (settingsFile.existsAsFile()) << settingsFile.getFullPathName();

    const auto code = savedRoutingCode (settingsFile);
    ASSERT_TRUE (code.has_value()) << "no routing in the saved state";
    EXPECT_EQ (*code, 63);
}

#endif
