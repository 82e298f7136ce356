#include "editor/KestrelEditor.h"

#include "editor/Palette.h"
#include "editor/Tooltips.h"
#include "engine/KestrelProcessor.h"
#include "engine/Parameters.h"

#include <algorithm>
#include <array>

namespace
{
constexpr int slotWidth = 200;
// Wide enough for "100.0 %" in the value box's own font; the track gives up the difference.
constexpr int zelValueBoxWidth = 60;
constexpr int chainHeight = 520;

const juce::Rectangle<int> titleArea{1010, 12, 170, 18};
const juce::Rectangle<int> titleClickArea{1010, 8, 170, 26};

const juce::StringArray acceptedDragDescriptions (panelDragDescriptions.data(), stageCount);

struct OverlayColumn
{
    const char* heading;
    const char* text;
};

const std::array<OverlayColumn, 3> overlayColumns{{
    {"A: \"Glue\" - Magnetic Tape Physics",
     "Wraps distortion in a pre/de-emphasis EQ sandwich with a 50Hz head bump. High frequencies hit the "
     "saturation ceiling early and get smoothly shaved off, acting as a natural musical de-esser while "
     "adding "
     "massive low-end weight.\n\nBest for: Master bus, drum groups, acoustic guitars, harsh/thin vocals."},
    {"B: \"Smear\" - Analog Hysteresis",
     "Creates a microscopic high-speed feedback loop. A fraction of distorted audio is darkened with a "
     "low-pass "
     "filter and fed back into the waveshaper input, smearing upper harmonic phase to remove brittle digital "
     "edge.\n\nBest for: Bass guitars, 808s, synth pads, anything too sterile."},
    {"C: \"Push\" - Dynamic Tube Warmth",
     "Uses an envelope follower to track volume in real-time. Loud transients dynamically force asymmetrical "
     "distortion (even harmonics), then relax back as sound decays. Adds incredible punch and life without "
     "fuzzing.\n\nBest for: Snare drums, slap bass, percussion, transient-heavy loops."},
}};

void setupGlobalCaption (juce::Component& owner, juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setColour (juce::Label::textColourId, palette::warmGrey.withAlpha ((juce::uint8) 153));
    label.setFont (juce::Font (10.0f, juce::Font::plain));
    owner.addAndMakeVisible (label);
}
} // namespace

