#include "editor/KestrelEditor.h"

#include "engine/KestrelProcessor.h"

KestrelEditor::KestrelEditor (KestrelProcessor& owner) : juce::GenericAudioProcessorEditor (owner)
{
    setSize (1200, 570);
}
