#pragma once

#include "editor/FineTuneSlider.h"
#include "engine/Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The drag description of each stage's panel, indexed by StageIndex.
inline constexpr std::array<const char*, stageCount> panelDragDescriptions{
    "SAT_PANEL", "FET_PANEL", "OPTO_PANEL", "PRE_WIDTH_PANEL", "POST_WIDTH_PANEL"};

// The rotary knob style shared by the panels and the editor's global column: look-and-feel, text box
// below (textBoxWidth wide), double-click value, value suffix and decimals.
void styleRotaryKnob (juce::Slider& slider, juce::LookAndFeel* knobLookAndFeel, double doubleClickValue,
                      const juce::String& suffix, int decimalPlaces, int textBoxWidth);

// A button's write to its parameter as one complete change gesture (begin, set, end), so that a host in
// touch mode records it; written even when unchanged, as a click on a lit button is.
inline void writeAsOneGesture (juce::RangedAudioParameter& parameter, float denormalisedValue)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (denormalisedValue));
    parameter.endChangeGesture();
}

// Base of the five stage panels: the textured face, the header title and screws, the panel drag
// that reorders the chain, and the set-up recipes every knob and caption of the panels share.
class DragPanel : public juce::Component, public juce::SettableTooltipClient
{
public:
    DragPanel (const juce::String& panelTitle, const juce::String& dragDescription);

    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

protected:
    void setupKnob (juce::Slider&, juce::LookAndFeel*, float doubleClickValue, const juce::String& suffix,
                    int decimalPlaces);
    void setupLabel (juce::Label&, const juce::String& text);

private:
    void renderFace (int width, int height, float pixelScale);

    const juce::String dragId;
    const juce::String title;
    juce::Image backgroundImage;
    // Device pixels per panel pixel the face was rendered at: the editor's size times the host's or
    // the desktop's scale, so that a scaled face is as sharp as the vector drawing over it.
    float faceScale = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DragPanel)
};

// Layout helpers every stage panel uses.
namespace panelLayout
{
// A w x h rectangle centred in an area, halving with integers.
inline juce::Rectangle<int> centred (juce::Rectangle<int> area, int w, int h)
{
    return {area.getX() + (area.getWidth() - w) / 2, area.getY() + (area.getHeight() - h) / 2, w, h};
}

inline juce::Rectangle<int> leftHalf (juce::Rectangle<int> row)
{
    return row.withWidth (row.getWidth() / 2);
}
inline juce::Rectangle<int> rightHalf (juce::Rectangle<int> row)
{
    return row.withTrimmedLeft (row.getWidth() / 2);
}

// The panels' working area: 10 pixels off the left and right, the full height.
inline juce::Rectangle<int> workArea (const juce::Component& panel)
{
    return {10, 0, juce::jmax (panel.getWidth() - 20, 0), panel.getHeight()};
}
} // namespace panelLayout