KestrelEditor::KestrelEditor (KestrelProcessor& owner)
    : juce::AudioProcessorEditor (owner)
    , processorRef (owner)
    , satPanel (owner.parameters, &knobLookAndFeel, &buttonLookAndFeel)
    , fetPanel (owner.parameters, &knobLookAndFeel, &buttonLookAndFeel)
    , optoPanel (owner.parameters, &knobLookAndFeel, &buttonLookAndFeel)
    , preWidthPanel (owner.parameters, &knobLookAndFeel, &buttonLookAndFeel)
    , postWidthPanel (owner.parameters, &knobLookAndFeel, &buttonLookAndFeel)
{
    // Read before the size limits below lay the editor out at its smallest size for a moment.
    const auto savedScale = processorRef.editorScale.load();

    addAndMakeVisible (surface);

    for (auto* panel :
         std::initializer_list<DragPanel*>{&satPanel, &fetPanel, &optoPanel, &preWidthPanel, &postWidthPanel})
        surface.addAndMakeVisible (*panel);

    showRoutingOrder (routingCodeFromRaw (processorRef.raw.routingState.get()));

    auto& parameters = processorRef.parameters;

    setupGlobalKnob (mixSlider, 100.0, " %", 0);
    setupGlobalKnob (outputSlider, 0.0, " dB", 1);
    mixAttachment = attachWithTooltip (parameters, ParamIDs::mix, mixSlider);
    outputAttachment = attachWithTooltip (parameters, ParamIDs::output, outputSlider);
    setupGlobalCaption (surface, mixLabel, "MIX");
    setupGlobalCaption (surface, outputLabel, "OUTPUT");

    setupSwitch (limiterButton, limiterButtonLookAndFeel, ParamIDs::limitOn, limiterAttachment);

    setupGlobalKnob (ceilingSlider, 0.0, " dB", 1);
    ceilingAttachment = attachWithTooltip (parameters, ParamIDs::limitCeil, ceilingSlider);
    setupGlobalCaption (surface, ceilingLabel, "CEILING");

    lastLimiterOn = processorRef.raw.limitOn.isOn();
    ceilingSlider.setEnabled (lastLimiterOn);
    ceilingSlider.setAlpha (lastLimiterOn ? 1.0f : 0.35f);

    setupSwitch (volMatchButton, volMatchButtonLookAndFeel, ParamIDs::volMatch, volMatchAttachment);
    setupSwitch (renderHqButton, renderHqButtonLookAndFeel, ParamIDs::osRender, renderHqAttachment);
    setupSwitch (truePeakButton, truePeakButtonLookAndFeel, ParamIDs::limitTruePeak, truePeakAttachment);
    setupLiveOversamplingMenu();
    surface.addAndMakeVisible (presetBar);
    // Over the captions' bounds, beside their centred texts.
    surface.addAndMakeVisible (inputMeter);
    surface.addAndMakeVisible (outputMeter);

    setupZelSlider (glueSlider);
    setupZelSlider (smearSlider);
    setupZelSlider (pushSlider);
    glueAttachment = attachWithTooltip (parameters, ParamIDs::zelGlue, glueSlider);
    smearAttachment = attachWithTooltip (parameters, ParamIDs::zelSmear, smearSlider);
    pushAttachment = attachWithTooltip (parameters, ParamIDs::zelPush, pushSlider);

    setupZelLabel (glueLabel, "Glue");
    setupZelLabel (smearLabel, "Smear");
    setupZelLabel (pushLabel, "Push");

    zelModeLabel.setText ("Zel! Mode", juce::dontSendNotification);
    zelModeLabel.setJustificationType (juce::Justification::centred);
    zelModeLabel.setColour (juce::Label::textColourId, palette::gold.withAlpha ((juce::uint8) 204));
    zelModeLabel.setFont (juce::Font (13.0f, juce::Font::bold));
    surface.addAndMakeVisible (zelModeLabel);

    // Last, so that it is above every control while the overlay is shown.
    surface.addChildComponent (overlayCloser);

    applyTooltips();
    setWantsKeyboardFocus (true);

    // Any size from 75 % to 200 % of the layout at its aspect ratio; the chosen one is kept with the
    // session. No corner resizer: it would draw over the bottom bar.
    setResizable (true, false);
    setConstrainer (&sizeConstrainer);

    const auto size = sizeForScale (savedScale);
    setSize (size.getWidth(), size.getHeight());
    // Until the editor is on a window that refreshes.
    startTimer ((int) tickMilliseconds);
}

KestrelEditor::~KestrelEditor()
{
    stopTimer();
    setConstrainer (nullptr);

    limiterAttachment.reset();
    volMatchAttachment.reset();
    renderHqAttachment.reset();
    truePeakAttachment.reset();
    liveOversamplingAttachment.reset();

    // The switches' own look-and-feels are declared after them and go first.
    for (auto* component : std::initializer_list<juce::Component*>{
             &mixSlider, &outputSlider, &ceilingSlider, &glueSlider, &smearSlider, &pushSlider,
             &limiterButton, &volMatchButton, &renderHqButton})
        component->setLookAndFeel (nullptr);
}

//==============================================================================
void KestrelEditor::setupGlobalKnob (juce::Slider& slider, double doubleClickValue,
                                     const juce::String& suffix, int decimalPlaces)
{
    styleRotaryKnob (slider, &knobLookAndFeel, doubleClickValue, suffix, decimalPlaces, 60);
    surface.addAndMakeVisible (slider);
}

void KestrelEditor::setupZelSlider (juce::Slider& slider)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, zelValueBoxWidth, 18);
    slider.setRange (0.0, 100.0, 0.1);
    slider.setLookAndFeel (&zelSliderLookAndFeel);
    slider.setColour (juce::Slider::textBoxTextColourId, palette::lightWarmGrey);
    slider.setColour (juce::Slider::textBoxBackgroundColourId, palette::textBoxBackground);
    slider.setColour (juce::Slider::textBoxOutlineColourId, palette::textBoxOutline);
    slider.setTextValueSuffix (" %");
    slider.setNumDecimalPlacesToDisplay (0);
    surface.addAndMakeVisible (slider);
}

