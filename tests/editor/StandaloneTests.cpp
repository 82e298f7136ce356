// The desktop application as a user meets it: started from its binary on an X display, a panel
// dragged with the real mouse, the application ended by its close button or by a signal, and the state
// it leaves in the settings file read back.

#include "tests/support/DesktopSupport.h"
#include "tests/support/ImageCompare.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <csignal>
#include <iostream>
#include <optional>

#ifdef TALLOWBRIGHT_STANDALONE_PATH

namespace
{
using namespace desktop;

constexpr int editorWidth = 1200;
constexpr int editorHeight = 570;

std::optional<int> savedRoutingCode (const juce::File& settingsFile)
{
    juce::PropertiesFile settings (settingsFile, settingsOptions());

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

// The screen as the X server shows it; an invalid image when it could not be read.
juce::Image screenshot (const juce::StringArray& env)
{
    const juce::TemporaryFile file (".png");
    run (env, {"import", "-window", "root", file.getFile().getFullPathName()});
    return juce::ImageFileFormat::loadFrom (file.getFile());
}

// The title band of the panel in a slot, from a screenshot: what tells the panels apart.
juce::Image titleBand (const juce::Image& screen, juce::Point<int> editor, int slot)
{
    return screen.getClippedImage ({editor.x + 200 * slot + 20, editor.y + 8, 160, 24}).createCopy();
}
} // namespace

// Without a display the application answers --help and --version and otherwise ends with a message
// that says what it needs and how to render without a window; it never crashes.
TEST (StandaloneApplication, WithoutADisplayItAnswersOrSaysWhatItNeeds)
{
    struct Case
    {
        const char* display; // nullptr: DISPLAY unset
        const char* argument;
        int exitCode;
        const char* expected;
    };
    const Case cases[] = {
        {nullptr, "--version", 0, "tallowbright " TALLOWBRIGHT_VERSION_STRING},
        {nullptr, "--help", 0, "tallowbright-render"},
        // With DISPLAY unset the framework tries :0, which a workstation may have; :97 is kept free here.
        {":97", nullptr, 1, "cannot open the display \":97\""},
    };
    if (juce::File ("/tmp/.X11-unix/X97").exists())
        GTEST_SKIP() << "an X server runs on :97, which this test needs free";

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "DISPLAY " << (c.display ? c.display : "unset") << ", "
                                         << (c.argument ? c.argument : "no argument"));
        const juce::TemporaryFile home;
        ASSERT_TRUE (home.getFile().createDirectory());
        juce::StringArray command{"/usr/bin/env", "-u", "DISPLAY",
                                  "HOME=" + home.getFile().getFullPathName()};
        if (c.display != nullptr)
            command.add (juce::String ("DISPLAY=") + c.display);
        command.add (TALLOWBRIGHT_STANDALONE_PATH);
        if (c.argument != nullptr)
            command.add (c.argument);

        juce::ChildProcess app;
        ASSERT_TRUE (app.start (command));
        const auto output = app.readAllProcessOutput();
        ASSERT_TRUE (app.waitForProcessToFinish (20000));
        EXPECT_EQ ((int) app.getExitCode(), c.exitCode) << output;
        EXPECT_TRUE (output.contains (c.expected)) << output;
        if (c.exitCode != 0)
        {
            EXPECT_TRUE (output.contains ("tallowbright-render")) << output;
        }
    }
}

