#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

// The four drawing styles of the editor's controls. Each overrides its drawing functions and, for
// the sliders, the value box font; everything else (layout, fonts of other components) stays
// LookAndFeel_V4.

// The font of a slider's value box: the box's own font, made smaller only as far as the widest text
// the slider's range can show needs to fit the box whole (JUCE would otherwise squash or elide it).
juce::Font valueBoxFont (juce::Label& valueBox);

class ModernKnobLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    // Knob radius for a rotary area: half the shorter side (integer halving) less the scale's margin.
    static float knobRadius (int width, int height) noexcept;

    // Text of one scale-end or midpoint label: whole numbers plain, anything else with one decimal.
    static juce::String rangeLabelText (double value);

    // Labels at proportions 0, 0.5 and 1 of the range (the midpoint is the linear one, even when skewed).
    static std::array<juce::String, 3> rangeLabels (double minimum, double maximum);

    // Boxes of the three range labels for a rotary area, each kept inside the component's bounds:
    // the midpoint above the scale, the ends below their scale ends, at least minimumEndLabelGap
    // apart so that small knobs' end labels do not read as one word.
    static std::array<juce::Rectangle<int>, 3> rangeLabelAreas (juce::Rectangle<int> rotaryArea,
                                                                float rotaryStartAngle, float rotaryEndAngle,
                                                                juce::Rectangle<int> componentBounds);
    static constexpr int minimumEndLabelGap = 12;

    // Where each range label's text is drawn in its box: the ends lean towards the knob, the midpoint
    // is centred.
    static std::array<juce::Rectangle<float>, 3>
    rangeLabelTextBounds (const std::array<juce::String, 3>& labels,
                          const std::array<juce::Rectangle<int>, 3>& areas);
    static constexpr float rangeLabelFontHeight = 8.5f;

    // Centres of the scale's eleven dots, less any that a range label's text covers: on the panels'
    // knobs the midpoint label sits on the top dot, and the two read together as "Q" for "0".
    static std::vector<juce::Point<float>> scaleDots (juce::Rectangle<int> rotaryArea, float rotaryStartAngle,
                                                      float rotaryEndAngle,
                                                      const std::array<juce::Rectangle<float>, 3>& labelText);

    juce::Font getLabelFont (juce::Label&) override;
};

class ModernButtonLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;
};

class RatioButtonLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
};

class ZelSliderLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                           juce::Slider&) override;

    // Green to yellow to red across the whole track, so a point's colour depends on where it sits
    // on the track, not on how long the fill is.
    static juce::ColourGradient fillGradient (float trackX, float trackWidth, float centreY);

    juce::Font getLabelFont (juce::Label&) override;
};
