/*
 * Works out and draws a two-channel level meter with falling bars, held peaks, latched clip lights
 * and a highest-level number. On each tick setPeaks runs every channel through advance,
 * invalidates just the areas that look different, then stores the new state for a later paint to
 * read. What does not move with the level is rendered into a cached image by prepareFace, and
 * paint draws the moving parts over it. Layout is rebuilt from the component's size wherever it is
 * needed, so painting and invalidation agree on positions. The channel state has no lock:
 * setPeaks, mouseDown and paint belong on the message thread.
 */
#include "editor/LevelMeter.h"

#include "editor/Palette.h"

#include <algorithm>
#include <cmath>

namespace
{
// The marks of the scale, in dBFS: every 6 dB where levels are set, then every 12.
constexpr std::array<float, 9> scaleMarksDb{0.0f,   -6.0f,  -12.0f, -18.0f, -24.0f,
                                            -30.0f, -36.0f, -48.0f, -60.0f};

// Above this the bar turns from amber to orange: the last few dB before clipping.
constexpr float hotZoneDb = -6.0f;

// A signal can run far above full scale in floating point; the number stays as wide as "+99.9".
constexpr float ceilingDb = 99.9f;

// A bar or held peak whose top moves by less than this, in layout pixels, is not repainted.
constexpr float visibleMove = 0.25f;

// The editor's captions are 10 points: 7.5 pixels at the smallest size, as small as text goes there.
constexpr float legendFontHeight = 10.0f;
constexpr float scaleFontHeight = 10.0f;
constexpr float readoutFontHeight = 11.0f;
} // namespace

// Works on a copy, so setPeaks still has the old state to compare with the result. The bar and the
// held peak fall by elapsed time, not by tick, so an uneven tick rate does not change their speed.
LevelMeter::Channel LevelMeter::advance (Channel channel, float peak, float seconds) noexcept
{
    // The test keeps log10 away from zero, so silence gives floorDb. A peak of 0.5 gives about
    // -6.0 dB.
    const auto levelDb = juce::jlimit (floorDb, ceilingDb, peak > 0.0f ? 20.0f * std::log10 (peak) : floorDb);
    const auto fallDb = fallDbPerSecond * seconds;

    // Latched until a click clears it. Exactly 1.0 is full scale and does not count as clipped.
    channel.clipped = channel.clipped || peak > 1.0f;
    channel.highestDb = std::max (channel.highestDb, levelDb);
    // The bar jumps up at once but falls at a limited rate: at -10 dB with a level of -20 and a
    // fall of 0.5 for this tick, it shows -10.5.
    channel.barDb = std::max ({levelDb, channel.barDb - fallDb, floorDb});

    // An equal level counts too, so a steady tone keeps restarting the wait.
    if (levelDb >= channel.heldDb)
    {
        channel.heldDb = levelDb;
        channel.holdLeftSeconds = holdSeconds;
    }
    else
    {
        // Of a tick in which the wait ends, only the rest falls.
        const auto waited = std::min (channel.holdLeftSeconds, seconds);
        channel.holdLeftSeconds -= waited;
        // With 0.02 s of waiting left and a tick of 0.033 s, the peak falls for 0.013 s. It stops
        // at the current level or the floor, whichever is higher.
        channel.heldDb = std::max ({levelDb, channel.heldDb - fallDbPerSecond * (seconds - waited), floorDb});
    }

    return channel;
}

juce::String LevelMeter::readoutText (float levelDb)
{
    if (levelDb <= floorDb)
        return "-inf";

    // Rounded before the sign is chosen: 3.27 becomes 33 and reads "+3.3", while -0.04 becomes
    // zero and reads "0.0" rather than "-0.0".
    const auto tenths = std::round (levelDb * 10.0f);
    if (tenths == 0.0f)
        return "0.0";

    return (tenths > 0.0f ? "+" : "") + juce::String (tenths / 10.0f, 1);
}

float LevelMeter::scalePosition (float levelDb) noexcept
{
    // 0 at floorDb and 1 at 0 dB, linear in decibels. Levels above full scale stay at the top, so
    // only the number and the clip light show by how much or that they went over.
    return juce::jlimit (0.0f, 1.0f, (levelDb - floorDb) / (0.0f - floorDb));
}

LevelMeter::LevelMeter (const juce::String& legendText)
    : legend (legendText)
{
}

//==============================================================================
LevelMeter::Layout::Layout (const LevelMeter& meter)
{
    const auto w = meter.getWidth();
    const auto h = meter.getHeight();

    legend = {0, 0, w, 14};
    readout = {0, std::max (0, h - 16), w, 16};
    // Leaves 24 pixels above for the legend and clip lights, and 20 below for the readout and a
    // gap of 4. A height under 44 gives an empty well instead of a negative one.
    well = {3, 24, 20, std::max (0, h - 44)};
    scale = {well.getRight() + 2, well.getY(), std::max (0, w - well.getRight() - 2), well.getHeight()};
}

