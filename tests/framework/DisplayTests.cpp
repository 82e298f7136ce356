// What JUCE 7.0.5's standalone wrapper does without an X display, which the desktop application works
// around.

#include "engine/KestrelProcessor.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>

// The wrapper's header takes the modules above as given.
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

// The wrapper's holder makes its processor here as in the application.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KestrelProcessor();
}

// Without a display the framework lists no screen, and the wrapper's window centres itself on the first
// one it lists, taking the program down. The application says what it needs and ends before it makes its
// window (app/StandaloneApp.cpp).
TEST (JuceWorkaround, StandaloneWindowWithoutADisplayCrashesTheProgram)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    EXPECT_EXIT (
        {
            unsetenv ("DISPLAY");
            if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
                std::_Exit (0);
            juce::StandaloneFilterWindow window ("Tallowbright", juce::Colours::black, nullptr, false);
            std::_Exit (0);
        },
        testing::KilledBySignal (SIGSEGV), "")
        << "JUCE's standalone window survives the lack of a display now: the application's check for one "
           "in app/StandaloneApp.cpp still says what it needs, but no longer for this reason; remove this "
           "test and its entry in cmake/JuceVersion.cmake.";
}
