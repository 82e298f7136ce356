/*
 * Draws the editor's knobs, LED toggles, latching buttons and horizontal sliders, and picks the
 * font of the sliders' value boxes. The knob drawing is split in two: static functions work out
 * the radius, label texts, label boxes and scale dots, and drawRotarySlider chains them and paints
 * the result. Those functions recompute the same centre and radius from the rotary area, so a
 * change to the geometry has to reach all of them. The classes here hold no state; what is drawn
 * follows from the arguments and the control passed in. Shapes are painted back to front, so the
 * order of the fills matters.
 */
#include "editor/LookAndFeels.h"

#include "editor/Palette.h"

#include <algorithm>
#include <cmath>

namespace
{
// A point at angle a (0 straight up, clockwise positive) and distance d from (cx, cy).
juce::Point<float> pointAt (float cx, float cy, float angle, float distance) noexcept
{
    // Screen y grows downwards, hence the minus before the cosine: angle 0 gives (cx, cy -
    // distance), and a quarter turn gives (cx + distance, cy).
    return {cx + distance * std::sin (angle), cy - distance * std::cos (angle)};
}
} // namespace

// Measures the slider's texts at sample values and scales the font height by available / widest,
// rounded down so that rounding cannot make the text wider again. A height of 15 with 40 available
// and a widest text of 47 gives 12.76, so 12.7. Text that already fits leaves the font as it is.
juce::Font valueBoxFont (juce::Label& valueBox)
{
    // Read from the label itself and not through getLabelFont, which calls this function and would
    // recurse.
    auto font = valueBox.getFont();
    auto* slider = dynamic_cast<juce::Slider*> (valueBox.getParentComponent());

    // A label whose direct parent is not a slider has no range to measure, so it keeps its own
    // font.
    if (slider == nullptr)
        return font;

    const auto available = (float) valueBox.getLookAndFeel()
                               .getLabelBorderSize (valueBox)
                               .subtractedFrom (valueBox.getLocalBounds())
                               .getWidth();

    // A box that has not been laid out yet has no width; scaling to it would give a zero or
    // negative font height.
    if (available <= 0.0f)
        return font;

    // Sampled across the range: the parameter texts differ in sign, digits and decimals along it.
    constexpr int steps = 16;
    // If every sampled text is empty this stays 0, the comparison below fails, and the division by
    // it is not reached.
    float widest = 0.0f;

    for (int i = 0; i <= steps; ++i)
    {
        // The 17 samples include both ends and are evenly spaced in value, whatever the slider's
        // skew. The product is a double before the division by steps, so no integer division takes
        // place.
        const auto value = slider->getMinimum() + (slider->getMaximum() - slider->getMinimum()) * i / steps;
        widest = std::max (widest, font.getStringWidthFloat (slider->getTextFromValue (value)));
    }

    // One size per control, in tenths of a point, so the box does not change size with its value.
    if (widest > available)
        font.setHeight (std::floor (font.getHeight() * available / widest * 10.0f) / 10.0f);

    return font;
}

//==============================================================================
float ModernKnobLookAndFeel::knobRadius (int width, int height) noexcept
{
    // The margin of 14 leaves room for the scale: a side of 80 gives 40 - 14 = 26, the dots then
    // sit at radius 31 and the label centres at 39, just inside the half side of 40.
    return (float) (juce::jmin (width / 2, height / 2) - 14);
}

juce::String ModernKnobLookAndFeel::rangeLabelText (double value)
{
    // The tolerance absorbs floating-point error and tiny offsets in a range's ends: 19.995 reads
    // "20", while 2.5 reads "2.5".
    const auto whole = std::round (value);

    if (std::abs (value - whole) <= 0.01)
        return juce::String ((int) whole);

    return juce::String (value, 1);
}

std::array<juce::String, 3> ModernKnobLookAndFeel::rangeLabels (double minimum, double maximum)
{
    return {rangeLabelText (minimum), rangeLabelText ((minimum + maximum) / 2.0), rangeLabelText (maximum)};
}

