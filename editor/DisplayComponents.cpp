#include "editor/DisplayComponents.h"

#include "editor/Palette.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// The bounds of both; an empty one adds nothing (the framework's union would stretch to its origin).
template <typename Value>
juce::Rectangle<Value> unite (juce::Rectangle<Value> a, juce::Rectangle<Value> b)
{
    return a.isEmpty() ? b : b.isEmpty() ? a : a.getUnion (b);
}

// The nearest ancestor that fills its bounds (the editor's surface), or nullptr when there is none.
juce::Component* opaqueAncestorOf (const juce::Component& component)
{
    for (auto* parent = component.getParentComponent(); parent != nullptr;
         parent = parent->getParentComponent())
        if (parent->isOpaque())
            return parent;

    return nullptr;
}
} // namespace

bool DisplayBackdrop::isAvailableFor (const juce::Component& display)
{
    return opaqueAncestorOf (display) != nullptr;
}

bool DisplayBackdrop::update (juce::Component& display, float newScale)
{
    const juce::Point<int> newSize (juce::roundToInt ((float) display.getWidth() * newScale),
                                    juce::roundToInt ((float) display.getHeight() * newScale));
    auto* const newBehind = opaqueAncestorOf (display);
    const auto newOrigin =
        newBehind != nullptr ? newBehind->getLocalPoint (&display, juce::Point<int>()) : juce::Point<int>();

    if (juce::approximatelyEqual (scale, newScale) && size == newSize && behind == newBehind &&
        origin == newOrigin)
        return false;

    scale = newScale;
    size = newSize;
    behind = newBehind;
    origin = newOrigin;
    picture = {};

    if (newBehind == nullptr || size.x <= 0 || size.y <= 0)
        return true;

    picture = juce::Image (juce::Image::ARGB, size.x, size.y, true, juce::SoftwareImageType());
    juce::Graphics g (picture);
    // At the scale itself, as on screen: the display's rounded device size would give the panel a scale of
    // its own to render its face at.
    g.addTransform (juce::AffineTransform::scale (scale));

    // Each ancestor's own paint, outermost first, as the framework paints them before the display.
    std::vector<juce::Component*> ancestors;

    for (auto* parent = display.getParentComponent(); parent != nullptr;
         parent = parent->getParentComponent())
    {
        ancestors.push_back (parent);

        if (parent == newBehind)
            break;
    }

    for (auto ancestor = ancestors.rbegin(); ancestor != ancestors.rend(); ++ancestor)
    {
        const juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (-(*ancestor)->getLocalPoint (&display, juce::Point<int>()));
        (*ancestor)->paint (g);
    }

    return true;
}

//==============================================================================
Goniometer::Goniometer()
{
    framePeak.fill (0.0001f);
}

void Goniometer::update (const float* left, const float* right)
{
    // The frame that was newest fades twice here, so in steady state the five frames carry
    // 1, 0.49, 0.343, 0.2401 and 0.16807 from newest to oldest.
    // A frame equal to the one before it: once the last six are all equal, every frame on screen is
    // this one at the same age and opacity as a tick ago, so the picture would not change by a pixel.
    const auto sameAsNewest = std::equal (left, left + frameSize, frameL[(size_t) newestFrame].begin()) &&
                              std::equal (right, right + frameSize, frameR[(size_t) newestFrame].begin());
    repeatedFrames = sameAsNewest ? repeatedFrames + 1 : 0;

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
    Extent extent{l[0] - r[0], l[0] - r[0], l[0] + r[0], l[0] + r[0]};

    for (size_t i = 0; i < (size_t) frameSize; ++i)
    {
        peak = std::max ({peak, std::abs (l[i]), std::abs (r[i])});
        extent = {std::min (extent.left, l[i] - r[i]), std::max (extent.right, l[i] - r[i]),
                  std::min (extent.bottom, l[i] + r[i]), std::max (extent.top, l[i] + r[i])};
    }

    const auto gain = std::min (10.0f, 1.0f / peak);
    frameOpacity[(size_t) newestFrame] = 1.0f;
    framePeak[(size_t) newestFrame] = peak;
    frameExtent[(size_t) newestFrame] = {extent.left * gain, extent.right * gain, extent.bottom * gain,
                                         extent.top * gain};
    traces[(size_t) newestFrame].valid = false;

    // Silence requests no repaint, so the last loud frame stays on screen. Otherwise only the traces on
    // screen and those to be drawn change pixels; outside them the picture is the bare face. A figure of
    // a nearly mono signal is a thin stroke, and the face, the panel and the editor behind the rest of the
    // display are not drawn again.
    if (peak > 0.001f && repeatedFrames < numFrames)
        repaint (unite (paintedTraces, traceArea()));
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

juce::Rectangle<int> Goniometer::traceArea() const
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto scale = std::min (w, h) / 2.0f * 0.8f;
    // The widest stroke is 1.2 wide; a miter reaches at most three widths past the end of its edge.
    const auto margin = 1.2f * 3.5f + 1.0f;
    juce::Rectangle<float> area;

    for (size_t k = 0; k < (size_t) numFrames; ++k)
    {
        if (frameOpacity[k] < 0.01f)
            continue;

        const auto& e = frameExtent[k];
        const auto figure = juce::Rectangle<float>::leftTopRightBottom (
            w / 2.0f + e.left * scale, h / 2.0f - e.top * scale, w / 2.0f + e.right * scale,
            h / 2.0f - e.bottom * scale);
        // Grown first: a mono figure is a line, a rectangle of no width, which a union would drop.
        area = unite (area, figure.expanded (margin));
    }

    return area.getSmallestIntegerContainer().getIntersection (getLocalBounds());
}

