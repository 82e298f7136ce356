/*
 * Paints the textured face the stage panels share, starts the drag that moves a panel, and gives
 * knobs and captions their common set-up. A change of size reaches renderFace through resized, a
 * change of device scale through paint, and any other paint just copies the finished image.
 * renderFace replaces backgroundImage and faceScale together, because paint divides by faceScale
 * to put the image back at panel size. styleRotaryKnob stands outside the class so that knobs
 * without a panel can have the same look.
 */
#include "editor/DragPanel.h"

#include "editor/Palette.h"

#include <array>

// The description has to be one of panelDragDescriptions, as the editor accepts a drag by looking
// its text up in that list.
DragPanel::DragPanel (const juce::String& panelTitle, const juce::String& dragDescription)
    : dragId (dragDescription)
    , title (panelTitle)
{
}

void DragPanel::mouseDrag (const juce::MouseEvent& event)
{
    // A press that wobbles by a pixel or so must not pick the panel up.
    if (!event.mouseWasDraggedSinceMouseDown())
        return;

    // Repeated for every drag event of the gesture; the container ignores it while our drag runs.
    if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
        container->startDragging (juce::var (dragId), this);
}

void DragPanel::paint (juce::Graphics& g)
{
    // Includes the transforms above the panel: an editor at 1.5 on a desktop at 2 gives 3, and a
    // 200 x 520 panel then needs a 600 x 1560 image.
    const auto pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();

    if (!juce::approximatelyEqual (pixelScale, faceScale) && getWidth() > 0 && getHeight() > 0)
        renderFace (getWidth(), getHeight(), pixelScale);

    // A panel that has had no size yet has no face to draw.
    if (!backgroundImage.isValid())
        return;

    // The inverse scale cancels the one in the graphics context, so image pixels land on device
    // pixels without being resampled.
    if (juce::approximatelyEqual (faceScale, 1.0f))
        g.drawImageAt (backgroundImage, 0, 0);
    else
        g.drawImageTransformed (backgroundImage, juce::AffineTransform::scale (1.0f / faceScale));
}

void DragPanel::resized()
{
    // There is no graphics context to ask for the scale here, so the last known one is used; paint
    // renders again if it turns out to differ.
    const auto width = getWidth();
    const auto height = getHeight();

    // An empty layout keeps the face we have.
    if (width > 0 && height > 0)
        renderFace (width, height, faceScale);
}