std::array<juce::Rectangle<int>, 3>
ModernKnobLookAndFeel::rangeLabelAreas (juce::Rectangle<int> rotaryArea, float rotaryStartAngle,
                                        float rotaryEndAngle, juce::Rectangle<int> componentBounds)
{
    // Radius and centre must match those in scaleDots and drawRotarySlider, or the labels drift
    // off the scale.
    const auto r = knobRadius (rotaryArea.getWidth(), rotaryArea.getHeight());
    const auto cx = (float) rotaryArea.getX() + (float) rotaryArea.getWidth() * 0.5f;
    const auto cy = (float) rotaryArea.getY() + (float) rotaryArea.getHeight() * 0.5f;

    auto boxAt = [&] (float proportion)
    {
        // Labels centre on a circle 8 px outside the dots, which lie at r + 5. The offsets of 14
        // and 5 are half the 28 by 10 box.
        const auto at =
            pointAt (cx, cy, rotaryStartAngle + proportion * (rotaryEndAngle - rotaryStartAngle), r + 13.0f);
        return juce::Rectangle<int> ((int) (at.x - 14.0f), (int) (at.y - 5.0f), 28, 10);
    };

    // Start, midpoint, end: the same order as rangeLabels, since texts, boxes and justifications
    // are paired by index.
    std::array<juce::Rectangle<int>, 3> areas{boxAt (0.0f), boxAt (0.5f), boxAt (1.0f)};

    // The end labels lean in towards the knob; on a small knob they would meet under it.
    const auto leftIndex = areas[0].getCentreX() <= areas[2].getCentreX() ? 0u : 2u;
    // Left and right are told apart by position, so a sweep that runs the other way works too.
    // Subtracting the index from 2 yields the other end: 0 gives 2, and 2 gives 0.
    auto& left = areas[leftIndex];
    auto& right = areas[2u - leftIndex];
    const auto halfGap = (float) minimumEndLabelGap * 0.5f;
    // The min here and the max below move a box outwards or not at all. With cx = 40 the left box
    // may reach to 34 and the right one may start at 46. Floor and ceil round away from the
    // centre, so a fractional cx cannot narrow the gap.
    left.setX (std::min (left.getRight(), (int) std::floor (cx - halfGap)) - left.getWidth());
    right.setX (std::max (right.getX(), (int) std::ceil (cx + halfGap)));

    // The midpoint label sits just above the rotary area, where the component's clip would cut it.
    for (auto& area : areas)
        area = area.constrainedWithin (componentBounds);

    return areas;
}

std::array<juce::Rectangle<float>, 3>
ModernKnobLookAndFeel::rangeLabelTextBounds (const std::array<juce::String, 3>& labels,
                                             const std::array<juce::Rectangle<int>, 3>& areas)
{
    // Must be the font drawRotarySlider draws the labels with, or the measured widths would not
    // match the text on screen.
    const juce::Font font (rangeLabelFontHeight);
    std::array<juce::Rectangle<float>, 3> bounds;
    for (size_t i = 0; i < labels.size(); ++i)
    {
        const auto area = areas[i].toFloat();
        // Capped at the box, because drawFittedText squeezes or shortens a longer text to stay
        // inside it.
        const auto width = std::min (area.getWidth(), font.getStringWidthFloat (labels[i]));
        // Mirrors the justifications in drawRotarySlider: the start label ends at its box's right
        // edge, the end label begins at its left. A 10 px text in a start box from 3 to 31 covers
        // 21 to 31.
        const auto x = i == 0   ? area.getRight() - width
                       : i == 2 ? area.getX()
                                : area.getCentreX() - width * 0.5f;
        bounds[i] = {x, area.getCentreY() - font.getHeight() * 0.5f, width, font.getHeight()};
    }
    return bounds;
}

