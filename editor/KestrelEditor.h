#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class KestrelProcessor;

// Interim editor: the framework's generic parameter editor until the panel editor lands.
class KestrelEditor : public juce::GenericAudioProcessorEditor
{
public:
    explicit KestrelEditor (KestrelProcessor& owner);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestrelEditor)
};
