#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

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

// The tooltip window of a component, alive only while the pointer is over that component or one of its
// children: the framework's window looks for the pointer about ten times a second for as long as it
// lives, and an editor left open on a quiet track should not wake at all for tips nobody can see.
class HoverTooltips : private juce::MouseListener, private juce::AsyncUpdater
{
public:
    HoverTooltips (juce::Component& owner, int delayMilliseconds);
    ~HoverTooltips() override;

    // The window, made now if the pointer has not brought it yet.
    juce::TooltipWindow& window();
    bool isShowingWindow() const noexcept { return tooltipWindow.has_value(); }

private:
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void handleAsyncUpdate() override;

    juce::Component& owner;
    const int delay;
    std::optional<juce::TooltipWindow> tooltipWindow;
};
