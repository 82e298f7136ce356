/*
 * Draws a needle dial for gain reduction and limits redrawing to what has changed. setLevel
 * smooths each incoming value into displayDb and, once the tip has moved far enough since the last
 * paint, invalidates the old and new needle areas; paint then records the level it draws. Drawing,
 * movement test and invalidated area all take their geometry from a Dial built from the
 * component's current size, so they stay in step.
 */
#include "editor/VUMeter.h"

#include "editor/Palette.h"

#include <array>
#include <cmath>

// Each call covers a fifth of the remaining distance: from 0 towards -10 dB it gives -2, then
// -3.6.
float VUMeter::smoothedLevel (float previousDb, float targetDb) noexcept
{
    return 0.8f * previousDb + 0.2f * targetDb;
}

float VUMeter::needleAngle (float gainReductionDb) noexcept
{
    const auto amplitude = std::pow (10.0f, juce::jlimit (-20.0f, 0.0f, gainReductionDb) / 20.0f);
    return (amplitude - 0.1f) * 1.6f / (1.0f - 0.1f) - 0.8f;
}

namespace
{
// The dial as paint lays it out: the face inset by 4, the pivot below it.
struct Dial
{
    // A component under 8 pixels wide or high gets a zero-sized face, not a negative one. At 108
    // by 58 the face is 100 by 50, the pivot (54, 84) and the radius 60.
    explicit Dial (const juce::Component& meter)
        : iw (juce::jmax (0.0f, (float) meter.getWidth() - 8.0f))
        , ih (juce::jmax (0.0f, (float) meter.getHeight() - 8.0f))
        , cx (4.0f + iw / 2.0f)
        , py (4.0f + 1.6f * ih)
        , radius (1.2f * ih)
    {
    }

    juce::Path needle() const
    {
        juce::Path path;
        // Upright with the pivot at the origin, so that needlePlacement can rotate it before
        // moving it onto the dial.
        path.addRectangle (-0.8f, -(radius + 2.0f), 1.6f, radius + 2.0f);
        return path;
    }

    juce::AffineTransform needlePlacement (float gainReductionDb) const
    {
        return juce::AffineTransform::rotation (VUMeter::needleAngle (gainReductionDb)).translated (cx, py);
    }

    juce::Rectangle<int> needleClip() const
    {
        return {3, 3, juce::roundToInt (iw) + 2, juce::roundToInt (ih) + 2};
    }

    // Members initialise in this order; cx, py and radius are computed from iw and ih, which must
    // stay first.
    float iw, ih, cx, py, radius;
};
} // namespace

bool VUMeter::needleMovesVisibly (float fromDb, float toDb) const noexcept
{
    const Dial dial (*this);
    // Tip travel is length times angle: with a radius of 60 the tip is at 62, and about 0.004
    // radians is enough.
    return (dial.radius + 2.0f) * std::abs (needleAngle (toDb) - needleAngle (fromDb)) >= 0.25f;
}

juce::Rectangle<int> VUMeter::needleArea (float gainReductionDb) const
{
    const Dial dial (*this);
    const auto needle = dial.needle().getBoundsTransformed (dial.needlePlacement (gainReductionDb));
    // This offset must match the shadow's in paint, or a moving needle would leave traces of its
    // shadow.
    const auto withShadow = needle.getUnion (needle.translated (1.0f, 1.0f));
    return withShadow.getSmallestIntegerContainer().expanded (1).getIntersection (dial.needleClip());
}

void VUMeter::setLevel (float gainReductionDb)
{
    // The comparison below is with the last painted level, not the previous tick's, so steps too
    // small to see add up until they cause a repaint.
    displayDb = smoothedLevel (displayDb, gainReductionDb);

    // An idle compressor causes no repaints; a moving one repaints only around the needle, where the
    // face, scale and glass are drawn again exactly as before.
    if (needleMovesVisibly (lastPaintedDb, displayDb))
        repaint (needleArea (lastPaintedDb).getUnion (needleArea (displayDb)));
}

void VUMeter::paint (juce::Graphics& g)
{
    if (getLocalBounds().isEmpty()) // the framework never shows it; nothing to draw
        return;

    lastPaintedDb = displayDb;

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const Dial dial (*this);

    g.setColour (palette::nearBlack);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);
    g.setColour (palette::vuCaseBorder);
    g.drawRoundedRectangle (0.0f, 0.0f, w, h, 4.0f, 1.5f);

    const auto iw = dial.iw;
    const auto ih = dial.ih;
    const juce::Rectangle<float> face (4.0f, 4.0f, iw, ih);

    g.setColour (palette::vuFace);
    g.fillRoundedRectangle (face, 2.0f);
    // A radial glow centred on the face's bottom edge, reaching its edge colour at half the face's
    // height.
    g.setGradientFill ({palette::vuGlow, 4.0f + iw / 2.0f, 4.0f + ih, palette::vuGlowEdge, 4.0f + iw / 2.0f,
                        4.0f + ih / 2.0f, true});
    g.fillRoundedRectangle (face, 2.0f);
    g.setColour (palette::vuFaceBorder);
    g.drawRoundedRectangle (face, 2.0f, 1.0f);

    // The pivot sits below the face, so only the upper part of the arc is visible.
    const auto cx = dial.cx;
    const auto py = dial.py;
    const auto radius = dial.radius;
    g.setFont (9.0f);

    struct Mark
    {
        const char* text;
        float db;
    };
    constexpr std::array<Mark, 6> marks{
        {{"0", 0.0f}, {"3", -3.0f}, {"5", -5.0f}, {"7", -7.0f}, {"10", -10.0f}, {"20", -20.0f}}};

    for (const auto& mark : marks)
    {
        const auto angle = needleAngle (mark.db);

        juce::Path tick;
        tick.addLineSegment ({0.0f, -radius, 0.0f, 4.0f - radius}, 1.2f);
        g.setColour (palette::vuTick);
        g.fillPath (tick, juce::AffineTransform::rotation (angle).translated (cx, py));

        // Angles run from straight up, hence sine for x and minus cosine for y; labels centre 13
        // pixels inside the arc.
        const auto labelX = cx + (radius - 13.0f) * std::sin (angle);
        const auto labelY = py - (radius - 13.0f) * std::cos (angle);
        g.setColour (palette::vuTickLabel);
        g.drawFittedText (mark.text, {(int) (labelX - 10.0f), (int) (labelY - 5.0f), 20, 10},
                          juce::Justification::centred, 1);
    }

    g.setColour (palette::vuLegend);
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.drawFittedText ("VU", {(int) cx - 12, (int) (4.0f + ih - 16.0f), 24, 12}, juce::Justification::centred,
                      1);

    const auto needle = dial.needle();
    const auto placement = dial.needlePlacement (displayDb);

    {
        // The needle starts at the pivot below the face, so it is clipped; leaving this scope
        // lifts the clip for the cap and glass.
        const juce::Graphics::ScopedSaveState clipped (g);
        g.reduceClipRegion (dial.needleClip());
        g.setColour (palette::vuNeedleShadow);
        g.fillPath (needle, placement.translated (1.0f, 1.0f));
        g.setColour (palette::orange);
        g.fillPath (needle, placement);
    }

    g.setColour (palette::vuPivotCap);
    g.fillEllipse (cx - 3.0f, py - 3.0f, 6.0f, 6.0f);

    juce::Path glass;
    glass.addTriangle (4.0f, 4.0f, iw + 4.0f, 4.0f, 4.0f, ih + 4.0f);
    g.setColour (palette::vuGlass);
    g.fillPath (glass);
}
