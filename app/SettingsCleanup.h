#pragma once

#include <juce_core/juce_core.h>

// JUCE 7.0.5 saves a settings file by writing "<name>_temp<hex>.settings" beside it and renaming that
// over it; a crash or a kill during the write leaves the temporary file behind, and nothing else removes
// it. This removes such files next to settingsFile, but only those unchanged for a minute, so that a write
// another instance has under way is left alone. Gives back how many it removed. The framework's naming is
// held by JuceWorkaround.SettingsAreSavedThroughATemporaryFileNamedAfterThem.
int removeStaleTemporarySettings (const juce::File& settingsFile,
                                  juce::Time now = juce::Time::getCurrentTime());
