// The editor built on a real processor, without a window: its layout against the tables of the
// design, the value boxes and their texts, the panel drops and the routing code they write at every
// size, the panels following the routing parameter, the editor's size and where it is kept, the
// about overlay's presses, and the meter timer fed from the processor's display values.

#include "editor/KestrelEditor.h"
#include "engine/KestrelProcessor.h"
#include "engine/Parameters.h"
#include "tests/support/ImageCompare.h"
#include "tests/support/ScratchDataHome.h"
#include "tests/support/SignalKit.h"
#include "tests/support/XErrorGuard.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{
juce::RangedAudioParameter& parameter (KestrelProcessor& processor, const char* id)
{
    auto* p = processor.parameters.getParameter (id);
    if (p == nullptr)
        throw std::runtime_error (std::string ("no parameter ") + id);
    return *p;
}

using test::setRaw;

int routingCode (KestrelProcessor& processor)
{
    return routingCodeFromRaw (processor.raw.routingState.get());
}

// Counts the writes of one parameter, as a host would see them.
struct WriteCounter : public juce::AudioProcessorParameter::Listener
{
    explicit WriteCounter (juce::AudioProcessorParameter& p)
        : observed (p)
    {
        observed.addListener (this);
    }
    ~WriteCounter() override { observed.removeListener (this); }

    void parameterValueChanged (int, float newValue) override
    {
        ++writes;
        lastValue = newValue;
    }
    void parameterGestureChanged (int, bool) override { ++gestures; }

    juce::AudioProcessorParameter& observed;
    int writes = 0;
    int gestures = 0;
    float lastValue = -1.0f;
};

struct EditorFixture
{
    std::unique_ptr<KestrelProcessor> processor = std::make_unique<KestrelProcessor>();
    std::unique_ptr<KestrelEditor> editor;

    KestrelEditor& open()
    {
        editor = std::make_unique<KestrelEditor> (*processor);
        // The tests drive the timer by hand.
        editor->stopTimer();
        editor->setVisible (true);
        return *editor;
    }

    ~EditorFixture() { editor.reset(); }
};

// Stage indices of the panels from left to right, read from where the panels actually are.
std::vector<int> stagesOnScreen (KestrelEditor& editor)
{
    std::vector<std::pair<int, int>> byX;
    for (auto* child : editor.surface.getChildren())
        if (const auto stage = editor.stageIndexOf (child); stage >= 0)
            byX.emplace_back (child->getX(), stage);

    std::sort (byX.begin(), byX.end());
    std::vector<int> stages;
    for (const auto& [x, stage] : byX)
        stages.push_back (stage);
    return stages;
}

std::vector<int> stagesInOrder (KestrelEditor& editor)
{
    std::vector<int> stages;
    for (auto* panel : editor.panelOrder)
        stages.push_back (editor.stageIndexOf (panel));
    return stages;
}

std::vector<int> asVector (const StageOrder& order)
{
    return {order.begin(), order.end()};
}

juce::DragAndDropTarget::SourceDetails drop (juce::Component* source, int x, int y = 260,
                                             const char* description = "PANEL")
{
    return {juce::var (description), source, {x, y}};
}

// A press on the editor's surface at layout coordinates.
void press (KestrelEditor& editor, int x, int y)
{
    const juce::Point<float> position ((float) x, (float) y);
    const auto now = juce::Time::getCurrentTime();
    auto& surface = editor.surface;
    const juce::MouseEvent event (
        juce::Desktop::getInstance().getMainMouseSource(), position,
        juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::MouseInputSource::defaultPressure,
        juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
        juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &surface, &surface, now,
        position, now, 1, false);
    surface.mouseDown (event);
}

// The editor's window as the X server shows it, read back with ImageMagick's import.
juce::Image screenshot (KestrelEditor& editor)
{
    const auto file = juce::File::createTempFile (".png");
    juce::ChildProcess import;
    const auto window = juce::String::toHexString ((juce::pointer_sized_int) editor.getWindowHandle());
    if (import.start (juce::StringArray{"import", "-window", "0x" + window, "png:" + file.getFullPathName()},
                      0))
        import.waitForProcessToFinish (10000);
    auto image = juce::ImageFileFormat::loadFrom (file);
    file.deleteFile();
    return image;
}

// A press where a user's click lands: on the deepest component under the point, as the framework routes it.
void pressWhatIsThere (KestrelEditor& editor, int x, int y)
{
    auto* target = editor.surface.getComponentAt (x, y);
    ASSERT_NE (target, nullptr);
    const auto position = target->getLocalPoint (&editor.surface, juce::Point<float> ((float) x, (float) y));
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent event (
        juce::Desktop::getInstance().getMainMouseSource(), position,
        juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::MouseInputSource::defaultPressure,
        juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
        juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, target, target, now,
        position, now, 1, false);
    target->mouseDown (event);
    target->mouseUp (event);
}

void openAtScale (KestrelEditor& editor, float scale)
{
    const auto size = KestrelEditor::sizeForScale (scale);
    editor.setSize (size.getWidth(), size.getHeight());
}

juce::Label& valueBoxOf (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return *label;

    throw std::runtime_error ("slider without a value box");
}

// Every slider of the editor, by name.
std::vector<std::pair<const char*, juce::Slider*>> everySlider (KestrelEditor& e)
{
    return {{"MIX", &e.mixSlider},
            {"OUTPUT", &e.outputSlider},
            {"CEILING", &e.ceilingSlider},
            {"Glue", &e.glueSlider},
            {"Smear", &e.smearSlider},
            {"Push", &e.pushSlider},
            {"sat input", &e.satPanel.inputKnob},
            {"sat drive", &e.satPanel.driveKnob},
            {"fet input", &e.fetPanel.inputKnob},
            {"fet attack", &e.fetPanel.attackKnob},
            {"fet release", &e.fetPanel.releaseKnob},
            {"fet output", &e.fetPanel.outputKnob},
            {"fet sc hpf", &e.fetPanel.scHpfKnob},
            {"opto peak", &e.optoPanel.peakKnob},
            {"opto gain", &e.optoPanel.gainKnob},
            {"opto sc hpf", &e.optoPanel.scHpfKnob},
            {"pre width", &e.preWidthPanel.widthKnob},
            {"pre hpf", &e.preWidthPanel.hpfKnob},
            {"post width", &e.postWidthPanel.widthKnob},
            {"post hpf", &e.postWidthPanel.hpfKnob}};
}
} // namespace

//==============================================================================
TEST (Editor, FreshEditorShowsTheDefaultChainAndTheSwitchDependentKnobs)
{
    EditorFixture f;
    auto& editor = f.open();

    EXPECT_EQ (editor.getWidth(), 1200);
    EXPECT_EQ (editor.getHeight(), 570);
    EXPECT_EQ (stagesOnScreen (editor), (std::vector<int>{0, 3, 1, 4, 2}));
    EXPECT_EQ (stagesInOrder (editor), (std::vector<int>{0, 3, 1, 4, 2}));

    EXPECT_TRUE (editor.volMatchButton.getToggleState());
    EXPECT_FALSE (editor.limiterButton.getToggleState());
    EXPECT_FALSE (editor.renderHqButton.getToggleState());

    // The limiter's knob is set from the start, the output knob only by the first tick.
    EXPECT_FALSE (editor.ceilingSlider.isEnabled());
    EXPECT_NEAR (editor.ceilingSlider.getAlpha(), 0.35f, 1.0f / 255.0f);
    EXPECT_TRUE (editor.outputSlider.isEnabled());

    editor.timerCallback();
    EXPECT_FALSE (editor.outputSlider.isEnabled());
    EXPECT_NEAR (editor.outputSlider.getAlpha(), 0.4f, 1.0f / 255.0f);
    EXPECT_FALSE (editor.ceilingSlider.isEnabled());
    EXPECT_EQ (editor.getOverlayMode(), 0);
}

TEST (Editor, StoredRoutingCodeOpensTheEditorInThatOrder)
{
    struct Case
    {
        float rawValue;
        std::vector<int> expected;
    };
    const std::array<Case, 4> cases{{{0.0f, {0, 1, 2, 3, 4}},
                                     {119.0f, {4, 3, 2, 1, 0}},
                                     {63.0f, {2, 3, 1, 4, 0}},
                                     {19.0f, {0, 4, 1, 3, 2}}}};

    for (const auto& c : cases)
    {
        EditorFixture f;
        setRaw (*f.processor, "ROUTING_STATE", c.rawValue);
        auto& editor = f.open();
        EXPECT_EQ (stagesOnScreen (editor), c.expected) << "code " << c.rawValue;
    }
}

