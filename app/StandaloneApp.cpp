// The desktop application: the framework's standalone wrapper with this product's identity and
// settings file. Only the Standalone format references it.
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#if JucePlugin_Build_Standalone && JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "app/JackKeeper.h"
#include "app/SettingsCleanup.h"
#include "engine/KestrelProcessor.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace
{
// The framework's window with Undo and Redo in its Options menu, and a reset to the default settings that
// asks first and can be undone: the framework's own reset deletes the processor, and the history with it.
class TallowbrightWindow final : public juce::StandaloneFilterWindow
{
public:
    using juce::StandaloneFilterWindow::StandaloneFilterWindow;

private:
    enum MenuItem
    {
        audioSettings = 1, // the framework's numbers for its own items
        saveState,
        loadState,
        resetState,
        // Starts well above the framework's item numbers, because choose() passes what it does not
        // handle itself on to handleMenuResult().
        undoItem = 100,
        redoItem
    };

    // Null when there is no processor or it is of another type, so callers test the result before
    // use.
    KestrelProcessor* processor() const { return dynamic_cast<KestrelProcessor*> (getAudioProcessor()); }

    void buttonClicked (juce::Button* options) override
    {
        auto* p = processor();
        juce::PopupMenu menu;
        menu.addItem (undoItem, "Undo", p != nullptr && p->editHistory.canUndo());
        menu.addItem (redoItem, "Redo", p != nullptr && p->editHistory.canRedo());
        menu.addSeparator();
        menu.addItem (audioSettings, "Audio/MIDI Settings...");
        menu.addSeparator();
        menu.addItem (saveState, "Save current state...");
        menu.addItem (loadState, "Load a saved state...");
        menu.addSeparator();
        menu.addItem (resetState, "Reset to default state...");

        // The menu answers after this method has returned, and the window may be deleted by then;
        // the safe pointer turns null in that case.
        const juce::Component::SafePointer<TallowbrightWindow> window (this);
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (options),
                            [window] (int result)
                            {
                                if (window != nullptr)
                                    window->choose (result);
                            });
    }

    // Runs once the menu closes. A result of 0 means it was dismissed without a choice, so nothing
    // is done; items without a branch of their own go to the framework.
    void choose (int result)
    {
        auto* p = processor();
        if (result == undoItem && p != nullptr)
            p->editHistory.undo();
        else if (result == redoItem && p != nullptr)
            p->editHistory.redo();
        else if (result == resetState && p != nullptr)
            askToReset();
        else if (result != 0)
            handleMenuResult (result);
    }

    void askToReset()
    {
        const juce::Component::SafePointer<TallowbrightWindow> window (this);
        juce::AlertWindow::showOkCancelBox (
            juce::MessageBoxIconType::QuestionIcon, "Reset to the default state?",
            "Every setting goes back to the factory's \"Default\". Undo (Ctrl+Z) brings your settings back.",
            "Reset", "Cancel", this,
            juce::ModalCallbackFunction::create (
                [window] (int ok)
                {
                    // 1 is the OK button and 0 is Cancel. The window is tested first, as it may
                    // have gone while the question was open.
                    if (window == nullptr || ok != 1)
                        return;
                    // The processor is fetched afresh rather than kept from when the question was
                    // asked. The whole restore is recorded as a single step, so one Undo takes it
                    // back.
                    if (auto* p = window->processor())
                        p->editHistory.recordAsOneStep ([p]
                                                        { p->restoreSettings (*factoryPresetState (0)); });
                }));
    }
};

// A desktop logout, a session manager or `kill` ends the application with SIGTERM, SIGHUP or SIGINT. The
// handler only writes a byte to a pipe; the message loop reads it and quits as the close button does,
// saving the state on the way.
class QuitOnSignals
{
public:
    // Sets up in a fixed order: the pipe, then its reader, then the signal handlers, so that no
    // handler runs before there is a pipe to write to. If the pipe cannot be made, the signals
    // keep the handling they had.
    explicit QuitOnSignals (std::function<void()> onSignal)
    {
        // Non-blocking at both ends: the reader's loop ends when the pipe is empty instead of
        // hanging the message loop, and a handler never waits on a full pipe. O_CLOEXEC keeps the
        // pipe out of programs started from here.
        if (pipe2 (fds, O_CLOEXEC | O_NONBLOCK) != 0)
            return;

        writeEnd = fds[1];
        juce::LinuxEventLoop::registerFdCallback (fds[0],
                                                  [onSignal = std::move (onSignal)] (int fd)
                                                  {
                                                      char bytes[16];
                                                      // Empties the pipe before acting, so signals that
                                                      // pile up lead to one call: three waiting bytes come
                                                      // in one read, the next read fails, and onSignal()
                                                      // runs once.
                                                      while (read (fd, bytes, sizeof (bytes)) > 0)
                                                      {
                                                      }
                                                      onSignal();
                                                  });

        struct sigaction action = {};
        // A signal can interrupt the program anywhere, even inside an allocation, so only
        // async-signal-safe calls such as write() may be made here. The lambda captures nothing,
        // as it must convert to a plain function pointer.
        action.sa_handler = [] (int)
        {
            const char byte = 1;
            [[maybe_unused]] const auto written = write (writeEnd, &byte, 1);
        };
        sigemptyset (&action.sa_mask);
        // System calls that a signal interrupts are resumed where the system allows it, rather
        // than failing with EINTR in unrelated code.
        action.sa_flags = SA_RESTART;

        for (const int signal : quitSignals)
            sigaction (signal, &action, nullptr);
    }