void KestrelEditor::setupZelLabel (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centredRight);
    label.setColour (juce::Label::textColourId, palette::gold.withAlpha ((juce::uint8) 204));
    label.setFont (juce::Font (11.0f, juce::Font::bold));
    surface.addAndMakeVisible (label);
}

// The global switches follow their parameter by hand: a click writes it at once as one complete change
// gesture (so that a host in touch mode records it), and a change from the host comes back through the
// attachment on the message thread.
void KestrelEditor::setupSwitch (juce::TextButton& button, RatioButtonLookAndFeel& switchLookAndFeel,
                                 const juce::String& parameterId,
                                 std::unique_ptr<juce::ParameterAttachment>& attachment)
{
    button.setClickingTogglesState (true);
    button.setLookAndFeel (&switchLookAndFeel);
    surface.addAndMakeVisible (button);

    auto* parameter = processorRef.parameters.getParameter (parameterId);
    jassert (parameter != nullptr);

    button.setToggleState (parameter->getValue() > 0.5f, juce::dontSendNotification);

    attachment = std::make_unique<juce::ParameterAttachment> (
        *parameter,
        [&button] (float value) { button.setToggleState (value > 0.5f, juce::dontSendNotification); },
        nullptr);

    button.onClick = [&button, parameter]
    { writeAsOneGesture (*parameter, button.getToggleState() ? 1.0f : 0.0f); };
}

// One button names the live factor; a click offers the choices, and the one taken is one gesture.
void KestrelEditor::setupLiveOversamplingMenu()
{
    auto* parameter = processorRef.parameters.getParameter (ParamIDs::osLive);
    jassert (parameter != nullptr);
    liveOversamplingButton.setLookAndFeel (&liveOversamplingLookAndFeel);
    surface.addAndMakeVisible (liveOversamplingButton);

    // The attachment hands over the choice's index; "Off" reads as the plain rate, 1x.
    const auto show = [this, parameter] (float index)
    {
        const auto choice = juce::jlimit (0, parameter->getNumSteps() - 1, juce::roundToInt (index));
        liveOversamplingButton.setButtonText (choice == 0 ? "1x" : parameter->getAllValueStrings()[choice]);
        liveOversamplingButton.setToggleState (choice > 0, juce::dontSendNotification);
    };
    liveOversamplingAttachment = std::make_unique<juce::ParameterAttachment> (*parameter, show, nullptr);
    liveOversamplingAttachment->sendInitialUpdate();

    liveOversamplingButton.onClick = [this, parameter]
    {
        juce::PopupMenu menu;
        const auto current = juce::roundToInt (parameter->convertFrom0to1 (parameter->getValue()));
        const auto names = parameter->getAllValueStrings();
        for (int i = 0; i < names.size(); ++i)
            menu.addItem (i + 1, "Live oversampling: " + names[i], true, i == current);
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (liveOversamplingButton),
                            [parameter] (int chosen)
                            {
                                if (chosen > 0)
                                    writeAsOneGesture (*parameter, (float) (chosen - 1));
                            });
    };
}