TEST (Editor, ControlsSitAtTheirLayoutCoordinates)
{
    EditorFixture f;
    auto& e = f.open();

    struct Case
    {
        const char* what;
        juce::Component& component;
        juce::Rectangle<int> bounds; // in its parent
    };

    const std::vector<Case> cases{
        // Global column and bottom bar.
        {"mixSlider", e.mixSlider, {1056, 38, 88, 100}},
        {"mixLabel", e.mixLabel, {1000, 138, 200, 14}},
        {"outputSlider", e.outputSlider, {1056, 158, 88, 100}},
        {"outputLabel", e.outputLabel, {1000, 258, 200, 14}},
        {"volMatchButton", e.volMatchButton, {1050, 274, 100, 26}},
        {"ceilingSlider", e.ceilingSlider, {1056, 310, 88, 100}},
        {"ceilingLabel", e.ceilingLabel, {1000, 410, 200, 14}},
        {"limiterButton", e.limiterButton, {1050, 426, 100, 26}},
        {"renderHqButton", e.renderHqButton, {1050, 462, 100, 26}},
        {"truePeakButton", e.truePeakButton, {1154, 426, 40, 26}},
        {"liveOversamplingButton", e.liveOversamplingButton, {1154, 462, 40, 26}},
        {"inputMeter", e.inputMeter, {1004, 38, 44, 382}},
        {"outputMeter", e.outputMeter, {1152, 38, 44, 382}},
        {"zelModeLabel", e.zelModeLabel, {0, 520, 70, 50}},
        {"glueLabel", e.glueLabel, {70, 528, 42, 34}},
        {"glueSlider", e.glueSlider, {112, 528, 330, 34}},
        {"smearLabel", e.smearLabel, {446, 528, 42, 34}},
        {"smearSlider", e.smearSlider, {488, 528, 330, 34}},
        {"pushLabel", e.pushLabel, {822, 528, 42, 34}},
        {"pushSlider", e.pushSlider, {864, 528, 330, 34}},
        // FET panel.
        {"fet grMeter", e.fetPanel.grMeter, {10, 42, 180, 70}},
        {"fet grLabel", e.fetPanel.grLabel, {10, 112, 180, 14}},
        {"fet input", e.fetPanel.inputKnob, {13, 137, 84, 96}},
        {"fet output", e.fetPanel.outputKnob, {106, 140, 78, 90}},
        {"fet INPUT", e.fetPanel.inputLabel, {15, 240, 85, 16}},
        {"fet OUTPUT", e.fetPanel.outputLabel, {100, 240, 85, 16}},
        {"fet attack", e.fetPanel.attackKnob, {21, 260, 68, 76}},
        {"fet release", e.fetPanel.releaseKnob, {111, 260, 68, 76}},
        {"fet ATTACK", e.fetPanel.attackLabel, {15, 341, 85, 16}},
        {"fet RELEASE", e.fetPanel.releaseLabel, {100, 341, 85, 16}},
        {"fet 4:1", e.fetPanel.ratioButtons[0], {29, 357, 52, 15}},
        {"fet ALL", e.fetPanel.ratioButtons[4], {29, 421, 52, 15}},
        {"fet sc hpf", e.fetPanel.scHpfKnob, {111, 359, 68, 76}},
        {"fet SC HPF", e.fetPanel.scHpfLabel, {100, 440, 85, 16}},
        {"fet listen", e.fetPanel.listenButton, {48, 460, 105, 24}},
        {"fet bypass", e.fetPanel.bypassButton, {48, 486, 105, 24}},
        // Opto panel.
        {"opto grMeter", e.optoPanel.grMeter, {10, 42, 180, 70}},
        {"opto peak", e.optoPanel.peakKnob, {52, 135, 96, 110}},
        {"opto PEAK RED", e.optoPanel.peakLabel, {50, 250, 100, 16}},
        {"opto gain", e.optoPanel.gainKnob, {13, 268, 84, 96}},
        {"opto sc hpf", e.optoPanel.scHpfKnob, {105, 270, 80, 92}},
        {"opto GAIN", e.optoPanel.gainLabel, {15, 366, 85, 16}},
        {"opto SC HPF", e.optoPanel.scHpfLabel, {100, 366, 85, 16}},
        {"opto listen", e.optoPanel.listenButton, {48, 460, 105, 24}},
        {"opto bypass", e.optoPanel.bypassButton, {48, 486, 105, 24}},
        // Saturation panel.
        {"sat scope", e.satPanel.scope, {10, 42, 180, 80}},
        {"sat input", e.satPanel.inputKnob, {11, 135, 88, 100}},
        {"sat drive", e.satPanel.driveKnob, {105, 137, 80, 95}},
        {"sat INPUT", e.satPanel.inputLabel, {15, 240, 85, 16}},
        {"sat DRIVE", e.satPanel.driveLabel, {100, 240, 85, 16}},
        {"sat even", e.satPanel.evenButton, {12, 260, 86, 26}},
        {"sat odd", e.satPanel.oddButton, {102, 260, 86, 26}},
        {"sat bypass", e.satPanel.bypassButton, {48, 486, 105, 24}},
        // Width panels: one layout for both.
        {"pre goniometer", e.preWidthPanel.goniometer, {40, 47, 120, 120}},
        {"pre width", e.preWidthPanel.widthKnob, {11, 185, 88, 100}},
        {"pre hpf", e.preWidthPanel.hpfKnob, {103, 187, 84, 96}},
        {"pre WIDTH", e.preWidthPanel.widthLabel, {15, 290, 85, 16}},
        {"pre SC HPF", e.preWidthPanel.hpfLabel, {100, 290, 90, 16}},
        {"pre listen", e.preWidthPanel.listenButton, {48, 460, 105, 24}},
        {"pre bypass", e.preWidthPanel.bypassButton, {48, 486, 105, 24}},
        {"post goniometer", e.postWidthPanel.goniometer, {40, 47, 120, 120}},
        {"post hpf", e.postWidthPanel.hpfKnob, {103, 187, 84, 96}},
        {"post SC HPF", e.postWidthPanel.hpfLabel, {100, 290, 90, 16}},
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.component.getBounds(), c.bounds) << c.what;
}

// The level meters sit in the strips beside the global knobs and switches: over no control, and over a
// caption's bounds only beside its centred text.
TEST (Editor, LevelMetersCoverNoControlAndNoCaptionsText)
{
    EditorFixture f;
    auto& e = f.open();

    std::function<void (juce::Component&)> visit = [&] (juce::Component& component)
    {
        for (auto* child : component.getChildren())
        {
            if (child == &e.inputMeter || child == &e.outputMeter || child == &e.overlayCloser)
                continue;

            auto covered = e.surface.getLocalArea (&component, child->getBounds());
            // A centred caption's text is as wide as its font makes it.
            if (auto* label = dynamic_cast<juce::Label*> (child);
                label != nullptr &&
                label->getJustificationType().testFlags (juce::Justification::horizontallyCentred))
            {
                const auto textWidth =
                    (int) std::ceil (label->getFont().getStringWidthFloat (label->getText()) +
                                     2.0f * (float) label->getBorderSize().getLeft());
                covered = covered.withSizeKeepingCentre (std::min (covered.getWidth(), textWidth),
                                                         covered.getHeight());
            }

            for (auto* meter : {&e.inputMeter, &e.outputMeter})
                EXPECT_FALSE (meter->getBounds().intersects (covered))
                    << typeid (*child).name() << " at " << covered.toString() << " under the meter at "
                    << meter->getBounds().toString();

            // Inside a panel or a control nothing can reach out to the global column.
            if (dynamic_cast<juce::Label*> (child) == nullptr && e.stageIndexOf (child) < 0 &&
                &component == &e.surface)
                visit (*child);
        }
    };
    visit (e.surface);
}

TEST (Editor, KnobsCarryTheirParametersTextAndDoubleClickDefaults)
{
    EditorFixture f;
    auto& e = f.open();

    struct Case
    {
        const char* what;
        juce::Slider& slider;
        double doubleClickValue;
        const char* text;
    };
    // The attachment installs the parameter's default as the double-click value and its text.
    const std::vector<Case> cases{
        {"MIX", e.mixSlider, 100.0, "100.0 %"},
        {"OUTPUT", e.outputSlider, 0.0, "0.0 dB"},
        {"CEILING", e.ceilingSlider, 0.0, "0.0 dB"},
        {"Glue", e.glueSlider, 0.0, "0.0 %"},
        {"FET attack", e.fetPanel.attackKnob, 4.0, "4.0"},
        {"FET sc hpf", e.fetPanel.scHpfKnob, 20.0, "20 Hz"},
        {"opto peak", e.optoPanel.peakKnob, 0.0, "0.0"},
        {"width", e.preWidthPanel.widthKnob, 0.0, "0.0 %"},
        {"post hpf", e.postWidthPanel.hpfKnob, 20.0, "20 Hz"},
    };

    for (const auto& c : cases)
    {
        EXPECT_TRUE (c.slider.isDoubleClickReturnEnabled()) << c.what;
        EXPECT_DOUBLE_EQ (c.slider.getDoubleClickReturnValue(), c.doubleClickValue) << c.what;
        EXPECT_EQ (c.slider.getTextFromValue (c.slider.getValue()), juce::String (c.text)) << c.what;
    }
}

// Each value a control shows is drawn whole: its text fits the box's text area in the font the box
// is drawn with, so JUCE neither squashes nor elides it ("100.0 %" once showed as "10...").
TEST (Editor, EveryValueBoxShowsItsValuesWholeInTheFontItIsDrawnWith)
{
    EditorFixture f;
    auto& e = f.open();

    for (const auto& [what, slider] : everySlider (e))
    {
        const auto minimum = slider->getMinimum();
        const auto maximum = slider->getMaximum();
        const auto span = maximum - minimum;
        // The extremes, the default, and settings a user stops at on the way.
        const std::array<double, 8> values{minimum,
                                           maximum,
                                           slider->getDoubleClickReturnValue(),
                                           minimum + 0.375 * span,
                                           minimum + 0.5 * span,
                                           minimum + 0.01 * span,
                                           maximum - 0.01 * span,
                                           minimum + 0.123 * span};

        for (const auto value : values)
        {
            slider->setValue (value, juce::sendNotificationSync);
            auto& box = valueBoxOf (*slider);
            const auto text = box.getText();
            ASSERT_EQ (text, slider->getTextFromValue (slider->getValue())) << what;

            auto& lookAndFeel = box.getLookAndFeel();
            const auto font = lookAndFeel.getLabelFont (box);
            const auto area = lookAndFeel.getLabelBorderSize (box).subtractedFrom (box.getLocalBounds());

            EXPECT_LE (font.getStringWidthFloat (text), (float) area.getWidth()) << what << ": " << text;
            EXPECT_LE (font.getHeight(), (float) area.getHeight()) << what << ": " << text;
            EXPECT_GE (font.getHeight(), 12.0f) << what << ": still readable";
        }
    }
}

// The knobs as the editor builds them: each range label's box lies inside its knob, whose paint is
// clipped to it, and its text fits the box at the labels' 8.5 points.
TEST (Editor, EveryKnobsRangeLabelsLieInsideTheKnob)
{
    EditorFixture f;
    auto& e = f.open();
    const juce::Font labelFont (8.5f);

    for (const auto& [what, slider] : everySlider (e))
    {
        if (!slider->isRotary())
            continue;

        const auto rotary = slider->getLookAndFeel().getSliderLayout (*slider).sliderBounds;
        const auto angles = slider->getRotaryParameters();
        const auto areas = ModernKnobLookAndFeel::rangeLabelAreas (
            rotary, angles.startAngleRadians, angles.endAngleRadians, slider->getLocalBounds());
        const auto texts = ModernKnobLookAndFeel::rangeLabels (slider->getMinimum(), slider->getMaximum());

        for (size_t i = 0; i < areas.size(); ++i)
        {
            EXPECT_TRUE (slider->getLocalBounds().contains (areas[i])) << what << ": " << texts[i];
            EXPECT_LE (labelFont.getStringWidthFloat (texts[i]), (float) areas[i].getWidth()) << what;
        }

        EXPECT_GE (areas[2].getX() - areas[0].getRight(), ModernKnobLookAndFeel::minimumEndLabelGap) << what;
    }
}