// Over five hundred drawing calls, so it is rendered once per size and scale and blitted by paint.
void DragPanel::renderFace (int width, int height, float pixelScale)
{
    faceScale = pixelScale;
    // Cleared first, because the rounded face leaves the corners bare and just translucent layers
    // reach them.
    backgroundImage =
        juce::Image (juce::Image::ARGB, juce::roundToInt ((float) width * pixelScale),
                     juce::roundToInt ((float) height * pixelScale), true, juce::NativeImageType());
    juce::Graphics g (backgroundImage);
    // Everything below is in panel units, so the texture keeps its layout at any scale.
    g.addTransform (juce::AffineTransform::scale (pixelScale));

    const auto w = (float) width;
    const auto h = (float) height;
    // Inset by one pixel to leave room for the rim's stroke; the lower bound keeps a tiny panel
    // from getting a negative size.
    const juce::Rectangle<float> face (1.0f, 1.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f));

    g.setGradientFill ({palette::panelFaceTop, 0.0f, 0.0f, palette::panelFaceBottom, 0.0f, h, false});
    g.fillRoundedRectangle (face, 5.0f);

    // A fixed seed makes every panel of one size, and every re-layout, look the same.
    juce::Random random (42);

    // Takes one random number per line, 100 for a width of 200, so the width also shifts what the
    // later loops draw.
    for (int x = 0; x < width; x += 2)
    {
        g.setColour (palette::white.withAlpha (random.nextFloat() * 0.035f));
        g.drawVerticalLine (x, 0.0f, h);
    }

    for (int i = 0; i < 400; ++i)
    {
        // Separate statements fix the order in which the numbers are taken; as function arguments
        // their order would be unspecified and the texture could differ between compilers.
        const auto fx = random.nextFloat();
        const auto y = random.nextFloat() * h;
        const auto length = random.nextFloat() * 12.0f;
        const auto alpha = random.nextFloat() * 0.018f;
        g.setColour (palette::white.withAlpha (alpha));
        g.drawVerticalLine ((int) (fx * w), y, y + length);
    }

    // The cast selects the overload with alpha from 0 to 255, so 10 is about 4 %; the float
    // overload used above runs from 0 to 1.
    g.setColour (palette::black.withAlpha ((juce::uint8) 10));

    for (int i = 0; i < 4; ++i)
    {
        const auto y = random.nextFloat() * h;
        const auto x = random.nextFloat() * w;
        g.fillEllipse (x, y, 35.0f, 15.0f);
    }

    // Past its end at 80 the gradient stays transparent, so the sheen covers just the top although
    // the whole panel is filled.
    g.setGradientFill ({palette::panelTopLight.withAlpha ((juce::uint8) 10), 0.0f, 0.0f,
                        palette::white.withAlpha ((juce::uint8) 0), 0.0f, 80.0f, false});
    g.fillRect (0.0f, 0.0f, w, h);

    g.setColour (palette::black.withAlpha ((juce::uint8) 20));

    for (int i = 0; i < 12; ++i)
    {
        const auto size = random.nextFloat() * 2.0f;
        const auto y = random.nextFloat() * h;
        const auto x = random.nextFloat() * w;
        g.fillEllipse (x, y, size, size);
    }

    // Rim and edge lines follow the texture so that its streaks do not run over them.
    g.setColour (palette::white.withAlpha ((juce::uint8) 10));
    g.drawRoundedRectangle (face, 5.0f, 1.0f);

    // Columns 0 and width - 1 lie in the margin outside the face, columns 1 and width - 2 on its
    // first and last pixels.
    g.setColour (palette::black.withAlpha ((juce::uint8) 128));
    g.drawVerticalLine (0, 0.0f, h);
    g.setColour (palette::white.withAlpha ((juce::uint8) 10));
    g.drawVerticalLine (1, 0.0f, h);
    g.setColour (palette::black.withAlpha ((juce::uint8) 102));
    g.drawVerticalLine (width - 1, 0.0f, h);
    g.setColour (palette::white.withAlpha ((juce::uint8) 8));
    g.drawVerticalLine (width - 2, 0.0f, h);

    const auto headerHeight = juce::jmin (h, 38.0f);
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    // The dark copy, half a pixel down and right, must come first to lie under the title as its
    // shadow.
    g.setColour (palette::black.withAlpha ((juce::uint8) 102));
    g.drawText (title, juce::Rectangle<float> (0.5f, 0.5f, w, headerHeight), juce::Justification::centred,
                true);
    g.setColour (palette::panelTitle.withAlpha ((juce::uint8) 178));
    g.drawText (title, juce::Rectangle<float> (0.0f, 0.0f, w, headerHeight), juce::Justification::centred,
                true);

    // 15 is the 8 pixel margin plus the 7 pixel head: at a width of 200 the right screws span 185
    // to 192.
    const std::array<juce::Point<float>, 4> screws{
        {{8.0f, 8.0f}, {w - 15.0f, 8.0f}, {8.0f, h - 15.0f}, {w - 15.0f, h - 15.0f}}};

    for (const auto& screw : screws)
    {
        const juce::Rectangle<float> head (screw.x, screw.y, 7.0f, 7.0f);
        g.setColour (palette::screw);
        g.fillEllipse (head);
        g.setColour (palette::white.withAlpha ((juce::uint8) 20));
        g.drawEllipse (head, 0.5f);
        g.setColour (palette::black.withAlpha ((juce::uint8) 38));
        g.drawLine (screw.x + 2.0f, screw.y + 3.5f, screw.x + 5.0f, screw.y + 3.5f, 0.5f);
    }
}

// The slider does not own the look-and-feel, which must outlive it or be detached first, as the
// editor's destructor does.
void styleRotaryKnob (juce::Slider& slider, juce::LookAndFeel* knobLookAndFeel, double doubleClickValue,
                      const juce::String& suffix, int decimalPlaces, int textBoxWidth)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, textBoxWidth, 18);
    slider.setLookAndFeel (knobLookAndFeel);
    slider.setDoubleClickReturnValue (true, doubleClickValue);
    slider.setColour (juce::Slider::textBoxTextColourId, palette::lightWarmGrey);
    slider.setColour (juce::Slider::textBoxBackgroundColourId, palette::textBoxBackground);
    slider.setColour (juce::Slider::textBoxOutlineColourId, palette::textBoxOutline);
    slider.setColour (juce::Slider::textBoxHighlightColourId, palette::amber.withAlpha ((juce::uint8) 102));

    // A FineTuneSlider reads this suffix back when text is typed, so it also decides which unit is
    // accepted.
    if (suffix.isNotEmpty())
        slider.setTextValueSuffix (suffix);

    slider.setNumDecimalPlacesToDisplay (decimalPlaces);
}

void DragPanel::setupKnob (juce::Slider& slider, juce::LookAndFeel* knobLookAndFeel, float doubleClickValue,
                           const juce::String& suffix, int decimalPlaces)
{
    styleRotaryKnob (slider, knobLookAndFeel, (double) doubleClickValue, suffix, decimalPlaces, 62);
    addAndMakeVisible (slider);
}

void DragPanel::setupLabel (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setColour (juce::Label::textColourId, palette::warmGrey.withAlpha ((juce::uint8) 178));
    label.setFont (juce::Font (11.0f, juce::Font::plain));
    // A press on a caption reaches the panel, so captions are handles for the panel drag too.
    label.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (label);
}