// The knobs and sliders get theirs with their attachments.
void KestrelEditor::applyTooltips()
{
    using namespace ParamIDs;
    std::vector<std::pair<juce::SettableTooltipClient*, const char*>> others = {
        {&limiterButton, limitOn},
        {&volMatchButton, volMatch},
        {&renderHqButton, osRender},
        {&truePeakButton, limitTruePeak},
        {&liveOversamplingButton, osLive},
        {&satPanel.evenButton, satType},
        {&satPanel.oddButton, satType},
        {&satPanel.bypassButton, satBypass},
        {&fetPanel.bypassButton, fetBypass},
        {&fetPanel.listenButton, fetScListen},
        {&optoPanel.bypassButton, optoBypass},
        {&optoPanel.listenButton, scListen},
        {&preWidthPanel.bypassButton, preWidthBypass},
        {&preWidthPanel.listenButton, preWidthScListen},
        {&postWidthPanel.bypassButton, postWidthBypass},
        {&postWidthPanel.listenButton, postWidthScListen},
        {&fetPanel.grMeter, "FET_METER"},
        {&optoPanel.grMeter, "OPTO_METER"},
        {&satPanel.scope, "SCOPE"},
        {&preWidthPanel.goniometer, "GONIOMETER"},
        {&postWidthPanel.goniometer, "GONIOMETER"},
        {&inputMeter, "INPUT_METER"},
        {&outputMeter, "OUTPUT_METER"},
    };
    for (auto& button : fetPanel.ratioButtons)
        others.emplace_back (&button, fetRatio);
    for (auto* panel :
         std::initializer_list<DragPanel*>{&satPanel, &fetPanel, &optoPanel, &preWidthPanel, &postWidthPanel})
        others.emplace_back (panel, "PANEL");

    for (auto [client, key] : others)
        client->setTooltip (tooltipText (key));
}

//==============================================================================
juce::Rectangle<int> KestrelEditor::sizeForScale (float scale) noexcept
{
    const auto s = KestrelProcessor::limitEditorScale (scale);
    return {juce::roundToInt ((float) layoutWidth * s), juce::roundToInt ((float) layoutHeight * s)};
}

float KestrelEditor::scaleForSize (int width, int height) noexcept
{
    return juce::jmin ((float) width / (float) layoutWidth, (float) height / (float) layoutHeight);
}

KestrelEditor::SizeConstrainer::SizeConstrainer()
{
    const auto smallest = sizeForScale (KestrelProcessor::minEditorScale);
    const auto largest = sizeForScale (KestrelProcessor::maxEditorScale);
    setSizeLimits (smallest.getWidth(), smallest.getHeight(), largest.getWidth(), largest.getHeight());
    setFixedAspectRatio ((double) layoutWidth / (double) layoutHeight);
}

void KestrelEditor::SizeConstrainer::checkBounds (juce::Rectangle<int>& bounds,
                                                  const juce::Rectangle<int>& previousBounds,
                                                  const juce::Rectangle<int>& limits, bool isStretchingTop,
                                                  bool isStretchingLeft, bool isStretchingBottom,
                                                  bool isStretchingRight)
{
    if (!((isStretchingTop || isStretchingBottom) && (isStretchingLeft || isStretchingRight)))
    {
        juce::ComponentBoundsConstrainer::checkBounds (bounds, previousBounds, limits, isStretchingTop,
                                                       isStretchingLeft, isStretchingBottom,
                                                       isStretchingRight);
        return;
    }

    // Anchored at the corner that is not being dragged.
    const auto fitted = sizeForScale (scaleForSize (bounds.getWidth(), bounds.getHeight()));
    const auto x = isStretchingLeft ? bounds.getRight() - fitted.getWidth() : bounds.getX();
    const auto y = isStretchingTop ? bounds.getBottom() - fitted.getHeight() : bounds.getY();
    bounds = fitted.withPosition (x, y);
}

void KestrelEditor::resized()
{
    // A host that hides the window may size it to nothing; the layout keeps its last scale.
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    // Every size the editor takes is the user's (or the session's) choice: the host's and the
    // desktop's scale reach it as a transform, not as a size.
    layoutScale = scaleForSize (getWidth(), getHeight());
    scaleKept = KestrelProcessor::limitEditorScale (layoutScale);
    processorRef.editorScale.store (scaleKept);

    surface.setTransform (juce::AffineTransform::scale (layoutScale));
    surface.setBounds (0, 0, layoutWidth, layoutHeight);
    layOut();
}

void KestrelEditor::paint (juce::Graphics& g)
{
    // Only seen where a host gives a size off the aspect ratio, beside the surface.
    g.fillAll (palette::barBottom);
}