//==============================================================================
TEST (Editor, SwitchesWriteAtOnceAndTheirKnobsFollowAtTheNextTick)
{
    EditorFixture f;
    auto& e = f.open();
    e.timerCallback();

    e.limiterButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    EXPECT_TRUE (e.limiterButton.getToggleState());
    EXPECT_TRUE (f.processor->raw.limitOn.isOn());
    EXPECT_FALSE (e.ceilingSlider.isEnabled()) << "not in the click handler";

    e.timerCallback();
    EXPECT_TRUE (e.ceilingSlider.isEnabled());
    EXPECT_FLOAT_EQ (e.ceilingSlider.getAlpha(), 1.0f);

    // From the host: the button follows through its attachment, the knob at the next tick.
    setRaw (*f.processor, "VOL_MATCH", 0.0f);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_FALSE (e.volMatchButton.getToggleState());

    e.timerCallback();
    EXPECT_TRUE (e.outputSlider.isEnabled());
    EXPECT_FLOAT_EQ (e.outputSlider.getAlpha(), 1.0f);

    setRaw (*f.processor, "OS_RENDER", 1.0f);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_TRUE (e.renderHqButton.getToggleState());

    // A click is one complete change gesture.
    WriteCounter renderHqWrites (parameter (*f.processor, "OS_RENDER"));
    e.renderHqButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_FALSE (f.processor->raw.osRender.isOn());
    EXPECT_EQ (renderHqWrites.writes, 1);
    EXPECT_EQ (renderHqWrites.gestures, 2);

    WriteCounter truePeakWrites (parameter (*f.processor, "LIMIT_TP"));
    e.truePeakButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_TRUE (f.processor->raw.limitTruePeak.isOn());
    EXPECT_EQ (truePeakWrites.writes, 1);

    // The live factor's button names the choice the host set.
    for (const auto& [choice, text] : {std::pair{2.0f, "4x"}, {1.0f, "2x"}, {0.0f, "1x"}})
    {
        setRaw (*f.processor, "OS_LIVE", choice);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_EQ (e.liveOversamplingButton.getButtonText(), text);
        EXPECT_EQ (e.liveOversamplingButton.getToggleState(), choice > 0.0f);
    }
}

// The ratio and character buttons show their parameters from anywhere (automation arrives on another
// thread, undo and presets on this one), and a click is one complete change gesture for the host.
TEST (Editor, RatioAndCharacterButtonsFollowTheirParametersAndAClickIsOneGesture)
{
    EditorFixture f;
    setRaw (*f.processor, "FET_RATIO", 2.0f);
    setRaw (*f.processor, "SAT_TYPE", 1.0f);
    auto& e = f.open();

    auto litRatios = [&e]
    {
        juce::String lit;
        for (auto& b : e.fetPanel.ratioButtons)
            lit << (b.getToggleState() ? "1" : "0");
        return lit;
    };
    auto settle = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (30); };

    EXPECT_EQ (litRatios(), "00100");
    EXPECT_TRUE (e.satPanel.oddButton.getToggleState());
    EXPECT_FALSE (e.satPanel.evenButton.getToggleState());

    auto& ratio = parameter (*f.processor, "FET_RATIO");
    WriteCounter ratioWrites (ratio);

    e.fetPanel.ratioButtons[4].triggerClick();
    settle();
    EXPECT_EQ (litRatios(), "00001");
    EXPECT_FLOAT_EQ (f.processor->raw.fetRatio.get(), 4.0f);
    EXPECT_EQ (ratioWrites.gestures, 2) << "one begin and one end";

    // The lit button stays lit and writes its value again.
    e.fetPanel.ratioButtons[4].triggerClick();
    settle();
    EXPECT_EQ (litRatios(), "00001");
    EXPECT_EQ (ratioWrites.writes, 2);
    EXPECT_EQ (ratioWrites.gestures, 4);

    auto& type = parameter (*f.processor, "SAT_TYPE");
    WriteCounter typeWrites (type);
    e.satPanel.evenButton.triggerClick();
    settle();
    EXPECT_TRUE (e.satPanel.evenButton.getToggleState());
    EXPECT_FALSE (e.satPanel.oddButton.getToggleState());
    EXPECT_FALSE (f.processor->raw.satType.isOn());
    EXPECT_EQ (typeWrites.writes, 1);
    EXPECT_EQ (typeWrites.gestures, 2);

    // Host automation, on a thread of its own.
    std::thread ([&f] { setRaw (*f.processor, "FET_RATIO", 1.0f); }).join();
    std::thread ([&f] { setRaw (*f.processor, "SAT_TYPE", 1.0f); }).join();
    settle();
    EXPECT_EQ (litRatios(), "01000");
    EXPECT_TRUE (e.satPanel.oddButton.getToggleState());
    EXPECT_FALSE (e.satPanel.evenButton.getToggleState());

    // A restored state, on this thread.
    setRaw (*f.processor, "FET_RATIO", 3.0f);
    setRaw (*f.processor, "SAT_TYPE", 0.0f);
    settle();
    EXPECT_EQ (litRatios(), "00010");
    EXPECT_TRUE (e.satPanel.evenButton.getToggleState());
}

// Every control and display says what it does; knobs and sliders also give their range and the gestures.
TEST (Editor, EveryControlAndDisplayHasATooltip)
{
    EditorFixture f;
    auto& e = f.open();
    int sliders = 0, others = 0;
    std::vector<std::pair<juce::Component*, juce::String>> shown;

    std::function<void (juce::Component&)> visit = [&] (juce::Component& component)
    {
        for (auto* child : component.getChildren())
        {
            if (dynamic_cast<juce::Label*> (child) == nullptr && child != &e.overlayCloser)
            {
                auto* client = dynamic_cast<juce::TooltipClient*> (child);
                ASSERT_NE (client, nullptr)
                    << typeid (*child).name() << " at " << child->getBounds().toString();
                const auto text = client->getTooltip();
                EXPECT_TRUE (text.isNotEmpty())
                    << typeid (*child).name() << " at " << child->getBounds().toString();
                shown.emplace_back (child, text);

                if (auto* slider = dynamic_cast<juce::Slider*> (child))
                {
                    ++sliders;
                    EXPECT_TRUE (text.contains (" to ") && text.contains ("Shift-drag")) << text;
                    EXPECT_TRUE (text.contains (slider->getTextValueSuffix() + " to ")) << text;
                    continue; // its value box is the slider's own
                }
                ++others;
            }
            visit (*child);
        }
    };
    visit (e.surface);

    EXPECT_EQ (sliders, 20);
    EXPECT_GE (others,
               5 + 3 + 5 + 2 + 5 + 5); // panels, switches, ratios, character, bypass and listen, displays
    EXPECT_TRUE (e.fetPanel.attackKnob.getTooltip().contains ("1 to 7"));
    EXPECT_TRUE (e.preWidthPanel.hpfKnob.getTooltip().contains ("Hz to "));

    // With TALLOWBRIGHT_SNAPSHOT_DIR set, every tooltip as the tooltip window draws it, on one sheet.
    const auto folder = juce::SystemStats::getEnvironmentVariable ("TALLOWBRIGHT_SNAPSHOT_DIR", {});
    if (folder.isEmpty())
        return;

    std::vector<juce::Image> tips;
    int height = 0, width = 0;
    for (const auto& [component, text] : shown)
    {
        e.tooltips.window().displayTip (component->getScreenBounds().getCentre(), text);
        tips.push_back (
            e.tooltips.window().createComponentSnapshot (e.tooltips.window().getLocalBounds(), true, 1.0f));
        height += tips.back().getHeight() + 4;
        width = std::max (width, tips.back().getWidth());
    }
    e.tooltips.window().hideTip();

    juce::Image sheet (juce::Image::RGB, width, height, true);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colours::darkgrey);
    int y = 0;
    for (const auto& tip : tips)
    {
        g.drawImageAt (tip, 0, y);
        y += tip.getHeight() + 4;
    }
    juce::File (folder).createDirectory();
    juce::FileOutputStream out (juce::File (folder).getChildFile ("tooltips.png"));
    out.setPosition (0);
    out.truncate();
    juce::PNGImageFormat().writeImageToStream (sheet, out);
}

// On a window the meters tick with its refresh and the editor runs no timer of its own, and the tooltip
// window, which looks for the pointer ten times a second, lives only while the pointer is over the editor.
TEST (Editor, OnAWindowTicksWithItsRefreshAndKeepsTooltipsOnlyUnderThePointer)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no display";

    const test::IgnoreXErrors noWindowManager;
    KestrelProcessor processor;
    KestrelEditor editor (processor);
    // The display's own pointer is kept off the window, so that only the events sent here move it.
    juce::Desktop::setMousePosition ({5, 5});
    editor.setTopLeftPosition (100, 100);
    editor.addToDesktop (0);
    editor.setVisible (true);
    auto* peer = editor.getPeer();
    ASSERT_NE (peer, nullptr);

    const auto waitFor = [] (auto&& condition)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 5000;
        while (!condition() && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    };

    // The window's first refresh takes over from the timer; the meters then move with the refreshes.
    waitFor ([&] { return !editor.isTimerRunning(); });
    ASSERT_FALSE (editor.isTimerRunning()) << "no refresh came";
    processor.fetGainReductionDb.store (-10.0f);
    waitFor ([&] { return editor.fetPanel.grMeter.getDisplayDb() < -1.0f; });
    EXPECT_LT (editor.fetPanel.grMeter.getDisplayDb(), -1.0f) << "the meter never ticked";
    EXPECT_FALSE (editor.isTimerRunning());

    const auto moveTo = [&] (juce::Point<int> position)
    {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position.toFloat(), {},
                                juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    };
    EXPECT_FALSE (editor.tooltips.isShowingWindow());
    moveTo (editor.getLocalArea (&editor.fetPanel.attackKnob, editor.fetPanel.attackKnob.getLocalBounds())
                .getCentre());
    EXPECT_TRUE (editor.tooltips.isShowingWindow());
    // From one control to another: out of one, into the next.
    moveTo (editor.getLocalArea (&editor.limiterButton, editor.limiterButton.getLocalBounds()).getCentre());
    EXPECT_TRUE (editor.tooltips.isShowingWindow());
    moveTo ({-30, -30});
    EXPECT_FALSE (editor.tooltips.isShowingWindow());

    editor.removeFromDesktop();
}

