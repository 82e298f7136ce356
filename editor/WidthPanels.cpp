/*
 * Builds, lays out and decorates a panel with a goniometer, two knobs and two toggles, bound to
 * parameters in the shared tree. The base constructor does all the wiring from a set of parameter
 * IDs, and the two derived panels only supply their IDs and drag description. The look-and-feels
 * arrive as raw pointers that the panel does not own, so the destructor detaches them from the
 * controls.
 */
#include "editor/WidthPanels.h"

#include "editor/Palette.h"
#include "editor/Tooltips.h"

WidthPanel::WidthPanel (const juce::String& dragDescription, const ParameterIds& ids,
                        juce::AudioProcessorValueTreeState& parameterTree, juce::LookAndFeel* knobLookAndFeel,
                        juce::LookAndFeel* toggleLookAndFeel)
    : DragPanel ("WIDTH", dragDescription)
{
    setupKnob (widthKnob, knobLookAndFeel, 0.0f, " %", 0);
    setupKnob (hpfKnob, knobLookAndFeel, 20.0f, " Hz", 0);

    widthAttachment = attachWithTooltip (parameterTree, ids.width, widthKnob);
    hpfAttachment = attachWithTooltip (parameterTree, ids.hpf, hpfKnob);

    for (auto* toggle : {&bypassButton, &listenButton})
    {
        toggle->setLookAndFeel (toggleLookAndFeel);
        addAndMakeVisible (*toggle);
    }

    // A button attachment keeps its toggle and parameter in sync both ways, and refers to both for
    // as long as it exists.
    bypassAttachment = std::make_unique<ButtonAttachment> (parameterTree, ids.bypass, bypassButton);
    listenAttachment = std::make_unique<ButtonAttachment> (parameterTree, ids.listen, listenButton);

    setupLabel (widthLabel, "WIDTH");
    setupLabel (hpfLabel, "SC HPF");
    addAndMakeVisible (goniometer);
}

// Runs before the member controls are destroyed, so none of them still refers to a look-and-feel
// that its owner may delete next.
WidthPanel::~WidthPanel()
{
    widthKnob.setLookAndFeel (nullptr);
    hpfKnob.setLookAndFeel (nullptr);
    bypassButton.setLookAndFeel (nullptr);
    listenButton.setLookAndFeel (nullptr);
}

void WidthPanel::paint (juce::Graphics& g)
{
    DragPanel::paint (g);

    const auto w = getWidth();
    const auto h = getHeight();

    // The cast picks the overload that takes alpha from 0 to 255; 51 is 20 % opacity.
    g.setColour (palette::black.withAlpha ((juce::uint8) 51));
    g.fillRect (0, 0, 7, h);
    g.fillRect (w - 7, 0, 7, h);

    g.setColour (palette::screw);
    // Centres each 4 pixel rivet in its 7 pixel strip, 1.5 from either side: at a width of 200 the
    // right ones span 194.5 to 198.5. The bottom offset mirrors the 10 pixel gap at the top.
    const auto right = (float) w - 5.5f;
    const auto bottom = (float) h - 14.0f;

    for (const auto& rivet :
         {juce::Point<float> (1.5f, 10.0f), {1.5f, bottom}, {right, 10.0f}, {right, bottom}})
        g.fillEllipse (rivet.x, rivet.y, 4.0f, 4.0f);
}

void WidthPanel::resized()
{
    using namespace panelLayout;
    DragPanel::resized();

    const auto half = getWidth() / 2;
    const auto h = getHeight();
    auto area = workArea (*this);

    // Each removeFromTop takes a slice and shrinks area, so the order of these calls is the order
    // down the panel, and changing one height shifts everything below it in this column.
    area.removeFromTop (42);
    goniometer.setBounds (centred (area.removeFromTop (130), 120, 120));
    area.removeFromTop (8);

    const auto knobs = area.removeFromTop (110);
    widthKnob.setBounds (centred (leftHalf (knobs), 88, 100));
    hpfKnob.setBounds (centred (rightHalf (knobs), 84, 96));
    widthLabel.setBounds (15, knobs.getBottom(), half - 15, 16);
    hpfLabel.setBounds (half, knobs.getBottom(), half - 10, 16);

    // The toggles hang from the panel's bottom edge instead of the column above: SC Listen ends at
    // h - 36 and Bypass starts 2 pixels lower.
    listenButton.setBounds (half - 52, h - 60, 105, 24);
    bypassButton.setBounds (half - 52, h - 34, 105, 24);
}

PreWidthPanel::PreWidthPanel (juce::AudioProcessorValueTreeState& parameterTree,
                              juce::LookAndFeel* knobLookAndFeel, juce::LookAndFeel* toggleLookAndFeel)
    : WidthPanel (panelDragDescriptions[preWidthStage],
                  {.width = ParamIDs::width,
                   .hpf = ParamIDs::preWidthHpf,
                   .bypass = ParamIDs::preWidthBypass,
                   .listen = ParamIDs::preWidthScListen},
                  parameterTree, knobLookAndFeel, toggleLookAndFeel)
{
}

// The width ID here is finalWidth, which does not follow the postWidth prefix of the other three.
PostWidthPanel::PostWidthPanel (juce::AudioProcessorValueTreeState& parameterTree,
                                juce::LookAndFeel* knobLookAndFeel, juce::LookAndFeel* toggleLookAndFeel)
    : WidthPanel (panelDragDescriptions[postWidthStage],
                  {.width = ParamIDs::finalWidth,
                   .hpf = ParamIDs::postWidthHpf,
                   .bypass = ParamIDs::postWidthBypass,
                   .listen = ParamIDs::postWidthScListen},
                  parameterTree, knobLookAndFeel, toggleLookAndFeel)
{
}