void KestrelEditor::layOut()
{
    const auto w = layoutWidth;

    for (size_t i = 0; i < panelOrder.size(); ++i)
        panelOrder[i]->setBounds (slotWidth * (int) i, 0, slotWidth, chainHeight);

    const auto k = (w - 1088) / 2 + 1000;
    const auto s = (w - 1100) / 2 + 1000;

    mixSlider.setBounds (k, 38, 88, 100);
    mixLabel.setBounds (1000, 138, w - 1000, 14);
    outputSlider.setBounds (k, 158, 88, 100);
    outputLabel.setBounds (1000, 258, w - 1000, 14);
    volMatchButton.setBounds (s, 274, 100, 26);
    ceilingSlider.setBounds (k, 310, 88, 100);
    ceilingLabel.setBounds (1000, 410, w - 1000, 14);
    limiterButton.setBounds (s, 426, 100, 26);
    renderHqButton.setBounds (s, 462, 100, 26);
    truePeakButton.setBounds (s + 104, 426, 40, 26);
    liveOversamplingButton.setBounds (s + 104, 462, 40, 26);
    // In the space the global column leaves under "Render HQ".
    presetBar.setBounds (1004, 493, w - 1008, 22);
    // In the strips the knobs and switches leave at either side of the column, from the first knob's top
    // to the ceiling's caption; "TP" and the live factor sit in the right strip below.
    inputMeter.setBounds (1004, 38, 44, 382);
    outputMeter.setBounds (w - 48, 38, 44, 382);

    const auto t = (w - 70) / 3;
    zelModeLabel.setBounds (0, 520, 70, 50);
    glueLabel.setBounds (70, 528, 42, 34);
    glueSlider.setBounds (112, 528, t - 46, 34);
    smearLabel.setBounds (t + 70, 528, 42, 34);
    smearSlider.setBounds (t + 112, 528, t - 46, 34);
    pushLabel.setBounds (2 * t + 70, 528, 42, 34);
    pushSlider.setBounds (2 * t + 112, 528, t - 46, 34);

    overlayCloser.setBounds (0, 0, w, layoutHeight);
}

void KestrelEditor::paintBackground (juce::Graphics& g)
{
    const auto w = layoutWidth;
    const auto h = (float) layoutHeight;

    g.setGradientFill ({palette::editorTop, 0.0f, 0.0f, palette::editorBottom, 0.0f, h, false});
    g.fillAll();

    // The slot outlines are one pixel wide; the displays' repaints lie inside the slots and miss them, and
    // skipping them there spares a shape drawn and clipped over the whole outline's bounds. The repaint
    // region is several rectangles, so each side is tested against it rather than its bounds.
    const auto touchesRepaint = [&g] (juce::Rectangle<int> outline)
    {
        return g.clipRegionIntersects (outline.removeFromTop (1)) ||
               g.clipRegionIntersects (outline.removeFromBottom (1)) ||
               g.clipRegionIntersects (outline.removeFromLeft (1)) ||
               g.clipRegionIntersects (outline.removeFromRight (1));
    };
    g.setColour (palette::black.withAlpha ((juce::uint8) 76));
    for (int slot = 0; slot < 5; ++slot)
        if (const auto outline = juce::Rectangle<int> (slotWidth * slot, 0, slotWidth, layoutHeight);
            touchesRepaint (outline))
            g.drawRect (outline.toFloat(), 1.0f);

    g.setGradientFill ({palette::barTop, 0.0f, 520.0f, palette::barBottom, 0.0f, 570.0f, false});
    g.fillRect (0, chainHeight, w, 50);

    if (w > 0)
    {
        g.setColour (palette::gold.withAlpha ((juce::uint8) 38));
        g.fillRect (0, chainHeight, w, 1);
    }

    g.setColour (palette::gold.withAlpha ((juce::uint8) 178));
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    g.drawFittedText ("Tallowbright", titleArea, juce::Justification::centred, 1);
}

void KestrelEditor::paintSlotHighlight (juce::Graphics& g)
{
    if (surface.getNumCurrentDrags() <= 0)
        return;

    const auto slot = slotForX (surface.getMouseXYRelative().x);
    const juce::Rectangle<float> area ((float) (slotWidth * slot + 4), 4.0f, 192.0f,
                                       (float) layoutHeight - 8.0f);

    g.setColour (palette::amber.withAlpha ((juce::uint8) 31));
    g.fillRoundedRectangle (area, 6.0f);
    g.setColour (palette::amber.withAlpha ((juce::uint8) 89));
    g.drawRoundedRectangle (area, 6.0f, 2.0f);
}