// The preset bar: the arrows step through the presets and load each whole, the name shows a mark once a
// knob moves, and A/B switches between two settings.
TEST (Editor, PresetBarStepsThroughPresetsMarksChangesAndComparesTwoSettings)
{
    // No user presets of whoever runs the test.
    const test::ScratchDataHome dataHome;

    EditorFixture f;
    auto& e = f.open();
    auto& bar = e.presetBar;
    auto settle = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (30); };

    // A first start holds the default settings, which the factory's first preset is.
    e.timerCallback();
    EXPECT_EQ (bar.nameButton.getButtonText(), factoryPresetNames()[0]);
    setRaw (*f.processor, "DRIVE", 5.0f);
    e.timerCallback();
    EXPECT_EQ (bar.nameButton.getButtonText(), "(no preset)");
    setRaw (*f.processor, "DRIVE", 0.0f);
    e.timerCallback();

    bar.nextButton.triggerClick();
    settle();
    EXPECT_EQ (bar.nameButton.getButtonText(), factoryPresetNames()[1]);
    EXPECT_EQ (f.processor->getCurrentProgram(), 1);
    bar.previousButton.triggerClick();
    bar.previousButton.triggerClick();
    settle();
    EXPECT_EQ (bar.nameButton.getButtonText(), factoryPresetNames().back()) << "the arrows wrap around";

    setRaw (*f.processor, "MIX", 50.0f);
    e.timerCallback();
    EXPECT_EQ (bar.nameButton.getButtonText(), factoryPresetNames().back() + " *");

    bar.compareButton.triggerClick();
    settle();
    EXPECT_EQ (bar.compareButton.getButtonText(), "B");
    setRaw (*f.processor, "MIX", 20.0f);
    bar.compareButton.triggerClick();
    settle();
    EXPECT_EQ (bar.compareButton.getButtonText(), "A");
    EXPECT_FLOAT_EQ (f.processor->raw.mix.get(), 50.0f);
}

// The preset menu: one entry ticked even where an older user file shares a factory name, a file that
// cannot be loaded greyed with its reason, rename and delete only for a loaded user preset.
TEST (Editor, PresetMenuTicksOneEntryGreysBrokenFilesAndOffersRenameOnlyForYours)
{
    const std::vector<PresetEntry> entries{
        {"Default", 0, {}, {}},
        {"Glue", 1, {}, {}},
        {"Glue", -1, juce::File ("/presets/Glue.xml"), {}},
        {"Mine", -1, juce::File ("/presets/Mine.xml"), {}},
        {"Bad", -1, juce::File ("/presets/Bad.xml"),
         "\"/presets/Bad.xml\" is not a preset: its XML is broken"},
    };
    struct Seen
    {
        int ticked = 0;
        juce::StringArray disabled, texts;
    };
    const auto look = [&] (const juce::String& current)
    {
        Seen seen;
        const auto menu = PresetBar::presetMenu (entries, current);
        for (juce::PopupMenu::MenuItemIterator items (menu); items.next();)
        {
            const auto& item = items.getItem();
            seen.ticked += item.isTicked ? 1 : 0;
            if (!item.isEnabled && !item.isSectionHeader)
                seen.disabled.add (item.text);
            seen.texts.add (item.text);
        }
        return seen;
    };

    const auto glue = look ("Glue");
    EXPECT_EQ (glue.ticked, 1);
    EXPECT_EQ (glue.disabled,
               juce::StringArray ("Bad - cannot be loaded: is not a preset: its XML is broken"));
    EXPECT_FALSE (glue.texts.contains ("Rename \"Glue\"...")) << "the ticked Glue is the factory's";

    const auto mine = look ("Mine");
    EXPECT_EQ (mine.ticked, 1);
    EXPECT_TRUE (mine.texts.contains ("Rename \"Mine\"..."));
    EXPECT_TRUE (mine.texts.contains ("Delete \"Mine\"..."));

    EXPECT_EQ (look ("Bad").ticked, 0) << "a broken file is never the loaded preset";
}

// Undo and redo through the editor's own keys: three knob gestures, a button, two stage drops, a preset
// and an A/B switch are one step each; undoing them all gives the state from before byte for byte, and
// redoing them all the state from after. A host's change is not a step, and a restored state starts a
// new history.
TEST (Editor, CtrlZUndoesEachGestureAndCtrlShiftZOrCtrlYRedoesIt)
{
    const test::ScratchDataHome dataHome;
    EditorFixture f;
    auto& e = f.open();
    auto& processor = *f.processor;
    const auto stateNow = [&]
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    };
    const auto knobGesture = [&] (const char* id, float raw)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (raw * 0.5f));
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (raw));
        parameter->endChangeGesture();
    };
    const juce::KeyPress undo ('z', juce::ModifierKeys::commandModifier, 0);
    const juce::KeyPress redo ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier,
                               0);
    const juce::KeyPress redoY ('y', juce::ModifierKeys::commandModifier, 0);

    EXPECT_FALSE (e.keyPressed (undo)) << "with nothing to undo, the key goes on to the host";
    const auto before = stateNow();

    knobGesture ("DRIVE", 60.0f);
    knobGesture ("FET_INPUT", 12.0f);
    knobGesture ("MIX", 70.0f);
    // A click is delivered as a message.
    e.satPanel.oddButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    e.itemDropped (drop (&e.optoPanel, 50));
    e.itemDropped (drop (&e.fetPanel, 850));
    e.presetBar.load (allPresets()[2]);
    e.presetBar.compareButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    const int steps = 8;

    // A host's automation between the steps is not one of them.
    processor.parameters.getParameter ("OUTPUT")->setValueNotifyingHost (0.75f);
    const auto after = stateNow();
    ASSERT_NE (after, before);

    for (int i = 0; i < steps; ++i)
        EXPECT_TRUE (e.keyPressed (undo)) << "undo " << i + 1;
    processor.parameters.getParameter ("OUTPUT")->setValueNotifyingHost (0.75f);
    EXPECT_FALSE (e.keyPressed (undo));
    processor.parameters.getParameter ("OUTPUT")->setValueNotifyingHost (
        processor.parameters.getParameter ("OUTPUT")->getDefaultValue());
    EXPECT_EQ (stateNow(), before);

    for (int i = 0; i < steps; ++i)
        EXPECT_TRUE (e.keyPressed (i % 2 == 0 ? redo : redoY)) << "redo " << i + 1;
    EXPECT_FALSE (e.keyPressed (redo));
    processor.parameters.getParameter ("OUTPUT")->setValueNotifyingHost (0.75f);
    EXPECT_EQ (stateNow(), after);

    // A host's restore starts a new history.
    processor.setStateInformation (before.getData(), (int) before.getSize());
    EXPECT_FALSE (e.keyPressed (undo));
}

TEST (Editor, DriveGlowStartsAboveHalfAndTurnsRedAtThreeQuarters)
{
    struct Case
    {
        float drivePercent;
        juce::uint32 rgb;
        juce::uint8 alpha;
    };
    const std::array<Case, 5> cases{{{50.0f, 0xff8c14, 0},
                                     {60.0f, 0xff8c14, 20},
                                     {74.9f, 0xff8c14, 51},
                                     {75.0f, 0xff2814, 51},
                                     {100.0f, 0xff2814, 102}}};

    for (const auto& c : cases)
    {
        const auto colour = SaturationPanel::driveGlowColour (c.drivePercent / 100.0f);
        EXPECT_EQ (colour.getAlpha(), c.alpha) << c.drivePercent;
        if (c.alpha > 0)
        {
            EXPECT_EQ (colour.getARGB() & 0xffffffu, c.rgb) << c.drivePercent;
        }
    }
}

// A goniometer on the editor paints what is behind it as well, so that the framework need not paint the
// surface and the panel beneath it each time its traces move. Painted alone it must therefore show
// exactly what the editor shows in its place: in any slot, and at any pixel density.
TEST (Editor, AGoniometerPaintedAloneShowsWhatTheEditorShowsInItsPlace)
{
    EditorFixture f;
    auto& e = f.open();

    std::array<float, Goniometer::frameSize> left{}, right{};
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = 0.8f * std::sin (0.05f * (float) i);
        right[i] = 0.5f * std::sin (0.05f * (float) i + 0.7f);
    }

    // The default order, then both width panels in other slots.
    for (const auto code :
         {defaultRoutingCode, encodeRoutingOrder ({preWidthStage, postWidthStage, 0, 1, 2})})
    {
        setRaw (*f.processor, "ROUTING_STATE", (float) code);
        e.timerCallback();

        for (auto* goniometer : {&e.preWidthPanel.goniometer, &e.postWidthPanel.goniometer})
        {
            goniometer->update (left.data(), right.data());
            goniometer->update (right.data(), left.data());
            EXPECT_TRUE (goniometer->isOpaque());

            for (const auto scale : {1.0f, 2.0f})
            {
                SCOPED_TRACE ("code " + std::to_string (code) + ", scale " + std::to_string (scale));
                const auto editor = e.createComponentSnapshot (e.getLocalBounds(), true, scale);
                const auto alone =
                    goniometer->createComponentSnapshot (goniometer->getLocalBounds(), true, scale);
                const auto place = e.getLocalArea (goniometer, goniometer->getLocalBounds()) * (int) scale;
                const auto shown = editor.getClippedImage (place);
                EXPECT_EQ (test::differingPixels (shown, alone), 0);
            }
        }
    }
}