juce::Rectangle<float> LevelMeter::Layout::bar (int channel) const noexcept
{
    // Two bars of 7 with margins and a gap of 2 fill the well's width of 20, so a change to any of
    // these numbers must keep that sum.
    return {(float) well.getX() + 2.0f + 9.0f * (float) channel, (float) well.getY() + 2.0f, 7.0f,
            std::max (0.0f, (float) well.getHeight() - 4.0f)};
}

juce::Rectangle<float> LevelMeter::Layout::clipLight (int channel) const noexcept
{
    const auto column = bar (channel);
    return {column.getX(), (float) well.getY() - 8.0f, column.getWidth(), 6.0f};
}

float LevelMeter::Layout::yOf (float levelDb) const noexcept
{
    const auto column = bar (0);
    return column.getBottom() - scalePosition (levelDb) * column.getHeight();
}

//==============================================================================
float LevelMeter::getReadingDb() const noexcept
{
    return std::max (channels[0].highestDb, channels[1].highestDb);
}

bool LevelMeter::isClipLit() const noexcept
{
    return channels[0].clipped || channels[1].clipped;
}

// Finds what must be repainted when one channel goes from one state to another. A bar's colour
// depends on height alone, so below both the old and the new top nothing changes, and the strip
// between them is enough.
juce::Rectangle<int> LevelMeter::changedRows (int channel, const Channel& from, const Channel& to) const
{
    const Layout layout (*this);
    juce::Rectangle<float> rows;
    const auto include = [&] (float fromDb, float toDb, float below)
    {
        const auto a = layout.yOf (fromDb), b = layout.yOf (toDb);
        if (std::abs (a - b) < visibleMove)
            return;
        // The extra room covers soft edges and the held-peak line, which reaches one pixel to
        // either side of its level. The width of 1 is a placeholder that keeps the span from
        // counting as empty; the column's real width is put in at the end.
        const auto span = juce::Rectangle<float>::leftTopRightBottom (0.0f, std::min (a, b) - 2.0f, 1.0f,
                                                                      std::max (a, b) + below);
        rows = rows.isEmpty() ? span : rows.getUnion (span);
    };

    include (from.barDb, to.barDb, 1.0f);
    include (from.heldDb, to.heldDb, 2.0f);

    if (rows.isEmpty())
        return {};

    const auto column = layout.bar (channel);
    return juce::Rectangle<float> (column.getX() - 1.0f, rows.getY(), column.getWidth() + 2.0f,
                                   rows.getHeight())
        .getSmallestIntegerContainer()
        .getIntersection (layout.well);
}

void LevelMeter::setPeaks (const std::array<float, levelChannels>& peaks, float seconds)
{
    const Layout layout (*this);

    for (size_t c = 0; c < channels.size(); ++c)
    {
        const auto next = advance (channels[c], peaks[c], seconds);

        if (const auto rows = changedRows ((int) c, channels[c], next); !rows.isEmpty())
            repaint (rows);
        if (next.clipped != channels[c].clipped)
            repaint (layout.clipLight ((int) c).getSmallestIntegerContainer().expanded (1));

        // Stored only after the comparisons above, which need the old state.
        channels[c] = next;
    }

    // Compared in the number's own steps, so a tick makes no text unless the number changes.
    const auto shownStep = [] (float db) { return db <= floorDb ? -100000.0f : std::round (db * 10.0f); };
    // -12.04 and -11.96 both give step -120, so the text stays. The floor has a step of its own,
    // because "-inf" differs from any number.
    if (const auto reading = getReadingDb(); shownStep (reading) != shownStep (shownReadingDb))
    {
        shownReadingDb = reading;
        repaint (layout.readout);
    }
}

void LevelMeter::mouseDown (const juce::MouseEvent&)
{
    // A click clears the clip lights and the highest level of both channels; bars and held peaks
    // carry on. The next tick starts the highest level again from the bare floor.
    const Layout layout (*this);
    for (size_t c = 0; c < channels.size(); ++c)
    {
        if (channels[c].clipped)
            repaint (layout.clipLight ((int) c).getSmallestIntegerContainer().expanded (1));
        channels[c].clipped = false;
        channels[c].highestDb = floorDb;
    }

    if (shownReadingDb > floorDb)
    {
        shownReadingDb = floorDb;
        repaint (layout.readout);
    }
}

void LevelMeter::parentHierarchyChanged()
{
    // Rendered again at the next paint: what lies behind may be another component now.
    backdrop = {};
    // An opaque component must cover its whole area itself, because JUCE then skips painting what
    // lies behind it.
    setOpaque (DisplayBackdrop::isAvailableFor (*this));
}