void KestrelEditor::paintOverlay (juce::Graphics& g)
{
    const auto w = layoutWidth;
    const auto h = layoutHeight;
    juce::Rectangle<int> area (w, h);

    g.fillAll (palette::black.withAlpha ((juce::uint8) 235));

    const auto titleBand = area.removeFromTop (60);
    g.setColour (palette::gold);
    g.setFont (juce::Font (32.0f, juce::Font::bold));
    g.drawFittedText ("Tallowbright", titleBand.translated (0, 15), juce::Justification::centred, 1);

    g.setColour (palette::overlayGrey);
    g.setFont (juce::Font (14.0f, juce::Font::plain));
    g.drawFittedText (juce::String ("v") + TALLOWBRIGHT_VERSION_STRING, area.removeFromTop (20),
                      juce::Justification::centred, 1);

    area.removeFromTop (18);
    area.removeFromTop (4);

    g.setColour (palette::overlayText);
    g.setFont (juce::Font (13.0f, juce::Font::plain));
    g.drawFittedText ("A multi-stage compression plugin with saturation, stereo width, and character modes.",
                      area.removeFromTop (22).reduced (80, 0), juce::Justification::centred, 1);

    g.setColour (palette::overlayCredits);
    g.setFont (juce::Font (11.0f, juce::Font::plain));
    g.drawFittedText ("Designed and built by Emberline Audio - free software under the GNU GPL "
                      "(" TALLOWBRIGHT_LICENSE_STRING "), with no warranty",
                      area.removeFromTop (20), juce::Justification::centred, 1);

    area.removeFromTop (12);

    g.setColour (palette::gold);
    g.setFont (juce::Font (16.0f, juce::Font::bold));
    g.drawFittedText ("The \"Zel!\" Modes", area.removeFromTop (24), juce::Justification::centred, 1);

    area.removeFromTop (4);

    auto columns = area.reduced (60, 0);
    const auto columnWidth = (w - 120) / 3;

    for (size_t i = 0; i < overlayColumns.size(); ++i)
    {
        auto column = i + 1 < overlayColumns.size() ? columns.removeFromLeft (columnWidth) : columns;
        auto content = column.reduced (8, 0);

        g.setColour (palette::zelGreen);
        g.setFont (juce::Font (13.0f, juce::Font::bold));
        g.drawFittedText (overlayColumns[i].heading, content.removeFromTop (20),
                          juce::Justification::centredLeft, 1);

        g.setColour (palette::overlayColumnText);
        g.setFont (juce::Font (11.0f, juce::Font::plain));
        g.drawFittedText (overlayColumns[i].text, content.removeFromTop (200), juce::Justification::topLeft,
                          20);
    }

    g.setColour (palette::white.withAlpha ((juce::uint8) 76));
    g.setFont (juce::Font (10.0f, juce::Font::plain));
    g.drawFittedText ("Click anywhere to close", 0, h - 30, w, 30, juce::Justification::centred, 1);
}