//==============================================================================
TEST (EditorDrops, WorkedExamplesWriteOneCodeAndMoveThePanels)
{
    struct Case
    {
        const char* what;
        std::function<juce::Component*(KestrelEditor&)> source;
        int x;
        std::vector<int> expected;
        int code; // -1: nothing written
    };
    const std::vector<Case> cases{
        {"opto to slot 0", [] (KestrelEditor& e) { return &e.optoPanel; }, 50, {2, 3, 1, 4, 0}, 63},
        {"post-width to slot 1",
         [] (KestrelEditor& e) { return &e.postWidthPanel; },
         250,
         {0, 4, 1, 3, 2},
         19},
        {"FET over the global column",
         [] (KestrelEditor& e) { return &e.fetPanel; },
         1100,
         {0, 3, 2, 4, 1},
         15},
        {"FET past the right edge", [] (KestrelEditor& e) { return &e.fetPanel; }, 5000, {0, 3, 2, 4, 1}, 15},
        {"pre-width left of the editor",
         [] (KestrelEditor& e) { return &e.preWidthPanel; },
         -30,
         {3, 0, 1, 4, 2},
         encodeRoutingOrder ({3, 0, 1, 4, 2})},
        {"saturation on its own slot",
         [] (KestrelEditor& e) { return &e.satPanel; },
         120,
         {0, 3, 1, 4, 2},
         -1},
        {"a foreign component", [] (KestrelEditor& e) { return &e.mixSlider; }, 50, {0, 3, 1, 4, 2}, -1},
        {"a source that is gone", [] (KestrelEditor&) { return nullptr; }, 50, {0, 3, 1, 4, 2}, -1},
    };

    for (const auto& c : cases)
    {
        EditorFixture f;
        auto& e = f.open();
        WriteCounter routingWrites (parameter (*f.processor, "ROUTING_STATE"));

        e.itemDropped (drop (c.source (e), c.x));

        EXPECT_EQ (stagesInOrder (e), c.expected) << c.what;
        EXPECT_EQ (stagesOnScreen (e), c.expected) << c.what;
        EXPECT_EQ (routingWrites.gestures, 0) << c.what;

        if (c.code < 0)
        {
            EXPECT_EQ (routingWrites.writes, 0) << c.what;
            EXPECT_EQ (routingCode (*f.processor), defaultRoutingCode) << c.what;
        }
        else
        {
            EXPECT_EQ (routingWrites.writes, 1) << c.what;
            EXPECT_FLOAT_EQ (routingWrites.lastValue, (float) c.code / 119.0f) << c.what;
            EXPECT_EQ (routingCode (*f.processor), c.code) << c.what;
        }
    }
}

TEST (EditorDrops, OnlyThePanelsDescriptionsAreAccepted)
{
    EditorFixture f;
    auto& e = f.open();

    for (const auto* accepted :
         {"SAT_PANEL", "FET_PANEL", "OPTO_PANEL", "PRE_WIDTH_PANEL", "POST_WIDTH_PANEL"})
        EXPECT_TRUE (e.isInterestedInDragSource (drop (nullptr, 0, 0, accepted))) << accepted;

    for (const auto* refused : {"", "sat_panel", "SAT_PANEL ", "WIDTH_PANEL", "OPTO_PANELS", "Tallowbright"})
        EXPECT_FALSE (e.isInterestedInDragSource (drop (nullptr, 0, 0, refused))) << refused;
}

TEST (EditorDrops, ASlotIsTheXDividedBy200Clamped)
{
    const std::array<std::pair<int, int>, 9> cases{
        {{-1000, 0}, {-199, 0}, {0, 0}, {199, 0}, {200, 1}, {799, 3}, {800, 4}, {1000, 4}, {1199, 4}}};

    for (const auto& [x, slot] : cases)
        EXPECT_EQ (KestrelEditor::slotForX (x), slot) << x;
}

TEST (EditorDrops, AnySequenceOfDropsKeepsTheParameterAndANewEditorInStep)
{
    EditorFixture f;
    auto& e = f.open();
    juce::Random random (7);

    for (int step = 0; step < 200; ++step)
    {
        auto* source = e.panelOrder[(size_t) random.nextInt (5)];
        e.itemDropped (drop (source, random.nextInt ({-100, 1300}), random.nextInt (570)));

        auto stages = stagesInOrder (e);
        ASSERT_EQ (stagesOnScreen (e), stages) << "step " << step;

        auto sorted = stages;
        std::sort (sorted.begin(), sorted.end());
        ASSERT_EQ (sorted, (std::vector<int>{0, 1, 2, 3, 4})) << "step " << step;

        ASSERT_EQ (asVector (decodeRoutingOrder (routingCode (*f.processor))), stages) << "step " << step;
    }

    const auto last = stagesInOrder (e);
    f.editor.reset();
    auto& reopened = f.open();
    EXPECT_EQ (stagesOnScreen (reopened), last);
}

// The panels show the order the audio runs in: a routing change from the host (automation, undo,
// a preset) or a restored state moves them at the next tick, without writing the parameter back.
TEST (EditorDrops, RoutingChangedByTheHostMovesThePanelsAtTheNextTick)
{
    for (const auto code : {0, 119, 63, 13})
    {
        EditorFixture f;
        auto& e = f.open();
        e.itemDropped (drop (&e.optoPanel, 250));
        const auto afterDrop = stagesInOrder (e);

        WriteCounter routingWrites (parameter (*f.processor, "ROUTING_STATE"));
        e.timerCallback();
        EXPECT_EQ (stagesOnScreen (e), afterDrop) << "our own drop stays as it is";

        setRaw (*f.processor, "ROUTING_STATE", (float) code);
        const auto writesByHost = routingWrites.writes;
        e.timerCallback();

        const auto expected = asVector (decodeRoutingOrder (code));
        EXPECT_EQ (stagesInOrder (e), expected) << code;
        EXPECT_EQ (stagesOnScreen (e), expected) << code;
        EXPECT_EQ (routingWrites.writes, writesByHost) << "the editor writes nothing back";

        // A drop after the move starts from what is on screen.
        auto* first = e.panelOrder[0];
        e.itemDropped (drop (first, 850));
        EXPECT_EQ (e.panelOrder[4], first) << code;
        EXPECT_EQ (asVector (decodeRoutingOrder (routingCode (*f.processor))), stagesInOrder (e)) << code;
    }

    // A saved state restored with the editor open.
    EditorFixture f;
    juce::MemoryBlock reversed;
    {
        KestrelProcessor other;
        setRaw (other, "ROUTING_STATE", 119.0f);
        other.getStateInformation (reversed);
    }
    auto& e = f.open();
    f.processor->setStateInformation (reversed.getData(), (int) reversed.getSize());
    e.timerCallback();
    EXPECT_EQ (stagesOnScreen (e), (std::vector<int>{4, 3, 2, 1, 0}));
}

// At any size the drop position is the editor's; the slot is where the panels are drawn.
TEST (EditorDrops, ADropLandsInTheSlotUnderThePointerAtEverySize)
{
    for (const auto scale : {1.5f, 0.75f, 2.0f, 1.0f})
        for (const auto layoutX : {50, 250, 450, 650, 850, 1100})
        {
            EditorFixture f;
            auto& e = f.open();
            openAtScale (e, scale);
            ASSERT_FLOAT_EQ (e.getLayoutScale(), scale);

            e.itemDropped (drop (&e.optoPanel, juce::roundToInt ((float) layoutX * scale),
                                 juce::roundToInt (300.0f * scale)));

            const auto slot = KestrelEditor::slotForX (layoutX);
            EXPECT_EQ (e.panelOrder[(size_t) slot], &e.optoPanel) << scale << " at " << layoutX;
            EXPECT_EQ (e.optoPanel.getX(), 200 * slot) << scale << " at " << layoutX;
            EXPECT_EQ (e.optoPanel.getScreenBounds().getX() - e.getScreenBounds().getX(),
                       juce::roundToInt (200.0f * (float) slot * scale))
                << "drawn where the slot is at " << scale;
        }
}

//==============================================================================
TEST (EditorOverlay, OnlyAPressOnTheTitleOpensIt)
{
    struct Case
    {
        int x, y;
        bool opens;
    };
    const std::array<Case, 9> cases{{{1010, 8, true},
                                     {1179, 33, true},
                                     {1100, 20, true},
                                     {1180, 20, false},
                                     {1009, 20, false},
                                     {1100, 34, false},
                                     {1100, 7, false},
                                     {1100, 518, false},
                                     {600, 566, false}}};

    for (const auto& c : cases)
    {
        EditorFixture f;
        auto& e = f.open();
        // Each of these lands on the editor's own surface, not on a child.
        ASSERT_EQ (e.surface.getComponentAt (c.x, c.y), &e.surface) << c.x << ", " << c.y;

        press (e, c.x, c.y);
        EXPECT_EQ (e.getOverlayMode(), c.opens ? 1 : 0) << c.x << ", " << c.y;
    }
}

TEST (EditorOverlay, AnyPressOnTheEditorsSurfaceClosesItWithoutReopening)
{
    const std::array<juce::Point<int>, 4> closers{{{1100, 20}, {1100, 500}, {600, 566}, {1020, 140}}};

    for (const auto& at : closers)
    {
        EditorFixture f;
        auto& e = f.open();
        const auto mixBefore = f.processor->raw.mix.get();

        press (e, 1100, 20);
        ASSERT_EQ (e.getOverlayMode(), 1);
        e.timerCallback();
        EXPECT_EQ (e.getOverlayMode(), 1) << "the timer leaves it open";

        press (e, at.x, at.y);
        EXPECT_EQ (e.getOverlayMode(), 0) << at.x << ", " << at.y;
        EXPECT_FLOAT_EQ (f.processor->raw.mix.get(), mixBefore);
    }
}

// The footer says "Click anywhere to close": a click on a control closes the overlay and reaches nothing
// beneath it, and so does Escape.
TEST (EditorOverlay, AClickOnAControlOrEscapeClosesItAndChangesNothing)
{
    // The Smear slider's track, where a click without the overlay sets the value; then the mix knob, the
    // Limiter button and a panel's knob.
    const std::array<juce::Point<int>, 4> clicks{{{520, 545}, {1100, 80}, {1100, 439}, {100, 300}}};

    {
        EditorFixture f;
        auto& e = f.open();
        const auto smear = f.processor->raw.zelSmear.get();
        pressWhatIsThere (e, 520, 545);
        ASSERT_NE (f.processor->raw.zelSmear.get(), smear) << "the test's click must reach the slider";
    }

    for (const auto& at : clicks)
    {
        EditorFixture f;
        auto& e = f.open();
        juce::MemoryBlock before;
        f.processor->getStateInformation (before);

        press (e, 1100, 20);
        ASSERT_EQ (e.getOverlayMode(), 1);
        pressWhatIsThere (e, at.x, at.y);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

        EXPECT_EQ (e.getOverlayMode(), 0) << at.x << ", " << at.y;
        juce::MemoryBlock after;
        f.processor->getStateInformation (after);
        EXPECT_EQ (before, after) << "a parameter changed under the overlay at " << at.x << ", " << at.y;
    }

    EditorFixture f;
    auto& e = f.open();
    press (e, 1100, 20);
    ASSERT_EQ (e.getOverlayMode(), 1);
    EXPECT_TRUE (e.overlayCloser.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (e.getOverlayMode(), 0);
}

TEST (EditorOverlay, CoversTheEditorWithItsTextsWhenOpen)
{
    EditorFixture f;
    auto& e = f.open();

    const auto closed = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
    e.setOverlayMode (1);
    const auto open = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);

    // Black at 0.92 over the panels: a point of the FET face is nearly black.
    const auto face = open.getPixelAt (500, 470);
    EXPECT_LT (face.getBrightness(), 0.05f);
    EXPECT_GT (closed.getPixelAt (500, 470).getBrightness(), face.getBrightness());

    // The title's gold in its band, and the column headings' green.
    auto countNear = [&open] (juce::Rectangle<int> area, juce::Colour colour)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = open.getPixelAt (x, y);
                if (std::abs (p.getRed() - colour.getRed()) < 30 &&
                    std::abs (p.getGreen() - colour.getGreen()) < 30 &&
                    std::abs (p.getBlue() - colour.getBlue()) < 30)
                    ++count;
            }
        return count;
    };

    EXPECT_GT (countNear ({400, 15, 400, 60}, juce::Colour (0xffffc800)), 100);
    for (const auto x : {68, 428, 788})
        EXPECT_GT (countNear ({x, 184, 200, 20}, juce::Colour (0xff32ff64)), 20) << x;
}

