#pragma once

#include "editor/CompressorPanels.h"
#include "editor/LevelMeter.h"
#include "editor/LookAndFeels.h"
#include "editor/PresetBar.h"
#include "editor/SaturationPanel.h"
#include "editor/Tooltips.h"
#include "editor/WidthPanels.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

class KestrelProcessor;

// The plug-in window: five stage panels in processing order, the global column, the character-mode
// bar, the meters' timer, panel reordering by drag and drop, and the about overlay.
//
// Everything is laid out once at 1200 x 570 on a surface that is scaled as a whole to the size the
// user chose (75 % to 200 %, fixed aspect), so drawing stays vector-sharp and hit areas scale with
// it. The host's or the desktop's own scale comes on top through the editor's transform.
class KestrelEditor : public juce::AudioProcessorEditor, public juce::Timer, public juce::DragAndDropTarget
{
public:
    explicit KestrelEditor (KestrelProcessor& owner);
    ~KestrelEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Ctrl+Z undoes the last step of the user's, Ctrl+Shift+Z and Ctrl+Y redo it. A click anywhere in
    // the editor gives it the keyboard; it does not take it on its own from a host.
    bool keyPressed (const juce::KeyPress&) override;

    void timerCallback() override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    void setOverlayMode (int mode);
    int getOverlayMode() const noexcept { return overlayMode; }

    static constexpr int layoutWidth = 1200;
    static constexpr int layoutHeight = 570;

    // The editor's size at a scale of the layout, and the scale a size shows the layout at.
    static juce::Rectangle<int> sizeForScale (float scale) noexcept;
    static float scaleForSize (int width, int height) noexcept;
    float getLayoutScale() const noexcept { return layoutScale; }

    // The chain slot a drop or the highlight at layout x targets: x / 200, clamped to the five slots.
    static int slotForX (int x) noexcept;

    // Stage index of one of this editor's panels, or -1 for any other component.
    int stageIndexOf (const juce::Component* panel) const noexcept;

    // What a user sees, at layout coordinates. It is the drag container too, so that a dragged
    // panel's image is drawn at the surface's scale.
    class Surface : public juce::Component, public juce::DragAndDropContainer, public juce::TooltipClient
    {
    public:
        explicit Surface (KestrelEditor& owner);

        // The title's tooltip; the rest of the background has none.
        juce::String getTooltip() override;

        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        void paintOverChildren (juce::Graphics&) override;
        void dragOperationEnded (const juce::DragAndDropTarget::SourceDetails&) override;

    private:
        KestrelEditor& editor;
    };

    // Over everything while the about overlay is shown: a click anywhere, or Escape, closes the overlay
    // and reaches no control beneath it. It draws nothing; the overlay is drawn over the children.
    class OverlayCloser : public juce::Component
    {
    public:
        explicit OverlayCloser (KestrelEditor& owner);

        void mouseDown (const juce::MouseEvent&) override;
        bool keyPressed (const juce::KeyPress&) override;

    private:
        KestrelEditor& editor;
    };

private:
    // The layout's aspect ratio within 75 % to 200 %. Asked for a new width and height at once, as a
    // host sizing its window is, it takes the largest size inside them: the framework's own rule
    // may take a larger one, which such a host then cuts off.
    class SizeConstrainer : public juce::ComponentBoundsConstrainer
    {
    public:
        SizeConstrainer();
        void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                          const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                          bool isStretchingBottom, bool isStretchingRight) override;
    };

    void setupGlobalKnob (juce::Slider&, double doubleClickValue, const juce::String& suffix,
                          int decimalPlaces);
    void setupZelSlider (juce::Slider&);
    void setupZelLabel (juce::Label&, const juce::String& text);
    void setupSwitch (juce::TextButton&, RatioButtonLookAndFeel&, const juce::String& parameterId,
                      std::unique_ptr<juce::ParameterAttachment>&);

    void surfacePressed (juce::Point<int> position);
    // The slot a drag would land in, shown whole: its old and new highlights repainted entire.
    void showHighlightedSlot (int slot);
    void applyTooltips();
    void paintBackground (juce::Graphics&);
    void paintSlotHighlight (juce::Graphics&);
    void paintOverlay (juce::Graphics&);
    void layOut();

    // Panels in the order of a routing code, and the code of the order shown.
    void showRoutingOrder (int code);
    int routingCodeOnScreen() const;

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;

    KestrelProcessor& processorRef;
    DisplayFeedSubscription displayFeed{processorRef};

    ModernKnobLookAndFeel knobLookAndFeel;
    ModernButtonLookAndFeel buttonLookAndFeel;
    ZelSliderLookAndFeel zelSliderLookAndFeel;
    SizeConstrainer sizeConstrainer;

public:
    // Public so the window's tests and the snapshot tool can reach what a user sees.
    Surface surface{*this};

    SaturationPanel satPanel;
    FETPanel fetPanel;
    OptoPanel optoPanel;
    PreWidthPanel preWidthPanel;
    PostWidthPanel postWidthPanel;

    std::vector<DragPanel*> panelOrder;

    FineTuneSlider mixSlider, outputSlider;
    juce::Label mixLabel, outputLabel;

private:
    std::unique_ptr<SliderAttachment> mixAttachment, outputAttachment;

public:
    juce::TextButton limiterButton{"Limiter"};

private:
    RatioButtonLookAndFeel limiterButtonLookAndFeel;

public:
    FineTuneSlider ceilingSlider;
    juce::Label ceilingLabel;

private:
    std::unique_ptr<SliderAttachment> ceilingAttachment;
    bool lastLimiterOn = false;

public:
    juce::TextButton volMatchButton{"Vol Match"};

private:
    RatioButtonLookAndFeel volMatchButtonLookAndFeel;

public:
    juce::TextButton renderHqButton{"Render HQ"};
    // The limiter's true-peak mode, and the live path's oversampling (a menu of its choices), each in
    // the margin beside the switch it belongs with.
    juce::TextButton truePeakButton{"TP"};
    juce::TextButton liveOversamplingButton;

private:
    RatioButtonLookAndFeel renderHqButtonLookAndFeel, truePeakButtonLookAndFeel, liveOversamplingLookAndFeel;
    std::unique_ptr<juce::ParameterAttachment> truePeakAttachment, liveOversamplingAttachment;
    void setupLiveOversamplingMenu();

public:
    PresetBar presetBar{processorRef};
    FineTuneSlider glueSlider, smearSlider, pushSlider;
    juce::Label glueLabel, smearLabel, pushLabel;
    juce::Label zelModeLabel;
    // Beside the global knobs: the level as it comes in on the left, as it goes out on the right.
    LevelMeter inputMeter{"IN"}, outputMeter{"OUT"};

private:
    std::unique_ptr<SliderAttachment> glueAttachment, smearAttachment, pushAttachment;
    std::unique_ptr<juce::ParameterAttachment> limiterAttachment, volMatchAttachment, renderHqAttachment;

public:
    OverlayCloser overlayCloser{*this};
    HoverTooltips tooltips{*this, 700};

private:
    int overlayMode = 0;
    bool lastVolMatchOn = false;
    int highlightedSlot = -1;
    float layoutScale = 1.0f;
    float scaleKept = 1.0f; // what this editor last kept in the processor as the user's size

    // On a window the meters tick with its refresh instead of on a timer of their own, so an open editor
    // wakes the message thread no more often than the window already does. Last: it calls the tick.
    void tickOnRefresh();
    static constexpr double tickMilliseconds = 33.0;
    double nextTickMilliseconds = 0.0;
    juce::VBlankAttachment refresh{this, [this] { tickOnRefresh(); }};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestrelEditor)
};
