// The desktop application as a user meets it: started from its binary on an X display, a panel
// dragged with the real mouse, the application ended by its close button or by a signal, and the state
// it leaves in the settings file read back.

#include "tests/support/DesktopSupport.h"
#include "tests/support/ImageCompare.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <csignal>
#include <cstring>
#include <functional>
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

// The processor state the application last wrote into its settings file, as the bytes it saved; empty
// while it has written none.
juce::MemoryBlock savedState (const juce::File& settingsFile)
{
    juce::MemoryBlock state;
    if (settingsFile.existsAsFile())
        state.fromBase64Encoding (
            juce::PropertiesFile (settingsFile, settingsOptions()).getValue ("filterState"));
    return state;
}

juce::String readable (const juce::MemoryBlock& state)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    return xml == nullptr ? juce::String ("no state") : xml->toString();
}

// The application writes its state into the settings every 5 s, and the settings reach the file 3 s after
// they change: a state the file has kept for longer than both has been written after everything before it.
constexpr int autosaveRoundMs = 9000;

// JUCE 7.0.5's MemoryBlock comparison passes a null pointer to memcmp when a block is empty.
bool sameBytes (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    return a.getSize() == b.getSize() &&
           (a.getSize() == 0 || std::memcmp (a.getData(), b.getData(), a.getSize()) == 0);
}

// The saved state once it differs from the one given and has stayed the same for a whole round; empty if
// that does not happen within the time.
juce::MemoryBlock settledState (const juce::File& settingsFile, const juce::MemoryBlock& other, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    auto last = savedState (settingsFile);
    auto since = juce::Time::getMillisecondCounter();

    while (juce::Time::getMillisecondCounter() < deadline)
    {
        juce::Thread::sleep (250);
        if (auto now = savedState (settingsFile); !sameBytes (now, last))
        {
            last = std::move (now);
            since = juce::Time::getMillisecondCounter();
        }
        else if (last.getSize() > 0 && !sameBytes (last, other) &&
                 juce::Time::getMillisecondCounter() - since >= (juce::uint32) autosaveRoundMs)
        {
            return last;
        }
    }

    return {};
}

// Whether the saved state comes to be the one expected within the time. The states on the way there
// differ from it, so an equal one is the last.
bool savedStateBecomes (const juce::File& settingsFile, const juce::MemoryBlock& expected, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (!sameBytes (savedState (settingsFile), expected))
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;
        juce::Thread::sleep (250);
    }
    return true;
}

// Pixels of an area that two screenshots show differently, beyond the few steps by which the framework's
// drawing of one picture differs when a panel is drawn again after it moved.
int changedPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int changed = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            changed += std::abs (p.getRed() - q.getRed()) > 8 || std::abs (p.getGreen() - q.getGreen()) > 8 ||
                               std::abs (p.getBlue() - q.getBlue()) > 8
                           ? 1
                           : 0;
        }
    return changed;
}