    ~QuitOnSignals()
    {
        if (writeEnd < 0)
            return;

        // The default handling comes back first, so no handler can write to a descriptor that is
        // closed, or already reused, further down. The reader is unregistered before its end is
        // closed for the same reason.
        for (const int signal : quitSignals)
            std::signal (signal, SIG_DFL);

        juce::LinuxEventLoop::unregisterFdCallback (fds[0]);
        writeEnd = -1;
        close (fds[0]);
        close (fds[1]);
    }

private:
    static constexpr int quitSignals[] = {SIGTERM, SIGINT, SIGHUP};
    // Static because the handler has no object to reach, which allows for one QuitOnSignals at a
    // time. Below zero means that no pipe is open.
    static inline volatile sig_atomic_t writeEnd = -1;
    int fds[2] = {-1, -1};

    JUCE_DECLARE_NON_COPYABLE (QuitOnSignals)
};

// Owns the settings, the window and its helpers, and runs them from initialise() to shutdown().
// After an early finish the window and the helpers are still null, so the methods that can run
// then have to allow for that.
class TallowbrightApplication : public juce::JUCEApplication, private juce::Timer
{
public:
    TallowbrightApplication()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.folderName = {};
        options.osxLibrarySubFolder = "Application Support";
        options.commonToAllUsers = false;
        options.ignoreCaseOfKeyNames = false;
        options.doNotSave = false;
        // Adds to the autosave interval: a change made just after a tick waits up to 5 s to be
        // stored and 3 s more to be written, so about 8 s in all.
        options.millisecondsBeforeSaving = 3000;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return "Tallowbright"; }
    const juce::String getApplicationVersion() override { return TALLOWBRIGHT_VERSION_STRING; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String& commandLine) override
    {
        // Answered before anything opens a window, so they work on a server or over ssh too.
        const juce::ArgumentList arguments ("tallowbright", commandLine);
        if (arguments.containsOption ("--version"))
            return finishEarly ("tallowbright " TALLOWBRIGHT_VERSION_STRING "\n", 0);
        if (arguments.containsOption ("--help|-h"))
            return finishEarly (usage, 0);
        // Without a display JUCE 7.0.5's window centres itself on a screen that is not there and crashes
        // (JuceWorkaround.StandaloneWindowWithoutADisplayCrashesTheProgram); the user is told instead.
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            return finishEarly (noDisplayMessage(), 1);

        removeStaleTemporarySettings (appProperties.getUserSettings()->getFile());

        // The last argument leaves the settings in the hands of appProperties, which still has to
        // save them after the window is gone.
        mainWindow = std::make_unique<TallowbrightWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            appProperties.getUserSettings(), false);

        // Keeps references to the window and its device manager, so it is made after the window
        // and destroyed before it.
        jackKeeper = std::make_unique<JackKeeper> (mainWindow->getDeviceManager(), *mainWindow);
        mainWindow->setVisible (true);
        quitOnSignals = std::make_unique<QuitOnSignals> ([this] { systemRequestedQuit(); });
        startTimer (autosaveMilliseconds);
    }

    // Takes things down in the reverse of the order they were made in. The save comes last, to
    // write at once whatever is still waiting for the delayed one.
    void shutdown() override
    {
        stopTimer();
        quitOnSignals = nullptr;
        jackKeeper = nullptr;
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    // The state is saved before any dialog is dismissed. While modal components are open this
    // cancels them and tries again after 100 ms, giving them time to close, and quits only when
    // none was left to cancel.
    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100,
                                         []
                                         {
                                             // Looked up again because the application may have
                                             // ended during the delay.
                                             if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                 app->systemRequestedQuit();
                                         });
        }
        else
        {
            quit();
        }
    }

private:
    static constexpr const char* usage =
        "Usage: tallowbright [--help] [--version]\n"
        "Opens Tallowbright, a stereo dynamics and colouring effect, in a window of its own on the\n"
        "computer's audio devices (Options > Audio/MIDI Settings chooses them). The settings and the\n"
        "device set-up are kept between runs. To process audio files without a window, use\n"
        "tallowbright-render (see tallowbright-render --help).\n";

    // An empty DISPLAY counts as unset; any other value is quoted, so ":7" gives: cannot open the
    // display ":7".
    static juce::String noDisplayMessage()
    {
        const auto* display = std::getenv ("DISPLAY");
        return juce::String ("tallowbright: ") +
               (display == nullptr || *display == 0
                    ? juce::String ("no display: DISPLAY is not set")
                    : "cannot open the display \"" + juce::String (display) + "\"") +
               ". Tallowbright's window needs an X display (a desktop session, or ssh -X).\n"
               "To render audio files without a display, use tallowbright-render, for example:\n"
               "  tallowbright-render mix.wav mix-out.wav --preset \"Gentle Mix Bus\"\n";
    }

    // Success goes to standard output and failure to standard error, so scripts can tell them
    // apart. quit() only asks the message loop to end, which is why initialise() returns straight
    // after calling this.
    void finishEarly (const juce::String& text, int exitStatus)
    {
        (exitStatus == 0 ? std::cout : std::cerr) << text << std::flush;
        setApplicationReturnValue (exitStatus);
        quit();
    }

    // Even a crash loses at most the last few seconds: the state goes into the settings, which write
    // themselves (to a new file, renamed over the old one) a few seconds after it changes.
    static constexpr int autosaveMilliseconds = 5000;

    void timerCallback() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();
    }

    // Declared first and so destroyed last: the window uses these settings through a plain
    // pointer.
    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    std::unique_ptr<JackKeeper> jackKeeper;
    std::unique_ptr<QuitOnSignals> quitOnSignals;
};
} // namespace

// Outside the unnamed namespace, since the framework's start-up code links to this function by
// name. The separate declaration satisfies compilers that warn about external functions without a
// prototype.
juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new TallowbrightApplication();
}

#endif