// However the application ends, what the user set is there the next time: the close button, the signals
// a desktop logout, a session manager or `kill` send, and even SIGKILL once the autosave has run.
TEST (StandaloneApplication, DraggingTheOptoPanelOntoTheFirstSlotSurvivesEveryWayTheApplicationEnds)
{
    const Display display;
    if (display.name.isEmpty())
        GTEST_SKIP() << "no X display: DISPLAY is not set and no Xvfb server could be started";
    if (!onPath ("xdotool") || !onPath ("import"))
        GTEST_SKIP() << "xdotool or ImageMagick is not installed (scripts/setup.sh installs them)";

    struct Ending
    {
        const char* name;
        int signal; // 0: the window's close button
        int waitBeforeMs;
    };
    const Ending endings[] = {{"close button", 0, 0},
                              {"SIGTERM", SIGTERM, 0},
                              {"SIGINT", SIGINT, 0},
                              {"SIGHUP", SIGHUP, 0},
                              {"SIGKILL after the autosave", SIGKILL, 9000}};

    for (const auto& ending : endings)
    {
        SCOPED_TRACE (ending.name);
        const juce::TemporaryFile home;
        ASSERT_TRUE (home.getFile().createDirectory());
        const juce::StringArray env{"DISPLAY=" + display.name, "HOME=" + home.getFile().getFullPathName()};

        juce::StringArray appCommand{"/usr/bin/env"};
        appCommand.addArray (env);
        appCommand.add (TALLOWBRIGHT_STANDALONE_PATH);
        Started app (shellQuoted (appCommand));
        ASSERT_GT (app.processId(), 0) << TALLOWBRIGHT_STANDALONE_PATH;

        const auto windowId = findWindow (env, "Tallowbright");
        ASSERT_TRUE (windowId.isNotEmpty()) << "the application's window did not appear";

        // Let the editor lay out and paint; a slow build may still be at it after the second.
        juce::Thread::sleep (1000);
        waitUntilIdle (app.processId(), 15000);
        const auto window = windowGeometry (env, windowId);
        ASSERT_TRUE (window.has_value());
        ASSERT_GE (window->getWidth(), editorWidth);

        // The editor fills the window's content at the bottom, inside an equal border on each side.
        const auto border = (window->getWidth() - editorWidth) / 2;
        const juce::Point<int> editor (window->getX() + border, window->getBottom() - border - editorHeight);

        auto mouse = [&env] (const juce::StringArray& action)
        {
            pointer (env, action);
            juce::Thread::sleep (60);
        };
        auto moveTo = [&] (int x, int y) {
            mouse ({"mousemove", juce::String (editor.x + x), juce::String (editor.y + y)});
        };

        // The opto panel starts in the last slot and the saturation panel in the first.
        const auto start = screenshot (env);
        ASSERT_TRUE (start.isValid()) << "the screen could not be read";
        const auto optoTitle = titleBand (start, editor, 4);
        ASSERT_NE (test::differingPixels (optoTitle, titleBand (start, editor, 0)), 0);

        // In the sanitiser builds of CI about one drag in ten has come to nothing: the routing stayed as it
        // was. The cause is not known, and the drag is only how this test makes its change, so a drag that
        // left the panels where they were is made again, and each repetition is printed.
        bool dropped = false;

        for (int attempt = 1; attempt <= 3 && !dropped; ++attempt)
        {
            if (attempt > 1)
            {
                std::cout << "[ repeated ] " << ending.name
                          << ": the drag left the panels where they were; attempt " << attempt << std::endl;
            }

            // Taken by a bare patch of its face.
            moveTo (830, 420);
            mouse ({"mousedown", "1"});
            for (const auto x : {820, 790, 700, 600, 500, 400, 300, 200, 100, 50})
                moveTo (x, 420);
            // The framework ends a drag whose button is already up when it gets to it, without a drop: the
            // button stays down until the application has caught up with the moves.
            juce::Thread::sleep (200);
            waitUntilIdle (app.processId(), 15000);
            mouse ({"mouseup", "1"});
            // The drop handled before the application is ended, however slow the build and the machine.
            juce::Thread::sleep (300);
            waitUntilIdle (app.processId(), 15000);

            const auto after = screenshot (env);
            dropped = test::differingPixels (titleBand (after, editor, 0), optoTitle) == 0;
            // Made again only if the opto panel is still where it started.
            if (!dropped)
            {
                ASSERT_EQ (test::differingPixels (titleBand (after, editor, 4), optoTitle), 0)
                    << "the drag moved the panels, but not the opto panel into the first slot";
            }
        }

        ASSERT_TRUE (dropped) << "three drags of the opto panel onto the first slot did not move it there";
        juce::Thread::sleep (ending.waitBeforeMs);

        if (ending.signal == 0)
            clickCloseButton (env, *window, border);
        else
            ::kill (app.processId(), ending.signal);

        ASSERT_TRUE (app.finished (15000)) << "the application did not quit";

        const auto settingsFile = home.getFile().getChildFile (".Tallowbright/Tallowbright.settings");
        ASSERT_TRUE (settingsFile.existsAsFile()) << settingsFile.getFullPathName();

        const auto code = savedRoutingCode (settingsFile);
        ASSERT_TRUE (code.has_value()) << "no routing in the saved state";
        EXPECT_EQ (*code, 63);
    }
}

#endif