//==============================================================================
void LevelMeter::prepareFace (float scale)
{
    const juce::Point<int> size (juce::roundToInt ((float) getWidth() * scale),
                                 juce::roundToInt ((float) getHeight() * scale));
    // Called ahead of the early return, since a renewed backdrop makes the face stale even at the
    // same scale and size.
    const auto newBackdrop = backdrop.update (*this, scale);

    if (!newBackdrop && juce::approximatelyEqual (face.scale, scale) && face.size == size)
        return;

    face = {scale, size, {}};
    if (size.x <= 0 || size.y <= 0)
        return;

    // Over the editor's backdrop the face is opaque, and copying it blends nothing.
    const auto& behind = backdrop.image();
    face.image = juce::Image (behind.isValid() ? juce::Image::RGB : juce::Image::ARGB, size.x, size.y, true,
                              juce::SoftwareImageType());
    juce::Graphics g (face.image);
    if (behind.isValid())
        g.drawImageAt (behind, 0, 0);
    // Uses the rounded size, not the scale: 51 wide at 1.25 gives 64 pixels and a factor of 64/51,
    // so the layout fills the image exactly.
    g.addTransform (juce::AffineTransform::scale ((float) size.x / (float) getWidth(),
                                                  (float) size.y / (float) getHeight()));
    paintFace (g, Layout (*this));
}

void LevelMeter::paintFace (juce::Graphics& g, const Layout& layout) const
{
    g.setColour (palette::warmGrey.withAlpha ((juce::uint8) 178));
    g.setFont (juce::Font (legendFontHeight, juce::Font::bold));
    g.drawText (legend, layout.legend, juce::Justification::centred, false);

    g.setColour (palette::nearBlack);
    g.fillRect (layout.well);
    g.setColour (palette::textBoxOutline);
    g.drawRect (layout.well, 1);

    g.setColour (palette::darkGrey);
    // The unlit state; paint covers a light in red once its channel has clipped.
    for (int c = 0; c < levelChannels; ++c)
        g.fillRect (layout.clipLight (c));

    // Each number centred on its level, beside the bars.
    g.setFont (juce::Font (scaleFontHeight, juce::Font::plain));
    g.setColour (palette::vuTickLabel);
    for (const auto markDb : scaleMarksDb)
        g.drawText (juce::String ((int) markDb),
                    juce::Rectangle<float> ((float) layout.scale.getX(), layout.yOf (markDb) - 6.0f,
                                            (float) layout.scale.getWidth(), 12.0f),
                    juce::Justification::centredLeft, false);
}

void LevelMeter::paint (juce::Graphics& g)
{
    // The transforms below divide by both.
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    prepareFace (g.getInternalContext().getPhysicalPixelScaleFactor());

    if (face.image.isValid())
    {
        // Only the part this paint shows, a device pixel to spare: the framework makes an edge table of
        // everything an image covers before it clips. Made at device resolution, so copied, not resampled;
        // at a fractional device position it lands on the nearest pixel.
        const auto toDevice = juce::AffineTransform::scale ((float) face.size.x / (float) getWidth(),
                                                            (float) face.size.y / (float) getHeight());
        const auto shown = g.getClipBounds()
                               .toFloat()
                               .transformedBy (toDevice)
                               .getSmallestIntegerContainer()
                               .expanded (1)
                               .getIntersection (face.image.getBounds());
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.setOpacity (1.0f);
        // The translation puts the cut-out back at its place in the face, in device pixels; the
        // inverse scale then takes it to layout units.
        g.drawImageTransformed (
            face.image.getClippedImage (shown),
            juce::AffineTransform::translation ((float) shown.getX(), (float) shown.getY())
                .followedBy (toDevice.inverted()));
    }

    const Layout layout (*this);
    const auto hotY = layout.yOf (hotZoneDb);

    for (size_t c = 0; c < channels.size(); ++c)
    {
        const auto& channel = channels[c];
        const auto column = layout.bar ((int) c);

        if (channel.clipped)
        {
            g.setColour (palette::zelRed);
            g.fillRect (layout.clipLight ((int) c));
        }

        if (channel.barDb > floorDb)
        {
            const auto top = layout.yOf (channel.barDb);
            const auto lit = column.withTop (top);
            g.setColour (palette::displayAmber.withAlpha ((juce::uint8) 217));
            // y grows downwards, so the larger value is the lower edge. At -12 dB the whole bar is
            // amber; at -3 dB amber starts at the -6 dB line and orange fills the part above.
            g.fillRect (lit.withTop (std::max (top, hotY)));
            if (top < hotY)
            {
                g.setColour (palette::orange);
                g.fillRect (lit.withBottom (hotY));
            }
        }

        if (channel.heldDb > floorDb)
        {
            g.setColour (palette::lightWarmGrey);
            g.fillRect (column.withY (layout.yOf (channel.heldDb) - 1.0f).withHeight (2.0f));
        }
    }

    // Ticks that move only the bars skip the text drawing.
    if (g.clipRegionIntersects (layout.readout))
    {
        g.setColour (palette::lightWarmGrey);
        g.setFont (juce::Font (readoutFontHeight, juce::Font::bold));
        g.drawText (readoutText (shownReadingDb), layout.readout, juce::Justification::centred, false);
    }
}
