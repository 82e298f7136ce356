#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace test
{
// XDG_DATA_HOME pointed at an empty scratch folder for the object's lifetime, so that the user presets of
// whoever runs the tests are neither seen nor touched. Programs the test starts inherit it.
struct ScratchDataHome
{
    juce::TemporaryFile folder;
    juce::String previous = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});

    ScratchDataHome()
    {
        folder.getFile().createDirectory();
        setenv ("XDG_DATA_HOME", folder.getFile().getFullPathName().toRawUTF8(), 1);
    }

    ~ScratchDataHome()
    {
        if (previous.isEmpty())
            unsetenv ("XDG_DATA_HOME");
        else
            setenv ("XDG_DATA_HOME", previous.toRawUTF8(), 1);
        folder.getFile().deleteRecursively();
    }

    JUCE_DECLARE_NON_COPYABLE (ScratchDataHome)
};
} // namespace test
