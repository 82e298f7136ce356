/*
 * Declares a shared width panel and its two concrete variants, which differ only in what their
 * constructors pass to the base. The base constructor is protected, so a panel is created through
 * a derived class, and the controls are public members that outside code can reach directly.
 */
#pragma once

#include "editor/DisplayComponents.h"
#include "editor/DragPanel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The two width stages share everything but their parameters and drag descriptions.
class WidthPanel : public DragPanel
{
public:
    ~WidthPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    Goniometer goniometer;
    FineTuneSlider widthKnob, hpfKnob;
    juce::Label widthLabel, hpfLabel;
    juce::ToggleButton bypassButton{"Bypass"}, listenButton{"SC Listen"};

protected:
    // Used only during construction. All four members have the same type, so callers name them to
    // avoid a silent swap; designated initialisers must keep this order.
    struct ParameterIds
    {
        const char* width;
        const char* hpf;
        const char* bypass;
        const char* listen;
    };

    WidthPanel (const juce::String& dragDescription, const ParameterIds& ids,
                juce::AudioProcessorValueTreeState& parameterTree, juce::LookAndFeel* knobLookAndFeel,
                juce::LookAndFeel* toggleLookAndFeel);

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    // Declared after the controls so that they are destroyed first: an attachment unregisters from
    // its control on destruction and needs it alive.
    std::unique_ptr<SliderAttachment> widthAttachment, hpfAttachment;
    std::unique_ptr<ButtonAttachment> bypassAttachment, listenAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WidthPanel)
};

class PreWidthPanel : public WidthPanel
{
public:
    PreWidthPanel (juce::AudioProcessorValueTreeState& parameterTree, juce::LookAndFeel* knobLookAndFeel,
                   juce::LookAndFeel* toggleLookAndFeel);
};

class PostWidthPanel : public WidthPanel
{
public:
    PostWidthPanel (juce::AudioProcessorValueTreeState& parameterTree, juce::LookAndFeel* knobLookAndFeel,
                    juce::LookAndFeel* toggleLookAndFeel);
};