//==============================================================================
void KestrelEditor::timerCallback()
{
    presetBar.refresh();

    const auto feed = readDisplayFeed (processorRef);
    fetPanel.grMeter.setLevel (feed.fetGainReductionDb);
    optoPanel.grMeter.setLevel (feed.optoGainReductionDb);
    preWidthPanel.goniometer.update (feed.preWidthLeft, feed.preWidthRight);
    postWidthPanel.goniometer.update (feed.postWidthLeft, feed.postWidthRight);
    satPanel.scope.showNewBlock (feed.satScopeRing, feed.satScopeWriteIndex, feed.satScopeBlockCounter);

    const auto levels = takeLevelPeaks (processorRef);
    inputMeter.setPeaks (levels.input, (float) tickMilliseconds / 1000.0f);
    outputMeter.setPeaks (levels.output, (float) tickMilliseconds / 1000.0f);

    if (const auto volMatchOn = processorRef.raw.volMatch.isOn(); volMatchOn != lastVolMatchOn)
    {
        lastVolMatchOn = volMatchOn;
        outputSlider.setEnabled (!volMatchOn);
        outputSlider.setAlpha (volMatchOn ? 0.4f : 1.0f);
    }

    if (const auto limiterOn = processorRef.raw.limitOn.isOn(); limiterOn != lastLimiterOn)
    {
        lastLimiterOn = limiterOn;
        ceilingSlider.setEnabled (limiterOn);
        ceilingSlider.setAlpha (limiterOn ? 1.0f : 0.35f);
    }

    // The panels show the order the audio runs in, also after a host's automation or undo, a preset
    // or a restored state. Our own drops have written the code they show, so they do not come back here.
    if (const auto code = routingCodeFromRaw (processorRef.raw.routingState.get());
        code != routingCodeOnScreen())
    {
        showRoutingOrder (code);
        layOut();
        surface.repaint();
    }

    // A restored state can carry another editor size.
    if (const auto kept = processorRef.editorScale.load(); !juce::approximatelyEqual (kept, scaleKept))
    {
        const auto size = sizeForScale (kept);
        setSize (size.getWidth(), size.getHeight());
    }
}

// A window refreshes 60 to 100 times a second (100 where the display reports no rate). A refresh ticks
// once a tick is due, and the next falls due a tick after this one was due, so the ticks keep the timer's
// 33 ms rhythm on average and the meters their ballistics.
void KestrelEditor::tickOnRefresh()
{
    stopTimer();

    const auto now = juce::Time::getMillisecondCounterHiRes();
    if (now < nextTickMilliseconds)
        return;

    // After a stall the rhythm starts again from now instead of catching up in a burst.
    nextTickMilliseconds = nextTickMilliseconds + tickMilliseconds > now
                               ? nextTickMilliseconds + tickMilliseconds
                               : now + tickMilliseconds;
    timerCallback();
}

//==============================================================================
int KestrelEditor::slotForX (int x) noexcept
{
    return juce::jlimit (0, 4, x / slotWidth);
}

int KestrelEditor::stageIndexOf (const juce::Component* panel) const noexcept
{
    const std::array<const juce::Component*, stageCount> panelOfStage{&satPanel, &fetPanel, &optoPanel,
                                                                      &preWidthPanel, &postWidthPanel};
    const auto found = std::find (panelOfStage.begin(), panelOfStage.end(), panel);
    return found == panelOfStage.end() ? -1 : (int) std::distance (panelOfStage.begin(), found);
}

bool KestrelEditor::isInterestedInDragSource (const SourceDetails& details)
{
    return acceptedDragDescriptions.contains (details.description.toString());
}

// The framework repaints only where the drag image was and is. A slot whose highlight starts or ends is
// repainted whole, so no strip of an old tint or a missing piece of the new one stays behind.
void KestrelEditor::showHighlightedSlot (int slot)
{
    if (slot == highlightedSlot)
        return;

    for (const auto changed : {highlightedSlot, slot})
        if (changed >= 0)
            surface.repaint (slotWidth * changed, 0, slotWidth, layoutHeight);

    highlightedSlot = slot;
}

void KestrelEditor::itemDragEnter (const SourceDetails&)
{
    showHighlightedSlot (slotForX (surface.getMouseXYRelative().x));
}

void KestrelEditor::itemDragMove (const SourceDetails&)
{
    showHighlightedSlot (slotForX (surface.getMouseXYRelative().x));
}

void KestrelEditor::itemDragExit (const SourceDetails&)
{
    showHighlightedSlot (slotForX (surface.getMouseXYRelative().x));
}

void KestrelEditor::showRoutingOrder (int code)
{
    const std::array<DragPanel*, stageCount> panelOfStage{&satPanel, &fetPanel, &optoPanel, &preWidthPanel,
                                                          &postWidthPanel};
    panelOrder.clear();

    for (const auto stage : decodeRoutingOrder (code))
        panelOrder.push_back (panelOfStage[(size_t) stage]);
}