std::vector<juce::Point<float>>
ModernKnobLookAndFeel::scaleDots (juce::Rectangle<int> rotaryArea, float rotaryStartAngle,
                                  float rotaryEndAngle,
                                  const std::array<juce::Rectangle<float>, 3>& labelText)
{
    const auto r = knobRadius (rotaryArea.getWidth(), rotaryArea.getHeight());
    const auto cx = (float) rotaryArea.getX() + (float) rotaryArea.getWidth() * 0.5f;
    const auto cy = (float) rotaryArea.getY() + (float) rotaryArea.getHeight() * 0.5f;

    std::vector<juce::Point<float>> dots;
    // Both ends are included, so ten equal intervals give eleven candidates, with number 5 at the
    // midpoint label's angle.
    for (int i = 0; i <= 10; ++i)
    {
        const auto dot = pointAt (
            cx, cy, rotaryStartAngle + ((float) i / 10.0f) * (rotaryEndAngle - rotaryStartAngle), r + 5.0f);
        // The square around the dot as drawRotarySlider paints it, 3 px across; change both sizes
        // together.
        const juce::Rectangle<float> bounds (dot.x - 1.5f, dot.y - 1.5f, 3.0f, 3.0f);
        if (std::none_of (labelText.begin(), labelText.end(),
                          [&] (const auto& text) { return text.intersects (bounds); }))
            dots.push_back (dot);
    }
    return dots;
}

juce::Font ModernKnobLookAndFeel::getLabelFont (juce::Label& label)
{
    return valueBoxFont (label);
}

void ModernKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                              float sliderPosProportional, float rotaryStartAngle,
                                              float rotaryEndAngle, juce::Slider& slider)
{
    if (width <= 0 || height <= 0) // the framework never shows it; nothing to draw
        return;

    const auto r = knobRadius (width, height);
    const auto cx = (float) x + (float) width * 0.5f;
    const auto cy = (float) y + (float) height * 0.5f;
    const juce::Rectangle<float> knob (cx - r, cy - r, 2.0f * r, 2.0f * r);
    const auto sweep = rotaryEndAngle - rotaryStartAngle;
    // Proportion 0 points at the start angle and 1 at the end angle; 0.5 on a sweep from -2.5 to
    // 2.5 gives 0, straight up.
    const auto pointerAngle = rotaryStartAngle + sliderPosProportional * sweep;

    const auto labels = rangeLabels (slider.getMinimum(), slider.getMaximum());
    // Clamped to the whole slider rather than the rotary area, so the midpoint label may rise
    // above that area.
    const auto labelAreas =
        rangeLabelAreas ({x, y, width, height}, rotaryStartAngle, rotaryEndAngle, slider.getLocalBounds());

    g.setColour (palette::warmGrey.withAlpha ((juce::uint8) 64));

    for (const auto& dot : scaleDots ({x, y, width, height}, rotaryStartAngle, rotaryEndAngle,
                                      rangeLabelTextBounds (labels, labelAreas)))
        g.fillEllipse (dot.x - 1.5f, dot.y - 1.5f, 3.0f, 3.0f);

    g.setColour (palette::warmGrey.withAlpha ((juce::uint8) 153));
    g.setFont (rangeLabelFontHeight);
    const std::array<juce::Justification, 3> justifications{
        juce::Justification::centredRight, juce::Justification::centred, juce::Justification::centredLeft};

    for (size_t i = 0; i < labels.size(); ++i)
        g.drawFittedText (labels[i], labelAreas[i], justifications[i], 1);

    // The dark halo and the shadow 4 px lower go down before the body, which covers all but their
    // rims.
    g.setColour (palette::black.withAlpha ((juce::uint8) 76));
    g.fillEllipse (knob.expanded (3.0f));

    g.setColour (palette::black.withAlpha ((juce::uint8) 153));
    g.fillEllipse (knob.translated (0.0f, 4.0f));

    g.setGradientFill ({palette::knobBodyTop, cx, cy - r, palette::knobBodyBottom, cx, cy + r, false});
    g.fillEllipse (knob);

    g.setColour (palette::white.withAlpha ((juce::uint8) 10));
    g.drawEllipse (knob.reduced (3.0f), 0.5f);
    g.setColour (palette::white.withAlpha ((juce::uint8) 18));
    g.drawEllipse (knob, 0.5f);
    g.setColour (palette::black.withAlpha ((juce::uint8) 64));
    g.drawEllipse (knob.reduced (1.5f), 1.0f);

    // Two wedges half a radian wide, on nearly opposite sides of the knob. Their angles do not
    // depend on the value, so the sheen stays put while the pointer turns.
    juce::Path sheen;
    sheen.addPieSegment (knob, -2.4f, -1.9f, 0.0f);
    sheen.addPieSegment (knob, 0.7f, 1.2f, 0.0f);
    g.setColour (palette::white.withAlpha ((juce::uint8) 15));
    g.fillPath (sheen);

    juce::Path pointer;
    // Built pointing up around the origin, so it must be rotated first and moved to the centre
    // second; the other order would swing it around the component's corner. With r = 26 it runs
    // from 21 to 8 px above the centre.
    pointer.addRoundedRectangle (-1.75f, 5.0f - r, 3.5f, r * 0.5f, 1.0f);
    pointer.applyTransform (juce::AffineTransform::rotation (pointerAngle).translated (cx, cy));

    g.setColour (palette::black.withAlpha ((juce::uint8) 76));
    g.fillPath (pointer, juce::AffineTransform::translation (0.5f, 0.5f));
    g.setColour (palette::lightWarmGrey);
    g.fillPath (pointer);
}

