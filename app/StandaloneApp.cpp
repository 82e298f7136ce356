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

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// A desktop logout, a session manager or `kill` ends the application with SIGTERM, SIGHUP or SIGINT. The
// handler only writes a byte to a pipe; the message loop reads it and quits as the close button does,
// saving the state on the way.
class QuitOnSignals
{
public:
    explicit QuitOnSignals (std::function<void()> onSignal)
    {
        if (pipe2 (fds, O_CLOEXEC | O_NONBLOCK) != 0)
            return;

        writeEnd = fds[1];
        juce::LinuxEventLoop::registerFdCallback (fds[0],
                                                  [onSignal = std::move (onSignal)] (int fd)
                                                  {
                                                      char bytes[16];
                                                      while (read (fd, bytes, sizeof (bytes)) > 0)
                                                      {
                                                      }
                                                      onSignal();
                                                  });

        struct sigaction action = {};
        action.sa_handler = [] (int)
        {
            const char byte = 1;
            [[maybe_unused]] const auto written = write (writeEnd, &byte, 1);
        };
        sigemptyset (&action.sa_mask);
        action.sa_flags = SA_RESTART;

        for (const int signal : quitSignals)
            sigaction (signal, &action, nullptr);
    }

    ~QuitOnSignals()
    {
        if (writeEnd < 0)
            return;

        for (const int signal : quitSignals)
            std::signal (signal, SIG_DFL);

        juce::LinuxEventLoop::unregisterFdCallback (fds[0]);
        writeEnd = -1;
        close (fds[0]);
        close (fds[1]);
    }

private:
    static constexpr int quitSignals[] = {SIGTERM, SIGINT, SIGHUP};
    static inline volatile sig_atomic_t writeEnd = -1;
    int fds[2] = {-1, -1};

    JUCE_DECLARE_NON_COPYABLE (QuitOnSignals)
};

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
        options.millisecondsBeforeSaving = 3000;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return "Tallowbright"; }
    const juce::String getApplicationVersion() override { return TALLOWBRIGHT_VERSION_STRING; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        removeStaleTemporarySettings (appProperties.getUserSettings()->getFile());

        mainWindow = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            appProperties.getUserSettings(), false);

        jackKeeper = std::make_unique<JackKeeper> (mainWindow->getDeviceManager(), *mainWindow);
        mainWindow->setVisible (true);
        quitOnSignals = std::make_unique<QuitOnSignals> ([this] { systemRequestedQuit(); });
        startTimer (autosaveMilliseconds);
    }

    void shutdown() override
    {
        stopTimer();
        quitOnSignals = nullptr;
        jackKeeper = nullptr;
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100,
                                         []
                                         {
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
    // Even a crash loses at most the last few seconds: the state goes into the settings, which write
    // themselves (to a new file, renamed over the old one) a few seconds after it changes.
    static constexpr int autosaveMilliseconds = 5000;

    void timerCallback() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();
    }

    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    std::unique_ptr<JackKeeper> jackKeeper;
    std::unique_ptr<QuitOnSignals> quitOnSignals;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new TallowbrightApplication();
}

#endif