int KestrelEditor::routingCodeOnScreen() const
{
    StageOrder order{};

    for (size_t i = 0; i < order.size(); ++i)
        order[i] = stageIndexOf (panelOrder[i]);

    return encodeRoutingOrder (order);
}

void KestrelEditor::itemDropped (const SourceDetails& details)
{
    // The drop position is the editor's; the slots are the surface's, at any size.
    const auto slot = (size_t) slotForX (surface.getLocalPoint (this, details.localPosition).x);
    const auto* source = details.sourceComponent.get();

    const auto found = std::find (panelOrder.begin(), panelOrder.end(), source);
    if (source == nullptr || found == panelOrder.end())
        return;

    const auto from = (size_t) std::distance (panelOrder.begin(), found);
    if (from == slot)
        return;

    // An exchange of two slots; the other three panels stay where they are.
    std::swap (panelOrder[from], panelOrder[slot]);

    const auto code = routingCodeOnScreen();

    // A single value change for the host, and one step for undo.
    if (auto* routing = processorRef.parameters.getParameter (ParamIDs::routingState))
        processorRef.editHistory.recordAsOneStep (
            [&] { routing->setValueNotifyingHost (routing->convertTo0to1 ((float) code)); });

    layOut();
    surface.repaint();
}

//==============================================================================
void KestrelEditor::setOverlayMode (int mode)
{
    overlayMode = mode;
    overlayCloser.setVisible (mode == 1);

    if (mode == 1)
    {
        overlayCloser.toFront (false);
        overlayCloser.grabKeyboardFocus();
    }

    surface.repaint();
}

void KestrelEditor::surfacePressed (juce::Point<int> position)
{
    if (overlayMode == 1)
    {
        setOverlayMode (0);
        return;
    }

    if (titleClickArea.contains (position))
        setOverlayMode (1);
}

//==============================================================================
KestrelEditor::Surface::Surface (KestrelEditor& owner)
    : editor (owner)
{
    // Its background fills it, so nothing behind it is painted again when a display repaints.
    setOpaque (true);
}

juce::String KestrelEditor::Surface::getTooltip()
{
    return titleClickArea.contains (getMouseXYRelative()) && editor.overlayMode == 0
               ? "Tallowbright " TALLOWBRIGHT_VERSION_STRING
                 ": click for the about page and what the Zel! modes do."
               : juce::String();
}

void KestrelEditor::Surface::mouseDown (const juce::MouseEvent& event)
{
    editor.surfacePressed (event.getPosition());
}

void KestrelEditor::Surface::paint (juce::Graphics& g)
{
    editor.paintBackground (g);
}

void KestrelEditor::Surface::paintOverChildren (juce::Graphics& g)
{
    editor.paintSlotHighlight (g);

    if (editor.overlayMode == 1)
        editor.paintOverlay (g);
}

// Runs after every drag, dropped, refused or cancelled, so the highlight goes.
void KestrelEditor::Surface::dragOperationEnded (const juce::DragAndDropTarget::SourceDetails&)
{
    editor.highlightedSlot = -1;
    repaint();
}

KestrelEditor::OverlayCloser::OverlayCloser (KestrelEditor& owner)
    : editor (owner)
{
    setWantsKeyboardFocus (true);
}

void KestrelEditor::OverlayCloser::mouseDown (const juce::MouseEvent&)
{
    editor.setOverlayMode (0);
}

bool KestrelEditor::keyPressed (const juce::KeyPress& key)
{
    const auto command = juce::ModifierKeys::commandModifier, shift = juce::ModifierKeys::shiftModifier;
    // With nothing to undo or redo here, the keys go on to the host, whose own undo they may be.
    if (key == juce::KeyPress ('z', command, 0))
        return processorRef.editHistory.undo();
    if (key == juce::KeyPress ('z', command | shift, 0) || key == juce::KeyPress ('y', command, 0))
        return processorRef.editHistory.redo();
    return false;
}

bool KestrelEditor::OverlayCloser::keyPressed (const juce::KeyPress& key)
{
    if (key != juce::KeyPress::escapeKey)
        return false;

    editor.setOverlayMode (0);
    return true;
}
