#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

// A value typed into a control's box, in the unit its box shows (the suffix " dB", " %", " Hz" or none):
// a number, optionally followed by that unit; in a Hz box "k" or "kHz" multiplies by 1000. Anything
// else, or a number that is not finite, is no value.
std::optional<double> parseTypedValue (const juce::String& text, const juce::String& unitSuffix);

// The editor's knobs and sliders: the framework's slider with the gestures users of audio software
// expect on top of the framework's own (drag, Ctrl-drag velocity mode, double-click and Alt-click reset):
// Shift-drag adjusts at a tenth of the normal speed, and typed text that is not a value in the box's
// unit leaves the value as it was instead of being read as 0.
class FineTuneSlider : public juce::Slider
{
public:
    using juce::Slider::Slider;

    static constexpr int fineDragFactor = 10;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    double getValueFromText (const juce::String&) override;

private:
    bool fineDrag = false;
    int normalSensitivity = 250;
    bool normalSnapsToMouse = true;
};