//==============================================================================
void ModernButtonLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    if (button.getLocalBounds().isEmpty()) // the framework never shows it; nothing to draw
        return;

    const auto width = button.getWidth();
    const auto height = button.getHeight();
    // Centres the 16 px housing vertically: a height of 24 gives 4. The housing, inner ring, LED
    // and glow all share the centre (12, y0 + 8).
    const auto y0 = (float) (height - 16) * 0.5f;

    g.setColour (palette::nearBlack);
    g.fillEllipse (4.0f, y0, 16.0f, 16.0f);
    g.setColour (palette::ledHousingInner);
    g.fillEllipse (5.5f, y0 + 1.5f, 13.0f, 13.0f);

    if (button.getToggleState())
    {
        g.setColour (palette::amber);
        g.fillEllipse (8.0f, y0 + 4.0f, 8.0f, 8.0f);

        // The radial gradient reaches zero alpha 14.4 px out, but the disc filled with it has a
        // radius of 10.5, so the glow still has about a quarter of its strength at its edge.
        g.setGradientFill ({palette::amber.withAlpha ((juce::uint8) 102), 12.0f, y0 + 8.0f,
                            palette::amber.withAlpha ((juce::uint8) 0), 26.4f, y0 + 8.0f, true});
        g.fillEllipse (1.5f, y0 - 2.5f, 21.0f, 21.0f);
    }

    g.setColour (palette::warmGrey.withAlpha ((juce::uint8) 217));
    g.setFont (juce::Font (12.0f, juce::Font::plain));
    // Text starts at 26, clear of the glow, which ends at 22.5.
    g.drawFittedText (button.getButtonText(), {26, 0, width - 26, height}, juce::Justification::centredLeft,
                      1);
}

//==============================================================================
void RatioButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                   const juce::Colour&, bool shouldDrawButtonAsHighlighted,
                                                   bool)
{
    if (button.getLocalBounds().isEmpty()) // the framework never shows it; nothing to draw
        return;

    const auto width = (float) button.getWidth();
    const auto height = (float) button.getHeight();
    // One pixel is left on each side for the dark surround; the clamp keeps a button narrower than
    // 2 px from getting a negative size.
    const auto w = juce::jmax (width - 2.0f, 0.0f);
    const auto h = juce::jmax (height - 2.0f, 0.0f);
    const juce::Rectangle<float> inner (1.0f, 1.0f, w, h);
    const bool on = button.getToggleState();

    g.setColour (palette::black.withAlpha ((juce::uint8) 128));
    g.fillRoundedRectangle (0.0f, 0.0f, width, height, 2.0f);

    const auto base = on ? palette::orange : palette::darkGrey;
    g.setGradientFill ({base.brighter (0.2f), 0.0f, 1.0f, base.darker (0.3f), 0.0f, h + 1.0f, false});
    g.fillRoundedRectangle (inner, 2.0f);

    if (on)
    {
        g.setColour (palette::white.withAlpha ((juce::uint8) 64));
        // The added 1 is the inner rectangle's offset, and 5 and 4 are half the ellipse's size,
        // which puts the highlight in the middle of the face.
        g.fillEllipse (w * 0.5f + 1.0f - 5.0f, h * 0.5f + 1.0f - 4.0f, 10.0f, 8.0f);
        g.setColour (palette::orange.withAlpha ((juce::uint8) 102));
        g.drawRoundedRectangle (inner, 2.0f, 1.5f);
    }

    // Hovering changes nothing but the strength of this top edge line.
    g.setColour (palette::white.withAlpha ((juce::uint8) (shouldDrawButtonAsHighlighted ? 31 : 20)));

    if (w > 2.0f)
        g.drawHorizontalLine (2, 2.0f, w);
}

void RatioButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    if (button.getLocalBounds().isEmpty()) // the framework never shows it; nothing to draw
        return;

    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.setColour (button.getToggleState() ? palette::white : palette::latchTextOff);
    g.drawFittedText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, 1);
}

//==============================================================================
juce::ColourGradient ZelSliderLookAndFeel::fillGradient (float trackX, float trackWidth, float centreY)
{
    // Callers pass the track's full width, not the fill's. For a track at 10 that is 100 wide,
    // yellow lies at 60 and red at 110.
    juce::ColourGradient gradient (palette::zelGreen, trackX, centreY, palette::zelRed, trackX + trackWidth,
                                   centreY, false);
    gradient.addColour (0.5, palette::zelYellow);
    return gradient;
}

juce::Font ZelSliderLookAndFeel::getLabelFont (juce::Label& label)
{
    return valueBoxFont (label);
}

void ZelSliderLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                             float sliderPos, float, float, juce::Slider::SliderStyle,
                                             juce::Slider&)
{
    if (width <= 0 || height <= 0) // the framework never shows it; nothing to draw
        return;

    const auto left = (float) x;
    const auto cy = (float) y + (float) height * 0.5f;
    const auto ty = cy - 3.0f;

    g.setColour (palette::nearBlack);
    g.fillRoundedRectangle (left - 1.0f, ty - 1.0f, (float) juce::jmax (width + 2, 0), 8.0f, 3.0f);
    g.setColour (palette::zelTrack);
    g.fillRoundedRectangle (left, ty, (float) width, 6.0f, 3.0f);

    // sliderPos is an x coordinate in the component, not a proportion, so the track's left edge is
    // taken off to get the fill's length. Fills of 1 px or less are skipped.
    const auto fill = sliderPos - left;

    if (fill > 1.0f)
    {
        // Given the whole width, a half-full slider ends in yellow instead of squeezing the full
        // run of colours into the fill.
        g.setGradientFill (fillGradient (left, (float) width, cy));
        g.fillRoundedRectangle (left, ty, fill, 6.0f, 3.0f);
        g.setColour (palette::white.withAlpha ((juce::uint8) 20));
        g.fillRoundedRectangle (left, ty, fill, 2.4f, 3.0f);
    }

    // The thumb is 12 px wide and centred on sliderPos, so at either end of the track half of it
    // extends past the end. A height of 20 makes it 14 tall.
    const auto thumbHeight = (float) height * 0.7f;
    const auto thumbLeft = sliderPos - 6.0f;
    const auto thumbTop = cy - thumbHeight * 0.5f;

    g.setColour (palette::black.withAlpha ((juce::uint8) 128));
    g.fillRoundedRectangle (thumbLeft + 1.0f, thumbTop + 1.0f, 12.0f, thumbHeight, 2.0f);
    g.setGradientFill (
        {palette::thumbTop, 0.0f, thumbTop, palette::thumbBottom, 0.0f, thumbTop + thumbHeight, false});
    g.fillRoundedRectangle (thumbLeft, thumbTop, 12.0f, thumbHeight, 2.0f);

    g.setColour (palette::white.withAlpha ((juce::uint8) 26));
    g.drawHorizontalLine ((int) (thumbTop + 1.0f), thumbLeft + 1.0f, thumbLeft + 11.0f);
    g.setColour (palette::lightWarmGrey.withAlpha ((juce::uint8) 153));
    // Marks the exact position on the thumb; drawn last so that the thumb's body does not cover
    // it.
    g.drawVerticalLine ((int) sliderPos, cy - 2.0f, cy + 2.0f);
}