// The version line shows the build's version (the VERSION file's): the band under the title equals the
// closed editor darkened as the overlay does, with that line drawn on it in the overlay's grey.
TEST (EditorOverlay, VersionLineShowsTheBuildsVersion)
{
    EditorFixture f;
    auto& e = f.open();

    auto expected = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
    {
        juce::Graphics g (expected);
        g.fillAll (juce::Colour (0xeb000000));
        g.setColour (juce::Colour (0xffb4b4b4));
        g.setFont (juce::Font (14.0f, juce::Font::plain));
        g.drawFittedText (juce::String ("v") + TALLOWBRIGHT_VERSION_STRING, {0, 60, 1200, 20},
                          juce::Justification::centred, 1);
    }
    e.setOverlayMode (1);
    const auto open = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);

    auto differs = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) > 8 || std::abs (a.getGreen() - b.getGreen()) > 8 ||
               std::abs (a.getBlue() - b.getBlue()) > 8;
    };

    // From below the title's descenders to the end of the version band.
    int textPixels = 0, differingPixels = 0;
    for (int y = 62; y < 80; ++y)
        for (int x = 0; x < 1200; ++x)
        {
            const auto want = expected.getPixelAt (x, y);
            if (want.getBrightness() > 0.4f)
                ++textPixels;
            if (differs (want, open.getPixelAt (x, y)))
                ++differingPixels;
        }
    EXPECT_GT (textPixels, 20);
    EXPECT_EQ (differingPixels, 0) << "the version line is not v" << TALLOWBRIGHT_VERSION_STRING;
}

//==============================================================================
TEST (EditorTimer, ScopeTakesANewBlockOnlyWhenTheCounterMoved)
{
    EditorFixture f;
    auto& e = f.open();
    auto& p = *f.processor;

    for (size_t i = 0; i < 512; ++i)
        p.satScopeRing[i].store ((float) i);
    p.satScopeWriteIndex.store (100);
    p.satScopeBlockCounter.store (1);

    e.timerCallback();
    auto& scope = e.satPanel.scope;
    EXPECT_EQ (scope.lastBlockCounter, 1);
    EXPECT_EQ (scope.numSamples, 512);
    // Oldest first: the write index is the next slot to be written.
    EXPECT_FLOAT_EQ (scope.samples[0], 100.0f);
    EXPECT_FLOAT_EQ (scope.samples[411], 511.0f);
    EXPECT_FLOAT_EQ (scope.samples[412], 0.0f);
    EXPECT_FLOAT_EQ (scope.samples[511], 99.0f);

    // New ring contents without a new count: the picture stays.
    for (size_t i = 0; i < 512; ++i)
        p.satScopeRing[i].store (-1.0f);
    e.timerCallback();
    EXPECT_FLOAT_EQ (scope.samples[0], 100.0f);

    p.satScopeBlockCounter.store (2);
    e.timerCallback();
    EXPECT_EQ (scope.lastBlockCounter, 2);
    EXPECT_FLOAT_EQ (scope.samples[0], -1.0f);
}

TEST (EditorTimer, MetersAndGoniometersAreFedEveryTick)
{
    EditorFixture f;
    auto& e = f.open();
    auto& p = *f.processor;

    p.fetGainReductionDb.store (-12.0f);
    p.optoGainReductionDb.store (-6.0f);

    auto before = e.fetPanel.grMeter.getDisplayDb();
    const auto preFrame = e.preWidthPanel.goniometer.getNewestFrame();
    const auto postFrame = e.postWidthPanel.goniometer.getNewestFrame();

    // No audio between the ticks: the same values are handed over again and the needles keep moving.
    for (int tick = 1; tick <= 3; ++tick)
    {
        e.timerCallback();
        const auto now = e.fetPanel.grMeter.getDisplayDb();
        EXPECT_LT (now, before) << "tick " << tick;
        before = now;
        EXPECT_EQ (e.preWidthPanel.goniometer.getNewestFrame(), (preFrame + tick) % Goniometer::numFrames);
        EXPECT_EQ (e.postWidthPanel.goniometer.getNewestFrame(), (postFrame + tick) % Goniometer::numFrames);
    }

    EXPECT_LT (e.optoPanel.grMeter.getDisplayDb(), 0.0f);
    EXPECT_GT (e.optoPanel.grMeter.getDisplayDb(), -6.0f);
}

TEST (EditorTimer, AProcessedBlockReachesTheScope)
{
    EditorFixture f;
    auto& p = *f.processor;
    p.setRateAndBufferSizeDetails (48000.0, 256);
    p.prepareToPlay (48000.0, 256);
    auto& e = f.open();

    juce::AudioBuffer<float> buffer (2, 256);
    for (int i = 0; i < 256; ++i)
        for (int ch = 0; ch < 2; ++ch)
            buffer.setSample (ch, i, 0.5f * std::sin ((float) i * 0.1f));

    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    e.timerCallback();

    auto& scope = e.satPanel.scope;
    EXPECT_EQ (scope.lastBlockCounter, p.satScopeBlockCounter.load());
    const auto newest = p.satScopeRing[(size_t) ((p.satScopeWriteIndex.load() + 511) % 512)].load();
    EXPECT_FLOAT_EQ (scope.samples[511], newest);
    EXPECT_NE (newest, 0.0f);
}

// The meters read the processor's own levels at the next tick: a -12 dBFS sine reads -12 dBFS on the
// input, the output reads the block that came out, an over lights the output's clip until it is clicked,
// and silence reads the floor.
TEST (EditorTimer, LevelMetersReadWhatTheProcessorLetInAndOut)
{
    struct Case
    {
        const char* what;
        std::vector<test::RawSetting> settings;
        float amplitudeDb; // below -200: silence
        bool outputClips;
    };
    const std::vector<Case> cases{
        {"a -12 dBFS sine", {}, -12.0f, false},
        {"an over at the output", {{ParamIDs::volMatch, 0.0f}, {ParamIDs::output, 12.0f}}, -6.0f, true},
        {"silence", {}, -300.0f, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EditorFixture f;
        auto& p = *f.processor;
        test::setRaw (p, c.settings);
        p.setRateAndBufferSizeDetails (48000.0, 256);
        p.prepareToPlay (48000.0, 256);
        auto& e = f.open();

        const auto amplitude = c.amplitudeDb < -200.0f ? 0.0f : std::pow (10.0f, c.amplitudeDb / 20.0f);
        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;
        float outputPeak = 0.0f;

        // Six blocks a tick, as at 48 kHz.
        for (int tick = 0; tick < 10; ++tick)
        {
            for (int b = 0; b < 6; ++b)
            {
                for (int ch = 0; ch < 2; ++ch)
                    test::fillSine (block, ch, 440.0, 48000.0, amplitude, (tick * 6 + b) * 256);
                p.processBlock (block, midi);
                for (int ch = 0; ch < 2; ++ch)
                    outputPeak = std::max (outputPeak, test::peak (block.getReadPointer (ch), 256));
            }
            e.timerCallback();
        }

        if (amplitude > 0.0f)
        {
            EXPECT_NEAR (e.inputMeter.getReadingDb(), c.amplitudeDb, 0.5f);
            EXPECT_NEAR (e.outputMeter.getReadingDb(), test::gainToDb (outputPeak), 0.5f);
        }
        else
        {
            EXPECT_EQ (e.inputMeter.getReadingDb(), LevelMeter::floorDb);
            EXPECT_EQ (e.outputMeter.getReadingDb(), LevelMeter::floorDb);
            EXPECT_EQ (LevelMeter::readoutText (e.outputMeter.getReadingDb()), "-inf");
        }

        EXPECT_FALSE (e.inputMeter.isClipLit());
        EXPECT_EQ (e.outputMeter.isClipLit(), c.outputClips);
        EXPECT_EQ (outputPeak > 1.0f, c.outputClips);

        // A click where the user sees the meter clears its light.
        pressWhatIsThere (e, e.outputMeter.getBounds().getCentreX(), e.outputMeter.getBounds().getCentreY());
        EXPECT_FALSE (e.outputMeter.isClipLit());
    }
}

// As the plug-in formats make it: the rings move only while an editor is open, and an editor opened after
// a gap shows nothing of the audio from before it, only what came since.
TEST (EditorTimer, APluginsDisplayRingsMoveOnlyWhileAnEditorIsOpen)
{
    EditorFixture f;
    auto& p = *f.processor;
    p.feedDisplayOnlyToEditors();
    p.setRateAndBufferSizeDetails (48000.0, 256);
    p.prepareToPlay (48000.0, 256);
    juce::MidiBuffer midi;

    const auto processSine = [&] (float level)
    {
        juce::AudioBuffer<float> buffer (2, 256);
        for (int i = 0; i < 256; ++i)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, level * std::sin ((float) i * (ch == 0 ? 0.1f : 0.23f)));
        p.processBlock (buffer, midi);
    };
    const auto ringsAreSilent = [&]
    {
        for (const auto* ring :
             {&p.satScopeRing, &p.preWidthRingL, &p.preWidthRingR, &p.postWidthRingL, &p.postWidthRingR})
            for (const auto& value : *ring)
                if (value.load() != 0.0f)
                    return false;
        return true;
    };

    processSine (0.5f);
    EXPECT_TRUE (ringsAreSilent());
    EXPECT_EQ (p.satScopeBlockCounter.load(), 0);
    EXPECT_EQ (p.preWidthRingWriteIndex.load(), 0);
    EXPECT_LT (p.fetGainReductionDb.load(), 0.0f) << "the meters are fed with no editor open";

    auto& e = f.open();
    processSine (0.5f);
    EXPECT_EQ (p.satScopeBlockCounter.load(), 1);
    EXPECT_EQ (p.preWidthRingWriteIndex.load(), 256);
    EXPECT_EQ (p.postWidthRingWriteIndex.load(), 256);
    e.timerCallback();
    EXPECT_EQ (e.satPanel.scope.lastBlockCounter, 1);
    EXPECT_NE (e.satPanel.scope.samples[511], 0.0f);

    f.editor.reset();
    processSine (0.25f);
    EXPECT_EQ (p.satScopeBlockCounter.load(), 1);
    EXPECT_EQ (p.preWidthRingWriteIndex.load(), 256);

    // Reopened: the half ring of the earlier block is gone, the new block's half is there.
    auto& reopened = f.open();
    EXPECT_TRUE (ringsAreSilent());
    processSine (0.25f);
    reopened.timerCallback();
    auto& scope = reopened.satPanel.scope;
    EXPECT_EQ (scope.lastBlockCounter, 2);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (scope.samples[(size_t) i], 0.0f) << "sample " << i << " is from before the editor opened";
    EXPECT_NE (scope.samples[511], 0.0f);
}

