#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What each control and display does, in one table keyed by its parameter ID or, for the displays and the
// panels, by a name of its own. Empty for an unknown key.
juce::String tooltipText (const juce::String& key);

// A knob's or slider's tooltip: its text, its range in the unit its box shows, and the gestures.
juce::String sliderTooltip (const juce::String& key, const juce::Slider& slider);
