/*
 * Connects the saturation controls to their parameters and draws the decoration around them. The
 * knobs and the bypass button use JUCE's ready attachments, while the Even/Odd pair is tied to one
 * parameter by hand. A click on the pair goes through selectCharacter(), which updates the buttons
 * and writes the parameter; changes from elsewhere arrive through characterAttachment, which only
 * updates the buttons. paint() takes its positions from the bounds that resized() has set.
 */
#include "editor/SaturationPanel.h"

#include "editor/Palette.h"
#include "editor/Tooltips.h"

SaturationPanel::SaturationPanel (juce::AudioProcessorValueTreeState& parameterTree,
                                  juce::LookAndFeel* knobLookAndFeel, juce::LookAndFeel* toggleLookAndFeel)
    : DragPanel ("SATURATION", panelDragDescriptions[saturationStage])
    , parameters (parameterTree)
{
    setupKnob (inputKnob, knobLookAndFeel, 0.0f, " dB", 1);
    setupKnob (driveKnob, knobLookAndFeel, 0.0f, {}, 1);

    for (auto* button : {&evenButton, &oddButton})
    {
        // A click flips the button before onClick runs, so clicking the lit "Even" first turns it
        // off. selectCharacter() then lights it again.
        button->setClickingTogglesState (true);
        button->setLookAndFeel (&ratioLookAndFeel);
        addAndMakeVisible (*button);
    }

    auto* type = parameters.getParameter (ParamIDs::satType);
    jassert (type != nullptr);
    characterAttachment = std::make_unique<juce::ParameterAttachment> (
        *type, [this] (float value) { showCharacter (value > 0.5f); }, nullptr);
    // The attachment otherwise reports changes only, so without this call neither button would be
    // lit at the start.
    characterAttachment->sendInitialUpdate();

    // The handlers keep the pair exclusive, so no radio group.
    evenButton.onClick = [this] { selectCharacter (false); };
    oddButton.onClick = [this] { selectCharacter (true); };

    bypassButton.setLookAndFeel (toggleLookAndFeel);
    addAndMakeVisible (bypassButton);
    addAndMakeVisible (scope);

    // The attachments are declared after the controls in the class, so they are destroyed first
    // and detach while the controls still exist.
    inputAttachment = attachWithTooltip (parameters, ParamIDs::input, inputKnob);
    driveAttachment = attachWithTooltip (parameters, ParamIDs::drive, driveKnob);
    bypassAttachment = std::make_unique<ButtonAttachment> (parameters, ParamIDs::satBypass, bypassButton);

    setupLabel (inputLabel, "INPUT");
    setupLabel (driveLabel, "DRIVE");
}

SaturationPanel::~SaturationPanel()
{
    // The look-and-feels of the knobs and the bypass button come from the caller as plain
    // pointers, and the panel does not own them.
    inputKnob.setLookAndFeel (nullptr);
    driveKnob.setLookAndFeel (nullptr);
    evenButton.setLookAndFeel (nullptr);
    oddButton.setLookAndFeel (nullptr);
    bypassButton.setLookAndFeel (nullptr);
}

void SaturationPanel::selectCharacter (bool odd)
{
    // Needed even though the write below can come back through characterAttachment: if the
    // parameter already has this value nothing changes, and the clicked button would stay flipped.
    showCharacter (odd);
    writeAsOneGesture (*parameters.getParameter (ParamIDs::satType), odd ? 1.0f : 0.0f);
}

void SaturationPanel::showCharacter (bool odd)
{
    // A notification would run onClick and write the parameter again, in the middle of automation
    // or an undo.
    oddButton.setToggleState (odd, juce::dontSendNotification);
    evenButton.setToggleState (!odd, juce::dontSendNotification);
}

juce::Colour SaturationPanel::driveGlowColour (float driveProportion) noexcept
{
    if (driveProportion <= 0.5f)
        return palette::glowOrange.withAlpha (0.0f);

    const auto colour = driveProportion < 0.75f ? palette::glowOrange : palette::glowRed;
    // The opacity rises from 0 at half drive to 0.4 at full: 0.6 gives 0.08 in orange, and 0.75,
    // where red begins, gives 0.2.
    return colour.withAlpha ((driveProportion - 0.5f) * 0.4f * 2.0f);
}

void SaturationPanel::paint (juce::Graphics& g)
{
    DragPanel::paint (g);

    // Scales the knob's value to the proportion driveGlowColour() expects: 80 becomes 0.8, a glow
    // of opacity 0.24.
    const auto drive = (float) driveKnob.getValue() / 100.0f;

    if (drive > 0.5f)
    {
        const auto knob = driveKnob.getBounds().toFloat();
        const auto centre = knob.getCentre();
        const auto radius = juce::jmin (knob.getWidth(), knob.getHeight()) / 2.0f;
        const auto colour = driveGlowColour (drive);
        // For the 80 by 95 knob the radius is 40 and the reach 50. The gradient is fully
        // transparent at that same distance, so the ellipse shows no edge.
        const auto reach = radius + 10.0f;

        g.setGradientFill ({colour, centre, colour.withAlpha (0.0f), centre.translated (reach, 0.0f), true});
        g.fillEllipse (centre.x - reach, centre.y - reach, 2.0f * reach, 2.0f * reach);
    }

    const auto frame = scope.getBounds().toFloat();
    g.setColour (palette::nearBlack);
    g.drawRoundedRectangle (frame.expanded (1.0f), 4.0f, 1.5f);
    g.setColour (palette::black.withAlpha ((juce::uint8) 153));
    g.drawRoundedRectangle (frame, 4.0f, 1.0f);
}

void SaturationPanel::resized()
{
    using namespace panelLayout;
    DragPanel::resized();

    const auto half = getWidth() / 2;
    // The rows are cut off from the top in turn, so a changed height moves everything below it.
    // Together they use 42 + 80 + 8 + 110 + 20 + 26 = 286 pixels.
    auto area = workArea (*this);

    area.removeFromTop (42);
    scope.setBounds (area.removeFromTop (80));
    area.removeFromTop (8);

    const auto knobs = area.removeFromTop (110);
    inputKnob.setBounds (centred (leftHalf (knobs), 88, 100));
    driveKnob.setBounds (centred (rightHalf (knobs), 80, 95));

    const auto captions = area.removeFromTop (20);
    // Only the vertical position comes from the row; the sides follow the panel's width. With a
    // width of 200 the captions span 15 to 100 and 100 to 185.
    inputLabel.setBounds (15, captions.getY(), half - 15, 16);
    driveLabel.setBounds (half, captions.getY(), half - 15, 16);

    const auto character = area.removeFromTop (26);
    evenButton.setBounds (leftHalf (character).reduced (2, 0));
    oddButton.setBounds (rightHalf (character).reduced (2, 0));

    // Placed from the bottom edge and not from the rows above, so it keeps its distance from the
    // bottom at any panel height.
    bypassButton.setBounds (half - 52, getHeight() - 34, 105, 24);
}
