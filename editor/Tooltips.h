#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// What each control and display does, in one table keyed by its parameter ID or, for the displays and the
// panels, by a name of its own. Empty for an unknown key.
juce::String tooltipText (const juce::String& key);

// A knob's or slider's tooltip: its text, its range in the unit its box shows, and the gestures.
juce::String sliderTooltip (const juce::String& key, const juce::Slider& slider);

// A knob or slider attached to its parameter, with its tooltip: each names its parameter once. The slider's
// style and unit are set before, the attachment gives it its range.
std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>
attachWithTooltip (juce::AudioProcessorValueTreeState& parameters, const juce::String& id,
                   juce::Slider& slider);
