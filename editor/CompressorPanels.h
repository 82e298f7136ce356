/*
 * Declares the two compressor panels, each owning its controls, its meter and the attachments that
 * tie the controls to the parameter tree. Controls and meters are public, while attachments stay
 * private. Member order matters: members are destroyed in reverse, so attachments go before the
 * controls they listen to.
 */
#pragma once

#include "editor/DragPanel.h"
#include "editor/LookAndFeels.h"
#include "editor/VUMeter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

// Panel of the FET compressor: five knobs, the ratio column, listen and bypass, and its meter.
class FETPanel : public DragPanel
{
public:
    // The look-and-feels are not owned and must outlive the panel, as must the tree.
    FETPanel (juce::AudioProcessorValueTreeState& parameterTree, juce::LookAndFeel* knobLookAndFeel,
              juce::LookAndFeel* toggleLookAndFeel);
    ~FETPanel() override;

    void resized() override;

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    // Handles a click: updates the buttons, then writes the parameter. showRatio() only updates
    // the buttons.
    void selectRatio (int index);
    void showRatio (int index);

    // Kept because selectRatio() looks the ratio parameter up on each click.
    juce::AudioProcessorValueTreeState& parameters;
    // Declared before ratioButtons so that it is destroyed after them.
    RatioButtonLookAndFeel ratioLookAndFeel;

public:
    VUMeter grMeter;
    juce::Label grLabel;

    FineTuneSlider inputKnob, attackKnob, releaseKnob, outputKnob, scHpfKnob;
    // The position is the parameter value: index 0 is "4:1", index 4 is "ALL". Reordering the
    // buttons would change which ratio each selects.
    std::array<juce::TextButton, 5> ratioButtons{juce::TextButton ("4:1"), juce::TextButton ("8:1"),
                                                 juce::TextButton ("12:1"), juce::TextButton ("20:1"),
                                                 juce::TextButton ("ALL")};
    juce::ToggleButton bypassButton{"Bypass"}, listenButton{"SC Listen"};
    juce::Label inputLabel, attackLabel, releaseLabel, outputLabel, scHpfLabel;

private:
    std::unique_ptr<SliderAttachment> inputAttachment, attackAttachment, releaseAttachment, outputAttachment;
    std::unique_ptr<ButtonAttachment> bypassAttachment;
    std::unique_ptr<SliderAttachment> scHpfAttachment;
    std::unique_ptr<ButtonAttachment> listenAttachment;
    // The ratio column follows "FET_RATIO" from anywhere: host automation, undo, a preset.
    std::unique_ptr<juce::ParameterAttachment> ratioAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FETPanel)
};

// Panel of the opto compressor: peak reduction, gain, sidechain filter, listen and bypass, and its meter.
class OptoPanel : public DragPanel
{
public:
    // Takes the same lifetimes as FETPanel, but keeps no reference to the tree: it is needed only
    // to create the attachments.
    OptoPanel (juce::AudioProcessorValueTreeState& parameterTree, juce::LookAndFeel* knobLookAndFeel,
               juce::LookAndFeel* toggleLookAndFeel);
    ~OptoPanel() override;

    void resized() override;

    VUMeter grMeter;
    juce::Label grLabel;

    FineTuneSlider peakKnob, gainKnob, scHpfKnob;
    juce::ToggleButton bypassButton{"Bypass"}, listenButton{"SC Listen"};
    juce::Label peakLabel, gainLabel, scHpfLabel;

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    // Declared after the knobs and toggles, so these detach while their controls still exist.
    std::unique_ptr<SliderAttachment> peakAttachment, gainAttachment, scHpfAttachment;
    std::unique_ptr<ButtonAttachment> bypassAttachment, listenAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OptoPanel)
};
