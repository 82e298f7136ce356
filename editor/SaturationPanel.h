#pragma once

#include "editor/DisplayComponents.h"
#include "editor/DragPanel.h"
#include "editor/LookAndFeels.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// Panel of the saturation stage: input and drive, the Even/Odd character pair, bypass and the scope.
class SaturationPanel : public DragPanel
{
public:
    SaturationPanel (juce::AudioProcessorValueTreeState& parameterTree, juce::LookAndFeel* knobLookAndFeel,
                     juce::LookAndFeel* toggleLookAndFeel);
    ~SaturationPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Colour of the glow behind the drive knob for a drive proportion 0..1; transparent at or below half.
    static juce::Colour driveGlowColour (float driveProportion) noexcept;

private:
    void selectCharacter (bool odd);
    void showCharacter (bool odd);

    juce::AudioProcessorValueTreeState& parameters;
    RatioButtonLookAndFeel ratioLookAndFeel;

public:
    FineTuneSlider inputKnob, driveKnob;
    juce::TextButton evenButton{"Even"}, oddButton{"Odd"};
    juce::ToggleButton bypassButton{"Bypass"};
    WaveformScope scope;
    juce::Label inputLabel, driveLabel;

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    std::unique_ptr<SliderAttachment> inputAttachment, driveAttachment;
    std::unique_ptr<ButtonAttachment> bypassAttachment;
    // The Even/Odd pair follows "SAT_TYPE" from anywhere: host automation, undo, a preset.
    std::unique_ptr<juce::ParameterAttachment> characterAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SaturationPanel)
};
