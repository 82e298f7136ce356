#include "editor/DisplayComponents.h"

#include "editor/Palette.h"

#include <algorithm>
#include <cmath>

Goniometer::Goniometer()
{
    framePeak.fill (0.0001f);
}

void Goniometer::update (const float* left, const float* right)
{
    // The frame that was newest fades twice here, so in steady state the five frames carry
    // 1, 0.49, 0.343, 0.2401 and 0.16807 from newest to oldest.
    frameOpacity[(size_t) newestFrame] *= 0.7f;
    newestFrame = (newestFrame + 1) % numFrames;

    for (int k = 0; k < numFrames; ++k)
        if (k != newestFrame)
            frameOpacity[(size_t) k] *= 0.7f;

    auto& l = frameL[(size_t) newestFrame];
    auto& r = frameR[(size_t) newestFrame];
    std::copy (left, left + frameSize, l.begin());
    std::copy (right, right + frameSize, r.begin());

    float peak = 0.0001f;

    for (size_t i = 0; i < (size_t) frameSize; ++i)
        peak = std::max ({peak, std::abs (l[i]), std::abs (r[i])});

    frameOpacity[(size_t) newestFrame] = 1.0f;
    framePeak[(size_t) newestFrame] = peak;
    strokes[(size_t) newestFrame].valid = false;

    // Silence requests no repaint, so the last loud frame stays on screen.
    if (peak > 0.001f)
        repaint();
}

void Goniometer::update (const DisplayRing& left, const DisplayRing& right)
{
    std::array<float, frameSize> l, r;

    for (size_t i = 0; i < (size_t) frameSize; ++i)
    {
        l[i] = left[i].load (std::memory_order_relaxed);
        r[i] = right[i].load (std::memory_order_relaxed);
    }

    update (l.data(), r.data());
}

void Goniometer::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto cx = w / 2.0f;
    const auto cy = h / 2.0f;

    g.setColour (palette::black);
    g.fillEllipse (2.0f, 2.0f, std::max (0.0f, w - 4.0f), std::max (0.0f, h - 4.0f));
    g.setColour (palette::displayAmber.withAlpha ((juce::uint8) 20));
    g.drawEllipse (4.0f, 4.0f, std::max (0.0f, w - 8.0f), std::max (0.0f, h - 8.0f), 2.0f);

    g.setColour (palette::displayAmber.withAlpha ((juce::uint8) 26));
    g.drawLine (cx, 4.0f, cx, h - 4.0f, 0.5f);
    g.drawLine (4.0f, cy, w - 4.0f, cy, 0.5f);

    g.setColour (palette::displayAmber.withAlpha ((juce::uint8) 76));
    g.setFont (8.0f);
    g.drawText ("L", juce::Rectangle<int> (4, (int) cy - 5, 10, 10), juce::Justification::centredLeft, false);
    g.drawText ("R", juce::Rectangle<int> ((int) w - 14, (int) cy - 5, 10, 10),
                juce::Justification::centredRight, false);

    // A correlated frame at its normalised peak reaches 1.6 times the radius; the traces stay on the
    // black disc instead of running over the panel face.
    juce::Path disc;
    disc.addEllipse (2.0f, 2.0f, std::max (0.0f, w - 4.0f), std::max (0.0f, h - 4.0f));
    g.reduceClipRegion (disc);

    const auto pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();

    for (int age = numFrames - 1; age >= 0; --age)
    {
        const auto k = (size_t) ((newestFrame - age + numFrames) % numFrames);

        if (frameOpacity[k] < 0.01f)
            continue;

        // What strokePath would fill, made by the same call at the same scale.
        g.setColour (palette::displayAmber.withAlpha (frameOpacity[k] * 0.7f));
        g.fillPath (strokeOf (k, age == 0 ? 1.2f : 0.8f, pixelScale));
    }
}

const juce::Path& Goniometer::strokeOf (size_t k, float thickness, float pixelScale)
{
    auto& stroke = strokes[k];
    const juce::Point<int> size (getWidth(), getHeight());

    if (stroke.valid && juce::approximatelyEqual (stroke.thickness, thickness) &&
        juce::approximatelyEqual (stroke.pixelScale, pixelScale) && stroke.size == size)
        return stroke.outline;

    const auto w = (float) size.x;
    const auto h = (float) size.y;
    const auto scale = std::min (w, h) / 2.0f * 0.8f;
    const auto cx = w / 2.0f;
    const auto cy = h / 2.0f;

    // Each frame is normalised to its own peak, by at most x10, so quiet material still fills the circle.
    const auto gain = std::min (10.0f, 1.0f / framePeak[k]);
    juce::Path figure;
    figure.preallocateSpace (3 * frameSize);

    for (size_t i = 0; i < (size_t) frameSize; ++i)
    {
        const auto l = gain * frameL[k][i];
        const auto r = gain * frameR[k][i];
        const juce::Point<float> point (cx + (l - r) * scale, cy - (l + r) * scale);

        if (i == 0)
            figure.startNewSubPath (point);
        else
            figure.lineTo (point);
    }

    juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createStrokedPath (stroke.outline, figure, {}, pixelScale);
    stroke.thickness = thickness;
    stroke.pixelScale = pixelScale;
    stroke.size = size;
    stroke.valid = true;
    return stroke.outline;
}

//==============================================================================
bool WaveformScope::showNewBlock (const DisplayRing& ring, int writeIndex, int blockCounter)
{
    if (blockCounter == lastBlockCounter)
        return false;

    lastBlockCounter = blockCounter;

    // The write index is the next slot to be written, so it is also the oldest sample.
    for (int i = 0; i < capacity; ++i)
        samples[(size_t) i] =
            ring[(size_t) ((writeIndex + i) & (capacity - 1))].load (std::memory_order_relaxed);

    numSamples = capacity;
    repaint();
    return true;
}

void WaveformScope::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto c = std::max (0.0f, w - 4.0f);
    const auto d = std::max (0.0f, h - 4.0f);
    const auto m = d / 2.0f + 2.0f;

    g.setColour (palette::scopeFace);
    g.fillRoundedRectangle (2.0f, 2.0f, c, d, 3.0f);

    g.setColour (palette::displayAmber.withAlpha ((juce::uint8) 15));

    if (c > 0.0f)
        g.fillRect (juce::Rectangle<float> (2.0f, (float) (int) m, c, 1.0f));

    if (d > 0.0f)
        g.fillRect (juce::Rectangle<float> ((float) (int) (c / 2.0f + 2.0f), 2.0f, 1.0f, d));

    // numSamples is written from outside; never read past the buffer.
    const auto count = std::min (numSamples, capacity);

    if (count < 2)
        return;

    juce::Path trace;
    trace.preallocateSpace (3 * count);

    for (int i = 0; i < count; ++i)
    {
        const auto x = (float) i / (float) (count - 1) * c + 2.0f;
        const auto y = juce::jlimit (2.0f, d + 2.0f, m - (d / 2.0f) * samples[(size_t) i] * 0.9f);

        if (i == 0)
            trace.startNewSubPath (x, y);
        else
            trace.lineTo (x, y);
    }

    g.setColour (palette::displayAmber.withAlpha ((juce::uint8) 38));
    g.strokePath (trace, juce::PathStrokeType (3.0f));
    g.setColour (palette::displayAmber.withAlpha ((juce::uint8) 178));
    g.strokePath (trace, juce::PathStrokeType (1.2f));

    g.setColour (palette::scopeBorder);
    g.drawRoundedRectangle (2.0f, 2.0f, c, d, 3.0f, 1.0f);
}