void Goniometer::parentHierarchyChanged()
{
    // Rendered again at the next paint: the ancestors it was made from may be others now.
    backdrop = {};
    setOpaque (DisplayBackdrop::isAvailableFor (*this));
}

void Goniometer::paint (juce::Graphics& g)
{
    prepareDevice (g.getInternalContext().getPhysicalPixelScaleFactor());

    if (device.size.x <= 0 || device.size.y <= 0)
        return;

    // What this paint leaves on screen: the traces of now, and those of before wherever it does not reach.
    const auto clip = g.getClipBounds();
    const auto drawn = traceArea();
    paintedTraces = clip.contains (paintedTraces) ? drawn : unite (paintedTraces, drawn);

    // Only the part of the picture this paint shows is blended, a device pixel to spare on every side.
    blendTraces (clip.toFloat()
                     .transformedBy (toDevice())
                     .getSmallestIntegerContainer()
                     .expanded (1)
                     .getIntersection ({device.size.x, device.size.y}));

    // The picture is made at device resolution, so it is copied, not resampled; at a fractional device
    // position it lands on the nearest pixel.
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.setOpacity (1.0f);
    g.drawImageTransformed (device.picture,
                            juce::AffineTransform::scale ((float) getWidth() / (float) device.size.x,
                                                          (float) getHeight() / (float) device.size.y));
}

void Goniometer::paintFace (juce::Graphics& g) const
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
}

juce::AffineTransform Goniometer::toDevice() const
{
    return juce::AffineTransform::scale ((float) device.size.x / (float) getWidth(),
                                         (float) device.size.y / (float) getHeight());
}

void Goniometer::prepareDevice (float scale)
{
    const juce::Point<int> size (juce::roundToInt ((float) getWidth() * scale),
                                 juce::roundToInt ((float) getHeight() * scale));
    const auto newBackdrop = backdrop.update (*this, scale);

    if (juce::approximatelyEqual (device.scale, scale) && device.size == size)
    {
        // Moved on the editor, as when the panels are reordered: the traces stay, the backdrop is new.
        if (newBackdrop)
            renderFace();

        return;
    }

    device = {};
    device.scale = scale;
    device.size = size;

    for (auto& trace : traces)
        trace = {};

    if (size.x <= 0 || size.y <= 0)
        return;

    const juce::SoftwareImageType software;
    device.face = juce::Image (juce::Image::ARGB, size.x, size.y, true, software);
    device.disc = juce::Image (juce::Image::SingleChannel, size.x, size.y, true, software);
    device.picture = juce::Image (juce::Image::ARGB, size.x, size.y, true, software);
    renderFace();

    // A correlated frame at its normalised peak reaches 1.6 times the radius; the traces stay on the
    // black disc instead of running over the panel face.
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    juce::Graphics g (device.disc);
    g.addTransform (toDevice());
    g.setColour (juce::Colours::white);
    g.fillEllipse (2.0f, 2.0f, std::max (0.0f, w - 4.0f), std::max (0.0f, h - 4.0f));
}

void Goniometer::renderFace()
{
    if (!device.face.isValid())
        return;

    device.face.clear (device.face.getBounds());
    juce::Graphics g (device.face);

    if (backdrop.image().isValid())
        g.drawImageAt (backdrop.image(), 0, 0);

    g.addTransform (toDevice());
    paintFace (g);
}

