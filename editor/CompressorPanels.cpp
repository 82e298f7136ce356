/*
 * Builds two compressor panels on DragPanel. Each constructor styles its controls, binds them to
 * the parameter tree and makes them visible; resized() cuts strips off the top of the work area
 * for meter, knobs and captions, and pins the two toggles to the bottom edge. Knobs and toggles
 * exchange values with their parameters through attachments. The FET ratio is one parameter shown
 * by five buttons, so a click travels through selectRatio() to the parameter, while changes from
 * elsewhere return through ratioAttachment to showRatio().
 */
#include "editor/CompressorPanels.h"

#include "editor/Palette.h"
#include "editor/Tooltips.h"

namespace
{
void setupGainReductionLabel (juce::Label& label)
{
    label.setText ("Gain Reduction", juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setColour (juce::Label::textColourId, palette::warmGrey.withAlpha ((juce::uint8) 128));
    label.setFont (juce::Font (9.0f, juce::Font::plain));
    // Mouse presses fall through the caption to the panel behind it.
    label.setInterceptsMouseClicks (false, false);
}
} // namespace

//==============================================================================
FETPanel::FETPanel (juce::AudioProcessorValueTreeState& parameterTree, juce::LookAndFeel* knobLookAndFeel,
                    juce::LookAndFeel* toggleLookAndFeel)
    : DragPanel ("FET COMP", panelDragDescriptions[fetStage])
    , parameters (parameterTree)
{
    setupKnob (inputKnob, knobLookAndFeel, 0.0f, " dB", 1);
    setupKnob (attackKnob, knobLookAndFeel, 4.0f, {}, 1);
    setupKnob (releaseKnob, knobLookAndFeel, 4.0f, {}, 1);
    setupKnob (outputKnob, knobLookAndFeel, 0.0f, " dB", 1);
    setupKnob (scHpfKnob, knobLookAndFeel, 20.0f, " Hz", 0);

    for (auto* toggle : {&bypassButton, &listenButton})
    {
        toggle->setLookAndFeel (toggleLookAndFeel);
        addAndMakeVisible (*toggle);
    }

    // Attaching also loads the parameter's range and current value into the knob, so the knobs
    // need no initial update of their own.
    inputAttachment = attachWithTooltip (parameters, ParamIDs::fetInput, inputKnob);
    attackAttachment = attachWithTooltip (parameters, ParamIDs::fetAttack, attackKnob);
    releaseAttachment = attachWithTooltip (parameters, ParamIDs::fetRelease, releaseKnob);
    outputAttachment = attachWithTooltip (parameters, ParamIDs::fetOutput, outputKnob);
    bypassAttachment = std::make_unique<ButtonAttachment> (parameters, ParamIDs::fetBypass, bypassButton);
    scHpfAttachment = attachWithTooltip (parameters, ParamIDs::fetScHpf, scHpfKnob);
    listenAttachment = std::make_unique<ButtonAttachment> (parameters, ParamIDs::fetScListen, listenButton);

    setupLabel (inputLabel, "INPUT");
    setupLabel (attackLabel, "ATTACK");
    setupLabel (releaseLabel, "RELEASE");
    setupLabel (outputLabel, "OUTPUT");
    setupLabel (scHpfLabel, "SC HPF");

    // The click handlers alone keep the buttons exclusive, so no radio group.
    for (int index = 0; index < (int) ratioButtons.size(); ++index)
    {
        auto& button = ratioButtons[(size_t) index];
        // A click flips the button before onClick runs, so clicking the lit ratio turns it off for
        // a moment; showRatio() lights it again.
        button.setClickingTogglesState (true);
        button.setLookAndFeel (&ratioLookAndFeel);
        // The index is captured by value because the loop variable is gone by the time of a click.
        button.onClick = [this, index] { selectRatio (index); };
        addAndMakeVisible (button);
    }

    // Precondition: the tree already holds this parameter, as it is dereferenced here and again on
    // every ratio click.
    auto* ratio = parameters.getParameter (ParamIDs::fetRatio);
    jassert (ratio != nullptr);
    // Used for listening only; clicks write through selectRatio(). The callback receives the
    // parameter's plain value as a float, so 2.0 rounds to index 2 and lights "12:1".
    ratioAttachment = std::make_unique<juce::ParameterAttachment> (
        *ratio, [this] (float index) { showRatio (juce::roundToInt (index)); }, nullptr);
    // Constructing the attachment does not call the callback. Without this call no ratio would be
    // lit until the parameter first changed.
    ratioAttachment->sendInitialUpdate();

    addAndMakeVisible (grMeter);
    setupGainReductionLabel (grLabel);
    addAndMakeVisible (grLabel);
}

// The knob and toggle look-and-feels belong to the caller, so the controls let go of them here,
// before the members are destroyed.
FETPanel::~FETPanel()
{
    for (auto* knob : {&inputKnob, &attackKnob, &releaseKnob, &outputKnob, &scHpfKnob})
        knob->setLookAndFeel (nullptr);

    for (auto& button : ratioButtons)
        button.setLookAndFeel (nullptr);

    bypassButton.setLookAndFeel (nullptr);
    listenButton.setLookAndFeel (nullptr);
}

// Lights the buttons first instead of waiting for the parameter to report back: clicking the
// current ratio changes no value, so no callback could be relied on to undo the button's own
// toggle.
void FETPanel::selectRatio (int index)
{
    showRatio (index);
    writeAsOneGesture (*parameters.getParameter (ParamIDs::fetRatio), (float) index);
}

// Lights exactly the button at index; an index outside 0 to 4 leaves all five dark. It sends no
// notification, since that would fire onClick and lead back into selectRatio().
void FETPanel::showRatio (int index)
{
    for (int i = 0; i < (int) ratioButtons.size(); ++i)
        ratioButtons[(size_t) i].setToggleState (i == index, juce::dontSendNotification);
}

void FETPanel::resized()
{
    using namespace panelLayout;
    DragPanel::resized();

    const auto w = getWidth();
    const auto h = getHeight();
    const auto half = w / 2;
    auto area = workArea (*this);

    // The meter block takes 42 + 70 + 14 + 4 = 130 pixels, the same as in the opto panel, so
    // meters line up when both work areas start at the same height.
    area.removeFromTop (42);
    grMeter.setBounds (area.removeFromTop (70));
    grLabel.setBounds (area.removeFromTop (14));
    area.removeFromTop (4);

    const auto levels = area.removeFromTop (110);
    inputKnob.setBounds (centred (leftHalf (levels), 84, 96));
    outputKnob.setBounds (centred (rightHalf (levels), 78, 90));

    const auto levelCaptions = area.removeFromTop (16);
    inputLabel.setBounds (15, levelCaptions.getY(), half - 15, 16);
    outputLabel.setBounds (half, levelCaptions.getY(), half - 15, 16);

    const auto timing = area.removeFromTop (85);
    attackKnob.setBounds (centred (leftHalf (timing), 68, 76));
    releaseKnob.setBounds (centred (rightHalf (timing), 68, 76));

    // The strip is 14 high but its captions are 16, so they reach 2 pixels into the next strip;
    // the ratio column starts 2 pixels down to clear them.
    const auto timingCaptions = area.removeFromTop (14);
    attackLabel.setBounds (15, timingCaptions.getY(), half - 15, 16);
    releaseLabel.setBounds (half, timingCaptions.getY(), half - 15, 16);

    const auto last = area.removeFromTop (85);
    const auto ratioColumn = leftHalf (last);

    // Five buttons, 15 high at a pitch of 16: the last starts at 2 + 64 = 66 and ends at 81,
    // inside the 85-pixel strip. A sixth would not fit.
    for (int i = 0; i < (int) ratioButtons.size(); ++i)
        ratioButtons[(size_t) i].setBounds (ratioColumn.getX() + (ratioColumn.getWidth() - 52) / 2,
                                            last.getY() + 2 + 16 * i, 52, 15);

    scHpfKnob.setBounds (centred (rightHalf (last), 68, 76));
    scHpfLabel.setBounds (half, last.getBottom(), half - 15, 16);

    // Measured from the panel's bottom, not from the strips above: listen ends at h - 36, and
    // bypass runs from h - 34 to h - 10.
    listenButton.setBounds (half - 52, h - 60, 105, 24);
    bypassButton.setBounds (half - 52, h - 34, 105, 24);
}

//==============================================================================
OptoPanel::OptoPanel (juce::AudioProcessorValueTreeState& parameterTree, juce::LookAndFeel* knobLookAndFeel,
                      juce::LookAndFeel* toggleLookAndFeel)
    : DragPanel ("OPTO COMP", panelDragDescriptions[optoStage])
{
    setupKnob (peakKnob, knobLookAndFeel, 0.0f, {}, 1);
    setupKnob (gainKnob, knobLookAndFeel, 0.0f, " dB", 1);
    setupKnob (scHpfKnob, knobLookAndFeel, 20.0f, " Hz", 0);

    for (auto* toggle : {&bypassButton, &listenButton})
    {
        toggle->setLookAndFeel (toggleLookAndFeel);
        addAndMakeVisible (*toggle);
    }

    peakAttachment = attachWithTooltip (parameterTree, ParamIDs::optoPeak, peakKnob);
    gainAttachment = attachWithTooltip (parameterTree, ParamIDs::optoGain, gainKnob);
    // The opto's sidechain IDs carry no stage prefix. The FET panel uses fetScHpf and fetScListen,
    // and swapping them would still compile but move the other compressor's controls.
    scHpfAttachment = attachWithTooltip (parameterTree, ParamIDs::scHpf, scHpfKnob);
    bypassAttachment = std::make_unique<ButtonAttachment> (parameterTree, ParamIDs::optoBypass, bypassButton);
    listenAttachment = std::make_unique<ButtonAttachment> (parameterTree, ParamIDs::scListen, listenButton);

    setupLabel (peakLabel, "PEAK RED");
    setupLabel (gainLabel, "GAIN");
    setupLabel (scHpfLabel, "SC HPF");

    addAndMakeVisible (grMeter);
    setupGainReductionLabel (grLabel);
    addAndMakeVisible (grLabel);
}

OptoPanel::~OptoPanel()
{
    for (auto* knob : {&peakKnob, &gainKnob, &scHpfKnob})
        knob->setLookAndFeel (nullptr);

    bypassButton.setLookAndFeel (nullptr);
    listenButton.setLookAndFeel (nullptr);
}

void OptoPanel::resized()
{
    using namespace panelLayout;
    DragPanel::resized();

    const auto w = getWidth();
    const auto h = getHeight();
    const auto half = w / 2;
    auto area = workArea (*this);

    area.removeFromTop (42);
    grMeter.setBounds (area.removeFromTop (70));
    grLabel.setBounds (area.removeFromTop (14));
    area.removeFromTop (4);

    peakKnob.setBounds (centred (area.removeFromTop (120), 96, 110));
    // Only the strip's y is used; the caption is centred on the panel with its own width of 100.
    peakLabel.setBounds (half - 50, area.removeFromTop (16).getY(), 100, 16);

    const auto lower = area.removeFromTop (100);
    gainKnob.setBounds (centred (leftHalf (lower), 84, 96));
    scHpfKnob.setBounds (centred (rightHalf (lower), 80, 92));
    // These captions sit just below the knob strip without being cut from the area, so anything
    // added to the area later would overlap them.
    gainLabel.setBounds (15, lower.getBottom(), half - 15, 16);
    scHpfLabel.setBounds (half, lower.getBottom(), half - 15, 16);

    listenButton.setBounds (half - 52, h - 60, 105, 24);
    bypassButton.setBounds (half - 52, h - 34, 105, 24);
}