//==============================================================================
// A real drag with the X server's own pointer, so the framework's drag and drop drives the editor,
// at the standard size and scaled up and down.
TEST (EditorDrops, APanelDraggedThroughTheWindowHighlightsItsTargetSlotAndSwaps)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no display";

    auto xdotool = [] (const juce::StringArray& arguments)
    {
        juce::StringArray command{"xdotool"};
        command.addArray (arguments);
        juce::ChildProcess process;
        const auto started = process.start (command, 0) && process.waitForProcessToFinish (5000);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (40);
        return started && process.getExitCode() == 0;
    };

    if (!xdotool ({"version"}))
        GTEST_SKIP() << "xdotool is not installed (scripts/setup.sh installs it)";

    const test::IgnoreXErrors ignoreXErrors;

    for (const auto scale : {1.0f, 1.5f, 0.75f})
    {
        SCOPED_TRACE (juce::String (scale).toStdString());
        EditorFixture f;
        auto& e = f.open();
        openAtScale (e, scale);
        e.addToDesktop (0);
        e.setTopLeftPosition (20, 20);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
        ASSERT_NE (e.getPeer(), nullptr);

        // Points are given in layout coordinates and land where the scaled editor draws them.
        auto at = [&] (int x, int y) {
            return juce::Point<int> (juce::roundToInt ((float) x * scale),
                                     juce::roundToInt ((float) y * scale));
        };
        auto pixel = [&] (const juce::Image& image, int x, int y)
        {
            const auto p = at (x, y);
            return image.getPixelAt (p.x, p.y);
        };

        const auto idle = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
        const auto idleOnScreen = screenshot (e);
        ASSERT_TRUE (idleOnScreen.isValid()) << "ImageMagick's import could not read the window";

        auto moveTo = [&] (int x, int y)
        {
            const auto screen = e.localPointToGlobal (at (x, y));
            return xdotool ({"mousemove", juce::String (screen.x), juce::String (screen.y)});
        };

        // The opto panel from slot 4, by a bare patch of its face, to slot 3: at 150 % the pointer is
        // then at x 975 of the window and at 75 % at 487, which would be slots 4 and 2 unscaled.
        ASSERT_TRUE (moveTo (830, 420));
        ASSERT_TRUE (xdotool ({"mousedown", "1"}));
        for (const auto x : {820, 790, 760, 720, 690, 660, 650})
            moveTo (x, 420);

        ASSERT_EQ (e.surface.getNumCurrentDrags(), 1);
        const auto dragging = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);

        // Slot 3's outline, left of the drag image, takes the amber tint; slot 2's stays as it was.
        auto ambered = [] (juce::Colour now, juce::Colour before)
        {
            return now.getRed() - before.getRed() > 10 &&
                   now.getRed() - now.getBlue() > before.getRed() - before.getBlue();
        };
        EXPECT_TRUE (ambered (pixel (dragging, 605, 100), pixel (idle, 605, 100)));
        EXPECT_TRUE (ambered (pixel (dragging, 650, 564), pixel (idle, 650, 564)))
            << "over the bottom bar too";
        EXPECT_EQ (pixel (dragging, 405, 100), pixel (idle, 405, 100));

        // What the X server shows after the pointer has held still: the whole of slot 3 tinted where the
        // drag image does not cover it (its left edge and the bottom bar), and nothing left of the tint of
        // slot 4, which the drag passed through. A snapshot paints everything anew; the screen shows what
        // the repaints left.
        juce::Thread::sleep (300);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        const auto onScreen = screenshot (e);
        ASSERT_TRUE (onScreen.isValid());
        for (const auto& [x, y] :
             {std::pair{605, 20}, std::pair{605, 260}, std::pair{605, 500}, std::pair{610, 545},
              std::pair{700, 545}, std::pair{790, 545}, std::pair{700, 562}})
            EXPECT_TRUE (ambered (pixel (onScreen, x, y), pixel (idleOnScreen, x, y)))
                << "slot 3 untinted on screen at " << x << ", " << y;
        for (const auto& [x, y] : {std::pair{830, 545}, std::pair{900, 545}, std::pair{990, 560}})
            EXPECT_EQ (pixel (onScreen, x, y), pixel (idleOnScreen, x, y))
                << "slot 4's tint stayed on screen at " << x << ", " << y;

        xdotool ({"mouseup", "1"});
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
        EXPECT_EQ (e.surface.getNumCurrentDrags(), 0);
        EXPECT_EQ (stagesOnScreen (e), (std::vector<int>{0, 3, 1, 2, 4}));
        EXPECT_EQ (routingCode (*f.processor), encodeRoutingOrder ({0, 3, 1, 2, 4}));

        const auto after = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
        EXPECT_FALSE (ambered (pixel (after, 650, 564), pixel (idle, 650, 564))) << "the highlight is gone";

        e.removeFromDesktop();
    }
}

//==============================================================================
// The size the user gives the window: 75 % to 200 % of the layout at its aspect ratio, the whole
// layout scaled with it, hit areas included.
TEST (EditorSize, ResizesOnlyWithinItsLimitsAtTheLayoutsAspectRatio)
{
    struct Case
    {
        int askedWidth, askedHeight;
        int width; // the height follows at 570 / 1200 of it
    };
    // A window sized freely by its host in both directions gets the largest editor inside it.
    const std::array<Case, 8> cases{{{1800, 855, 1800},
                                     {600, 300, 900},
                                     {4000, 2000, 2400},
                                     {1500, 570, 1500},
                                     {1000, 475, 1000},
                                     {1800, 875, 1800},
                                     {1300, 900, 1300},
                                     {1200, 570, 1200}}};

    for (const auto& c : cases)
    {
        const auto what = juce::String (c.askedWidth) + " x " + juce::String (c.askedHeight);
        EditorFixture f;
        auto& e = f.open();
        EXPECT_TRUE (e.isResizable());
        e.setBoundsConstrained ({c.askedWidth, c.askedHeight});
        EXPECT_NEAR (e.getWidth(), c.width, 1) << what;
        EXPECT_NEAR (e.getHeight(), c.width * 570 / 1200, 1) << what;

        // The layout's corners land on the editor's, and a knob takes its share of the new size.
        const auto scale = e.getLayoutScale();
        EXPECT_NEAR (scale, (float) c.width / 1200.0f, 0.002f) << what;
        const auto mix = e.getLocalArea (&e.surface, e.mixSlider.getBounds().toFloat());
        EXPECT_NEAR (mix.getX(), 1056.0f * scale, 0.01f) << what;
        EXPECT_NEAR (mix.getWidth(), 88.0f * scale, 0.01f) << what;
        EXPECT_EQ (e.getComponentAt (mix.getCentre().roundToInt()), &e.mixSlider) << what;
        EXPECT_NEAR (f.processor->editorScale.load(), scale, 0.0001f) << what;
    }
}

// The size is kept beside the parameters as an attribute of the state's root, only when it is not
// the standard one; the parameters and their values are the same document either way.
TEST (EditorSize, IsKeptWithTheSessionBesideTheParameters)
{
    auto stateOf = [] (KestrelProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    };
    auto xmlOf = [] (const juce::MemoryBlock& block)
    { return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()); };

    EditorFixture f;
    auto& e = f.open();
    const auto standard = xmlOf (stateOf (*f.processor));
    ASSERT_NE (standard, nullptr);
    EXPECT_FALSE (standard->hasAttribute ("editorScale"));

    openAtScale (e, 1.5f);
    const auto enlargedState = stateOf (*f.processor);
    const auto enlarged = xmlOf (enlargedState);
    ASSERT_NE (enlarged, nullptr);
    EXPECT_EQ (enlarged->getDoubleAttribute ("editorScale"), 1.5);
    EXPECT_EQ (enlarged->getNumChildElements(), parameterCount);

    // Take the attribute away and the document is the standard one, parameter for parameter.
    auto stripped = std::make_unique<juce::XmlElement> (*enlarged);
    stripped->removeAttribute ("editorScale");
    EXPECT_TRUE (stripped->isEquivalentTo (standard.get(), false));

    // A new processor and editor open at the kept size; the standard state at 100 %.
    {
        EditorFixture g;
        g.processor->setStateInformation (enlargedState.getData(), (int) enlargedState.getSize());
        EXPECT_EQ (g.open().getBounds(), (juce::Rectangle<int> (0, 0, 1800, 855)));
    }

    // A state restored with the editor open brings its size along at the next tick.
    juce::MemoryBlock standardState;
    juce::AudioProcessor::copyXmlToBinary (*standard, standardState);
    f.processor->setStateInformation (standardState.getData(), (int) standardState.getSize());
    e.timerCallback();
    EXPECT_EQ (e.getBounds(), (juce::Rectangle<int> (0, 0, 1200, 570)));

    // Sizes out of range are limited; what is not a size is the standard one.
    struct Case
    {
        const char* attribute;
        juce::Rectangle<int> opensAt;
    };
    const std::array<Case, 5> cases{{{"2", {0, 0, 2400, 1140}},
                                     {"7.5", {0, 0, 2400, 1140}},
                                     {"0.2", {0, 0, 900, 428}},
                                     {"nan", {0, 0, 1200, 570}},
                                     {"wide", {0, 0, 1200, 570}}}};

    for (const auto& c : cases)
    {
        auto xml = std::make_unique<juce::XmlElement> (*standard);
        xml->setAttribute ("editorScale", c.attribute);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*xml, block);

        EditorFixture g;
        g.processor->setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (g.open().getBounds(), c.opensAt) << c.attribute;
    }
}