bool sameArea (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    return changedPixels (a, b, area) == 0;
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

// Three knobs turned with the real pointer, a stage dragged onto another slot and a preset loaded from the
// preset bar are five steps: five presses of Ctrl+Z on the real keyboard bring back what the application
// saved before them, byte for byte, and five of Ctrl+Shift+Z and Ctrl+Y in turn what it saved after.
TEST (StandaloneApplication, CtrlZFiveTimesUndoesKnobsADropAndAPresetAndRedoingBringsThemBack)
{
    // Its own X server: nothing else moves the pointer or takes the keyboard while it types.
    const Display display (Display::Kind::own);
    if (display.name.isEmpty())
        GTEST_SKIP() << "no Xvfb: this test types on a private X server (scripts/setup.sh installs xvfb)";
    if (!onPath ("xdotool") || !onPath ("import"))
        GTEST_SKIP() << "xdotool or ImageMagick is not installed (scripts/setup.sh installs them)";

    const juce::TemporaryFile home;
    ASSERT_TRUE (home.getFile().createDirectory());
    const juce::StringArray env{"DISPLAY=" + display.name, "HOME=" + home.getFile().getFullPathName()};
    const auto settingsFile = home.getFile().getChildFile (".Tallowbright/Tallowbright.settings");

    // With TALLOWBRIGHT_SNAPSHOT_DIR set, the screen at each point of the chain.
    const juce::File pictures (juce::SystemStats::getEnvironmentVariable ("TALLOWBRIGHT_SNAPSHOT_DIR", {}));
    std::function<void()> parkPointer;
    const auto look = [&] (const char* name)
    {
        parkPointer();
        auto screen = screenshot (env);
        if (pictures != juce::File() && screen.isValid() && pictures.createDirectory())
        {
            const auto file = pictures.getChildFile (juce::String ("undo-chain-") + name + ".png");
            file.deleteFile();
            juce::FileOutputStream out (file);
            juce::PNGImageFormat().writeImageToStream (screen, out);
        }
        return screen;
    };

    juce::StringArray appCommand{"/usr/bin/env"};
    appCommand.addArray (env);
    appCommand.add (TALLOWBRIGHT_STANDALONE_PATH);
    Started app (shellQuoted (appCommand));
    ASSERT_GT (app.processId(), 0) << TALLOWBRIGHT_STANDALONE_PATH;

    const auto windowId = findWindow (env, "Tallowbright");
    ASSERT_TRUE (windowId.isNotEmpty()) << "the application's window did not appear";
    juce::Thread::sleep (1000);
    waitUntilIdle (app.processId(), 15000);
    const auto window = windowGeometry (env, windowId);
    ASSERT_TRUE (window.has_value());
    ASSERT_GE (window->getWidth(), editorWidth);
    const auto border = (window->getWidth() - editorWidth) / 2;
    const juce::Point<int> editor (window->getX() + border, window->getBottom() - border - editorHeight);

    const auto settle = [&]
    {
        juce::Thread::sleep (200);
        waitUntilIdle (app.processId(), 15000);
    };
    const auto moveTo = [&] (juce::Point<int> p)
    {
        pointer (env, {"mousemove", juce::String (editor.x + p.x), juce::String (editor.y + p.y)});
        juce::Thread::sleep (60);
    };
    const auto press = [&] (const char* action)
    {
        pointer (env, {action, "1"});
        juce::Thread::sleep (60);
    };
    // Pressed, moved in steps and released only once the application has caught up with the moves.
    const auto drag = [&] (juce::Point<int> from, juce::Point<int> to)
    {
        moveTo (from);
        press ("mousedown");
        for (int step = 1; step <= 8; ++step)
            moveTo (from + (to - from) * step / 8);
        settle();
        press ("mouseup");
        settle();
    };
    const auto click = [&] (juce::Point<int> at)
    {
        moveTo (at);
        press ("click");
        settle();
    };
    const auto type = [&] (const char* keys)
    {
        run (env, {"xdotool", "key", keys});
        settle();
    };
    // Where a click does nothing but give the editor the keyboard, and no tooltip shows.
    const juce::Point<int> zelModeCaption (35, 545);
    parkPointer = [&]
    {
        moveTo (zelModeCaption);
        settle();
    };
    const auto inEditor = [&editor] (juce::Rectangle<int> area) { return area + editor; };

    const auto before = settledState (settingsFile, {}, 40000);
    ASSERT_GT (before.getSize(), 0u) << "the application wrote no state within 40 s";
    const auto start = look ("1-start");
    ASSERT_TRUE (start.isValid()) << "the screen could not be read";

    // The default order: saturation, pre-width, FET, post-width, opto. A knob's picture shows its turn.
    struct Knob
    {
        const char* name;
        juce::Rectangle<int> bounds; // on the editor
        int dragY;                   // up turns it up
    };
    const Knob knobs[] = {{"DRIVE", {105, 137, 80, 95}, -40},
                          {"FET INPUT", {413, 137, 84, 96}, -40},
                          {"MIX", {1056, 38, 88, 100}, 40}};
    auto screen = start;

    for (const auto& knob : knobs)
    {
        SCOPED_TRACE (knob.name);
        const auto centre = knob.bounds.getCentre().translated (0, -10);
        drag (centre, centre.translated (0, knob.dragY));
        parkPointer();
        const auto now = screenshot (env);
        ASSERT_GT (changedPixels (now, screen, inEditor (knob.bounds)), 50)
            << "the drag did not turn the knob";
        screen = now;
    }
    const auto knobsTurned = look ("2-knobs-turned");

    // The opto panel, taken by a bare patch of its face, onto the first slot.
    const auto optoTitle = titleBand (start, editor, 4);
    ASSERT_NE (test::differingPixels (optoTitle, titleBand (start, editor, 0)), 0);
    // A drag that left the panels where they were (about one in ten in the sanitiser builds, as in the test
    // above) is made again: it added no step.
    juce::Image dropped;
    for (int attempt = 1; attempt <= 3; ++attempt)
    {
        drag ({830, 420}, {50, 420});
        dropped = look ("3-opto-dropped-first");
        if (test::differingPixels (titleBand (dropped, editor, 0), optoTitle) == 0)
            break;
        ASSERT_EQ (test::differingPixels (titleBand (dropped, editor, 4), optoTitle), 0)
            << "the drag moved the panels, but not the opto panel into the first slot";
        std::cout << "[ repeated ] the drag left the panels where they were; attempt " << attempt + 1
                  << std::endl;
    }
    ASSERT_EQ (test::differingPixels (titleBand (dropped, editor, 0), optoTitle), 0)
        << "three drags did not bring the opto panel to the first slot";

    // From settings of no preset, the preset bar's "<" goes to the last of the factory's.
    const juce::Rectangle<int> presetName (1027, 493, 116, 22);
    click ({1014, 504});
    const auto presetLoaded = look ("4-preset-loaded");
    ASSERT_GT (changedPixels (presetLoaded, dropped, inEditor (presetName)), 50) << "no preset was loaded";
    ASSERT_GT (changedPixels (presetLoaded, dropped, inEditor ({0, 0, 1000, 520})), 1000)
        << "the preset changed nothing in the chain";

    const auto after = settledState (settingsFile, before, 60000);
    ASSERT_GT (after.getSize(), 0u) << "the state after the chain was not saved within 60 s";

    // Four presses leave the first knob turned; the fifth turns it back.
    click (zelModeCaption);
    for (int undo = 1; undo <= 4; ++undo)
        type ("ctrl+z");
    const auto fourUndone = look ("5-four-undone");
    EXPECT_TRUE (sameArea (fourUndone, knobsTurned, inEditor (knobs[0].bounds)));
    EXPECT_FALSE (sameArea (fourUndone, start, inEditor (knobs[0].bounds)));
    type ("ctrl+z");
    const auto allUndone = look ("6-all-undone");
    EXPECT_TRUE (sameArea (allUndone, start, inEditor ({0, 0, 1200, 520})))
        << "the editor does not look as it did before the chain";

    EXPECT_TRUE (savedStateBecomes (settingsFile, before, 30000))
        << "saved after five undos:\n"
        << readable (savedState (settingsFile)) << "\nsaved before the chain:\n"
        << readable (before);

    for (const auto* keys : {"ctrl+shift+z", "ctrl+y", "ctrl+shift+z", "ctrl+y", "ctrl+shift+z"})
        type (keys);
    const auto allRedone = look ("7-all-redone");
    EXPECT_TRUE (sameArea (allRedone, presetLoaded, inEditor ({0, 0, 1200, 520})))
        << "the editor does not look as it did after the chain";

    EXPECT_TRUE (savedStateBecomes (settingsFile, after, 30000))
        << "saved after five redos:\n"
        << readable (savedState (settingsFile)) << "\nsaved after the chain:\n"
        << readable (after);

    clickCloseButton (env, *window, border);
    EXPECT_TRUE (app.finished (15000)) << "the application did not quit";
}

#endif