const juce::Image& Goniometer::coverageOf (size_t k, float thickness)
{
    auto& trace = traces[k];

    if (trace.valid && juce::approximatelyEqual (trace.thickness, thickness))
        return trace.coverage;

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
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

    if (!trace.coverage.isValid())
        trace.coverage = juce::Image (juce::Image::SingleChannel, device.size.x, device.size.y, true,
                                      juce::SoftwareImageType());
    else
        trace.coverage.clear (trace.coverage.getBounds());

    juce::Graphics g (trace.coverage);
    g.addTransform (toDevice());
    g.setColour (juce::Colours::white);
    g.strokePath (
        figure, juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    trace.thickness = thickness;
    trace.valid = true;
    return trace.coverage;
}

// Every trace has the same colour, so drawing them over each other oldest first leaves that colour with
// the alpha 1 - (1 - a1)(1 - a2)..., where each a is the frame's alpha times its coverage.
void Goniometer::blendTraces (juce::Rectangle<int> deviceArea)
{
    struct Layer
    {
        const juce::uint8* coverage;
        int lineStride;
        float alphaPerStep; // the frame's alpha for each of the 255 steps of coverage
    };
    std::array<Layer, numFrames> layers{};
    size_t layerCount = 0;

    for (int age = numFrames - 1; age >= 0; --age)
    {
        const auto k = (size_t) ((newestFrame - age + numFrames) % numFrames);

        if (frameOpacity[k] < 0.01f)
            continue;

        // The frame's colour carries its alpha as 8 bits, like every colour the editor draws with.
        const juce::Image::BitmapData coverage (coverageOf (k, age == 0 ? 1.2f : 0.8f),
                                                juce::Image::BitmapData::readOnly);
        layers[layerCount++] = {coverage.data, coverage.lineStride,
                                palette::displayAmber.withAlpha (frameOpacity[k] * 0.7f).getFloatAlpha() /
                                    255.0f};
    }

    const juce::Image::BitmapData face (device.face, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData disc (device.disc, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData out (device.picture, juce::Image::BitmapData::writeOnly);
    const auto amber = palette::displayAmber;
    const auto left = (size_t) deviceArea.getX();
    const auto width = (size_t) deviceArea.getWidth();
    // One row of the blend: how much of the face each pixel still shows.
    std::vector<float> transmitted (width);

    for (int y = deviceArea.getY(); y < deviceArea.getBottom(); ++y)
    {
        std::fill (transmitted.begin(), transmitted.end(), 1.0f);

        for (size_t layer = 0; layer < layerCount; ++layer)
        {
            const auto* coverage = layers[layer].coverage + y * layers[layer].lineStride + left;
            const auto alphaPerStep = layers[layer].alphaPerStep;

            for (size_t x = 0; x < width; ++x)
                transmitted[x] *= 1.0f - alphaPerStep * (float) coverage[x];
        }

        const auto* faceLine = reinterpret_cast<const juce::PixelARGB*> (face.getLinePointer (y)) + left;
        const auto* discLine = disc.getLinePointer (y) + left;
        auto* pixels = reinterpret_cast<juce::PixelARGB*> (out.getLinePointer (y)) + left;

        // Premultiplied: the face shows through what the traces leave of it. Most of the disc is left
        // bare by a frame, and a bare pixel is the face's.
        for (size_t x = 0; x < width; ++x)
        {
            const auto a = juce::roundToInt ((1.0f - transmitted[x]) * (float) discLine[x]);

            if (a == 0)
            {
                pixels[x] = faceLine[x];
                continue;
            }

            const auto keep = 255 - a;
            const auto under = faceLine[x];
            const auto over = [a, keep] (int faceValue, int traceValue)
            { return (juce::uint8) ((faceValue * keep + traceValue * a + 127) / 255); };
            pixels[x].setARGB (over (under.getAlpha(), 255), over (under.getRed(), amber.getRed()),
                               over (under.getGreen(), amber.getGreen()),
                               over (under.getBlue(), amber.getBlue()));
        }
    }
}

//==============================================================================
bool WaveformScope::showNewBlock (const DisplayRing& ring, int writeIndex, int blockCounter)
{
    if (blockCounter == lastBlockCounter)
        return false;

    lastBlockCounter = blockCounter;

    // The write index is the next slot to be written, so it is also the oldest sample.
    std::array<float, capacity> copied;

    for (int i = 0; i < capacity; ++i)
        copied[(size_t) i] =
            ring[(size_t) ((writeIndex + i) & (capacity - 1))].load (std::memory_order_relaxed);

    // Blocks of silence, or of anything repeating at the ring's length, would paint the same trace again.
    if (numSamples != capacity || copied != samples)
    {
        samples = copied;
        numSamples = capacity;
        repaint();
    }

    return true;
}

void WaveformScope::paint (juce::Graphics& g)
{
    if (getLocalBounds().isEmpty()) // the framework never shows it; nothing to draw
        return;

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