// The host's scale (VST3 content scale, LV2 ui:scaleFactor) comes on top of the user's size as
// the editor's transform; it is the host's to keep, so it does not change the kept size.
TEST (EditorSize, TheHostsScaleMultipliesTheUsersSize)
{
    EditorFixture f;
    auto& e = f.open();
    openAtScale (e, 1.5f);

    e.setScaleFactor (2.0f);
    EXPECT_EQ (e.getBounds(), (juce::Rectangle<int> (0, 0, 1800, 855)));
    const auto onHost = juce::Point<float> (1800.0f, 855.0f).transformedBy (e.getTransform());
    EXPECT_FLOAT_EQ (onHost.x, 3600.0f);
    EXPECT_FLOAT_EQ (onHost.y, 1710.0f);
    EXPECT_FLOAT_EQ (f.processor->editorScale.load(), 1.5f);

    // The panel face is rendered for the device pixels it lands on: three per layout pixel here.
    const auto drawn = e.createComponentSnapshot (e.getLocalBounds(), true, 2.0f);
    EXPECT_EQ (drawn.getWidth(), 3600);
}
#ifdef TALLOWBRIGHT_RENDER_PATH
namespace
{
int runRenderer (const juce::StringArray& arguments, juce::String* output = nullptr)
{
    juce::StringArray command{juce::File (TALLOWBRIGHT_RENDER_PATH).getFullPathName()};
    command.addArray (arguments);
    juce::ChildProcess process;
    if (!process.start (command))
        return -1;
    const auto text = process.readAllProcessOutput();
    if (output != nullptr)
        *output = text;
    return process.waitForProcessToFinish (60000) ? (int) process.getExitCode() : -1;
}

// The same state in this process, at the given size, after one tick, as the renderer draws it.
juce::Image drawnHere (const std::vector<std::pair<const char*, float>>& settings, float scale)
{
    EditorFixture f;
    for (const auto& [id, value] : settings)
        setRaw (*f.processor, id, value);
    auto& e = f.open();
    openAtScale (e, scale);
    e.timerCallback();
    return e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
}

// Pixels that differ on a grid of every third pixel each way.
int differingPixelsOnAGrid (const juce::Image& a, const juce::Image& b)
{
    int differing = 0;
    for (int y = 0; y < a.getHeight(); y += 3)
        for (int x = 0; x < a.getWidth(); x += 3)
            if (a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB())
                ++differing;
    return differing;
}

// Mean brightness step between neighbouring pixels: high where edges are crisp, low where they
// were spread by enlarging a smaller picture.
double edgeContrast (const juce::Image& image, juce::Rectangle<int> area)
{
    double sum = 0.0;
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x + 1 < area.getRight(); ++x, ++count)
            sum += std::abs (image.getPixelAt (x + 1, y).getBrightness() -
                             image.getPixelAt (x, y).getBrightness());
    return sum / std::max (1, count);
}
} // namespace

TEST (EditorSnapshot, TheRendererDrawsTheEditorOfTheGivenState)
{
    const juce::TemporaryFile png (".png");

    ASSERT_EQ (runRenderer ({"--set", "ROUTING_STATE=63", "--set", "DRIVE=80", "--snapshot",
                             png.getFile().getFullPathName()}),
               0);
    const auto drawn = juce::ImageFileFormat::loadFrom (png.getFile());
    ASSERT_TRUE (drawn.isValid());
    ASSERT_EQ (drawn.getBounds(), (juce::Rectangle<int> (0, 0, 1200, 570)));
    EXPECT_EQ (differingPixelsOnAGrid (drawn, drawnHere ({{"ROUTING_STATE", 63.0f}, {"DRIVE", 80.0f}}, 1.0f)),
               0);

    // An existing image is kept unless --force.
    EXPECT_EQ (runRenderer ({"--snapshot", png.getFile().getFullPathName()}), 2);
    EXPECT_EQ (runRenderer ({"--snapshot", png.getFile().getFullPathName(), "--force"}), 0);
}

// Scaled, the editor is drawn at its size, as sharp as at 100 %: the same picture as a window of
// that size shows, with crisper edges than the 100 % picture enlarged.
TEST (EditorSnapshot, ScaledSnapshotsAreDrawnAtTheirSizeAndStaySharp)
{
    const juce::TemporaryFile standardPng (".png");
    ASSERT_EQ (runRenderer ({"--snapshot", standardPng.getFile().getFullPathName()}), 0);
    const auto standard = juce::ImageFileFormat::loadFrom (standardPng.getFile());
    ASSERT_TRUE (standard.isValid());

    for (const auto percent : {150, 200})
    {
        const juce::TemporaryFile png (".png");
        ASSERT_EQ (runRenderer ({"--snapshot", png.getFile().getFullPathName(), "--snapshot-scale",
                                 juce::String (percent)}),
                   0);
        const auto drawn = juce::ImageFileFormat::loadFrom (png.getFile());
        ASSERT_TRUE (drawn.isValid());
        const auto scale = (float) percent / 100.0f;
        ASSERT_EQ (drawn.getBounds(), KestrelEditor::sizeForScale (scale)) << percent;
        EXPECT_EQ (differingPixelsOnAGrid (drawn, drawnHere ({}, scale)), 0) << percent;

        const auto enlarged =
            standard.rescaled (drawn.getWidth(), drawn.getHeight(), juce::Graphics::highResamplingQuality);

        // Texts (the title, a value box and its caption, a panel title) and the textured panel face.
        for (const auto& layoutArea :
             {juce::Rectangle<int> (1010, 12, 170, 18), juce::Rectangle<int> (1062, 120, 76, 32),
              juce::Rectangle<int> (400, 8, 200, 24), juce::Rectangle<int> (20, 300, 160, 150)})
        {
            const auto area = (layoutArea.toFloat() * scale).toNearestInt();
            const auto sharp = edgeContrast (drawn, area);
            const auto soft = edgeContrast (enlarged, area);
            EXPECT_GT (sharp, soft * 1.15) << percent << " % in " << layoutArea.toString();
        }
    }
}

// Audio played through the effect before drawing moves the meters and draws the displays.
TEST (EditorSnapshot, AnAudioFileFeedsTheDisplaysBeforeDrawing)
{
    const juce::TemporaryFile wav (".wav");
    {
        juce::AudioBuffer<float> audio (2, 48000);
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const auto t = (float) i / 48000.0f;
            audio.setSample (0, i, 0.8f * std::sin (2.0f * juce::MathConstants<float>::pi * 110.0f * t));
            audio.setSample (1, i, 0.5f * std::sin (2.0f * juce::MathConstants<float>::pi * 165.0f * t));
        }
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::FileOutputStream (wav.getFile()), 48000.0, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    const juce::TemporaryFile quietPng (".png"), fedPng (".png");
    ASSERT_EQ (runRenderer ({"--set", "FET_INPUT=12", "--snapshot", quietPng.getFile().getFullPathName()}),
               0);
    ASSERT_EQ (runRenderer ({"--set", "FET_INPUT=12", "--snapshot", fedPng.getFile().getFullPathName(),
                             "--snapshot-audio", wav.getFile().getFullPathName()}),
               0);
    const auto quiet = juce::ImageFileFormat::loadFrom (quietPng.getFile());
    const auto fed = juce::ImageFileFormat::loadFrom (fedPng.getFile());
    ASSERT_TRUE (quiet.isValid() && fed.isValid());

    // Amber ink of a trace in the slot of each display (default order: scope, goniometer, FET meter,
    // goniometer): none without audio, plenty with it.
    auto amber = [] (const juce::Image& image, juce::Rectangle<int> area)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (const auto p = image.getPixelAt (x, y); p.getRed() > 150 && p.getBlue() < 100)
                    ++count;
        return count;
    };

    for (const auto& display :
         {juce::Rectangle<int> (14, 46, 172, 72), juce::Rectangle<int> (244, 51, 112, 112),
          juce::Rectangle<int> (644, 51, 112, 112)})
    {
        EXPECT_LT (amber (quiet, display), 10) << display.toString();
        EXPECT_GT (amber (fed, display), 100) << display.toString();
    }

    // The FET needle has left its rest at "0" (the right end of the scale).
    const juce::Rectangle<int> fetMeter (410, 46, 180, 62);
    EXPECT_GT (differingPixelsOnAGrid (quiet.getClippedImage (fetMeter), fed.getClippedImage (fetMeter)), 20);

    juce::String message;
    EXPECT_EQ (runRenderer ({"--snapshot", fedPng.getFile().getFullPathName(), "--force", "--snapshot-audio",
                             "/nonexistent/take.wav"},
                            &message),
               2);
    EXPECT_TRUE (message.contains ("/nonexistent/take.wav")) << message;
}

TEST (EditorSnapshot, SnapshotOptionsRefuseWhatTheyCannotDraw)
{
    const juce::TemporaryFile png (".png");
    for (const auto& arguments :
         {juce::StringArray{"--snapshot", png.getFile().getFullPathName(), "--snapshot-scale", "300"},
          juce::StringArray{"--snapshot", png.getFile().getFullPathName(), "--snapshot-scale", "1.5"},
          juce::StringArray{"--snapshot-scale", "150"}, juce::StringArray{"--snapshot-audio", "take.wav"}})
    {
        juce::String message;
        EXPECT_EQ (runRenderer (arguments, &message), 1) << arguments.joinIntoString (" ");
        EXPECT_TRUE (message.contains ("--snapshot")) << message;
        EXPECT_FALSE (png.getFile().exists());
    }
}
#endif
