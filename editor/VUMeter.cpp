#include "editor/VUMeter.h"

#include "editor/Palette.h"

#include <array>
#include <cmath>

float VUMeter::smoothedLevel (float previousDb, float targetDb) noexcept
{
    return 0.8f * previousDb + 0.2f * targetDb;
}

float VUMeter::needleAngle (float gainReductionDb) noexcept
{
    const auto amplitude = std::pow (10.0f, juce::jlimit (-20.0f, 0.0f, gainReductionDb) / 20.0f);
    return (amplitude - 0.1f) * 1.6f / (1.0f - 0.1f) - 0.8f;
}

void VUMeter::setLevel (float gainReductionDb)
{
    displayDb = smoothedLevel (displayDb, gainReductionDb);

    // An idle compressor causes no repaints.
    if (std::abs (displayDb - lastPaintedDb) > 0.01f)
        repaint();
}

void VUMeter::paint (juce::Graphics& g)
{
    lastPaintedDb = displayDb;

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    g.setColour (palette::nearBlack);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);
    g.setColour (palette::vuCaseBorder);
    g.drawRoundedRectangle (0.0f, 0.0f, w, h, 4.0f, 1.5f);

    const auto iw = juce::jmax (0.0f, w - 8.0f);
    const auto ih = juce::jmax (0.0f, h - 8.0f);
    const juce::Rectangle<float> face (4.0f, 4.0f, iw, ih);

    g.setColour (palette::vuFace);
    g.fillRoundedRectangle (face, 2.0f);
    g.setGradientFill ({palette::vuGlow, 4.0f + iw / 2.0f, 4.0f + ih, palette::vuGlowEdge, 4.0f + iw / 2.0f,
                        4.0f + ih / 2.0f, true});
    g.fillRoundedRectangle (face, 2.0f);
    g.setColour (palette::vuFaceBorder);
    g.drawRoundedRectangle (face, 2.0f, 1.0f);

    // The pivot sits below the face, so only the upper part of the arc is visible.
    const auto cx = 4.0f + iw / 2.0f;
    const auto py = 4.0f + 1.6f * ih;
    const auto radius = 1.2f * ih;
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

    juce::Path needle;
    needle.addRectangle (-0.8f, -(radius + 2.0f), 1.6f, radius + 2.0f);
    const auto placement = juce::AffineTransform::rotation (needleAngle (displayDb)).translated (cx, py);

    {
        const juce::Graphics::ScopedSaveState clipped (g);
        g.reduceClipRegion (3, 3, juce::roundToInt (iw) + 2, juce::roundToInt (ih) + 2);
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
