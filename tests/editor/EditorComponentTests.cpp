// The editor's drawing parts, rendered into images without a window and checked the way a user
// would look at them: a few telling pixels and measured shapes.
// Set TALLOWBRIGHT_SNAPSHOT_DIR to a folder to also get every rendered picture there as PNG.

#include "editor/DisplayComponents.h"
#include "editor/DragPanel.h"
#include "editor/LevelMeter.h"
#include "editor/LookAndFeels.h"
#include "editor/Palette.h"
#include "editor/VUMeter.h"
#include "tests/support/SignalKit.h"
#include "tests/support/XErrorGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <optional>
#include <typeinfo>
#include <utility>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

void writeSnapshot (const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("TALLOWBRIGHT_SNAPSHOT_DIR", {});

    if (folder.isEmpty() || !image.isValid())
        return;

    const juce::File directory (folder);
    directory.createDirectory();
    auto file = directory.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat().writeImageToStream (image, stream);
}

// The component as it appears over a background of the given colour (transparent by default).
juce::Image render (juce::Component& component, const juce::String& name,
                    juce::Colour background = juce::Colours::transparentBlack)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()),
                       juce::jmax (1, component.getHeight()), true);
    {
        juce::Graphics g (image);
        g.fillAll (background);
        component.paintEntireComponent (g, true);
    }
    writeSnapshot (image, name);
    return image;
}

template <typename Draw>
juce::Image drawInto (int width, int height, const juce::String& name, juce::Colour background, Draw&& draw)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    {
        juce::Graphics g (image);
        g.fillAll (background);
        draw (g);
    }
    writeSnapshot (image, name);
    return image;
}

bool sameColour (juce::Colour actual, juce::Colour expected, int tolerance)
{
    return std::abs (actual.getRed() - expected.getRed()) <= tolerance &&
           std::abs (actual.getGreen() - expected.getGreen()) <= tolerance &&
           std::abs (actual.getBlue() - expected.getBlue()) <= tolerance;
}

::testing::AssertionResult colourNear (juce::Colour actual, juce::Colour expected, int tolerance)
{
    if (sameColour (actual, expected, tolerance))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "colour " << actual.toDisplayString (true) << " is not within "
                                         << tolerance << " of " << expected.toDisplayString (true);
}

bool identical (const juce::Image& a, const juce::Image& b, int fromRow = 0)
{
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;

    for (int y = fromRow; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

// Counts the repaints a visible component requests, through the cache the framework tells of each one.
// The component owns it; rendered directly, the component still paints itself.
struct RepaintCounter : juce::CachedComponentImage
{
    explicit RepaintCounter (juce::Component& c)
        : component (c)
    {
    }

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { return invalidate (component.getLocalBounds()); }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        ++repaints;
        areas.add (area);
        return false;
    }
    void releaseResources() override {}

    juce::Component& component;
    int repaints = 0;
    juce::RectangleList<int> areas; // every area asked for
};

RepaintCounter& countRepaints (juce::Component& component)
{
    component.setVisible (true);
    auto* counter = new RepaintCounter (component);
    component.setCachedComponentImage (counter); // which repaints once itself
    counter->repaints = 0;
    counter->areas.clear();
    return *counter;
}

// Takes the number of repaints counted since the last call.
int takeRepaints (RepaintCounter& counter)
{
    return std::exchange (counter.repaints, 0);
}

struct Ink
{
    double x, y, weight;
};

// Pixels that pass a test, with a weight for centroids.
template <typename Predicate>
std::vector<Ink> collect (const juce::Image& image, Predicate&& isInk)
{
    std::vector<Ink> points;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (const auto c = image.getPixelAt (x, y); isInk (c))
                points.push_back ({x + 0.5, y + 0.5, (double) c.getRed()});

    return points;
}

// Direction of the main axis of a cloud of points in degrees, 0 = horizontal, 90 = vertical,
// measured upwards like a user reads it.
double mainAxisDegrees (const std::vector<Ink>& points)
{
    double mx = 0.0, my = 0.0;

    for (const auto& p : points)
        mx += p.x, my += -p.y;

    mx /= (double) points.size();
    my /= (double) points.size();
    double sxx = 0.0, syy = 0.0, sxy = 0.0;

    for (const auto& p : points)
    {
        const auto dx = p.x - mx, dy = -p.y - my;
        sxx += dx * dx, syy += dy * dy, sxy += dx * dy;
    }

    auto degrees = 0.5 * std::atan2 (2.0 * sxy, sxx - syy) * 180.0 / pi;
    return degrees < 0.0 ? degrees + 180.0 : degrees;
}

double angularDistanceDegrees (double a, double b)
{
    const auto d = std::fmod (std::abs (a - b), 180.0);
    return std::min (d, 180.0 - d);
}

std::array<float, 512> sine (float amplitude, double cycles = 3.0)
{
    std::array<float, 512> values{};

    for (size_t i = 0; i < values.size(); ++i)
        values[i] = amplitude * (float) std::sin (2.0 * pi * cycles * (double) i / 512.0);

    return values;
}

// A stage panel as the panels will build it: one knob and one caption through the shared recipes.
struct TestPanel : public DragPanel
{
    explicit TestPanel (const juce::String& panelTitle = "FET COMP",
                        const juce::String& description = "FET_PANEL")
        : DragPanel (panelTitle, description)
    {
        knob.setRange (20.0, 500.0, 1.0);
        setupKnob (knob, &knobLookAndFeel, 20.0f, " Hz", 0);
        setupLabel (caption, "SC HPF");
    }

    ~TestPanel() override { knob.setLookAndFeel (nullptr); }

    void resized() override
    {
        DragPanel::resized();
        knob.setBounds (56, 140, 88, 100);
        caption.setBounds (0, 245, getWidth(), 16);
    }

    ModernKnobLookAndFeel knobLookAndFeel;
    juce::Slider knob;
    juce::Label caption;
};
} // namespace

//==============================================================================
TEST (LookAndFeels, KnobRangeLabelsShowBothEndsAndTheLinearMidpoint)
{
    struct Case
    {
        double minimum, maximum;
        std::array<const char*, 3> expected;
    };
    const std::array<Case, 5> cases{{{20.0, 500.0, {"20", "260", "500"}},
                                     {1.0, 7.0, {"1", "4", "7"}},
                                     {0.0, 1.2, {"0", "0.6", "1.2"}},
                                     {-24.0, 24.0, {"-24", "0", "24"}},
                                     {20.0, 20000.0, {"20", "10010", "20000"}}}};

    for (const auto& c : cases)
    {
        const auto labels = ModernKnobLookAndFeel::rangeLabels (c.minimum, c.maximum);

        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ (labels[i], juce::String (c.expected[i])) << c.minimum << ".." << c.maximum;
    }

    // Within 0.01 of a whole number counts as whole.
    EXPECT_EQ (ModernKnobLookAndFeel::rangeLabelText (2.996), "3");
    EXPECT_EQ (ModernKnobLookAndFeel::rangeLabelText (-0.004), "0");
    EXPECT_EQ (ModernKnobLookAndFeel::rangeLabelText (2.95), "3.0");
}

// The panels' 88 x 100 knob with its 18-pixel text box: a 54-pixel body centred in the 88 x 82
// rotary area, the pointer where the value is, the labels at the ends and the top of the scale.
TEST (LookAndFeels, PanelKnobHasRadius27AndPointsAtItsValue)
{
    const float start = 1.2f * (float) pi;
    const float end = 2.8f * (float) pi;
    const auto centreX = 44.0, centreY = 41.0;
    const auto pointerPixel = [&] (float angle)
    {
        return juce::Point<int> ((int) (centreX + 16.0 * std::sin (angle)),
                                 (int) (centreY - 16.0 * std::cos (angle)));
    };

    struct Case
    {
        double value;
        float angle;
        const char* name;
    };
    const std::array<Case, 3> cases{
        {{20.0, start, "knob-min"}, {260.0, 2.0f * (float) pi, "knob-mid"}, {500.0, end, "knob-max"}}};

    for (const auto& c : cases)
    {
        TestPanel panel;
        panel.setSize (200, 520);
        panel.knob.setValue (c.value, juce::dontSendNotification);
        const auto image = render (panel.knob, c.name);

        // Only the body is opaque in the rotary area (halo, shadow, dots and labels are translucent).
        int left = -1, right = -1, top = -1, bottom = -1;

        for (int x = 0; x < 88; ++x)
            if (image.getPixelAt (x, (int) centreY).getAlpha() >= 250)
                right = x, left = left < 0 ? x : left;

        for (int y = 0; y < 82; ++y)
            if (image.getPixelAt ((int) centreX, y).getAlpha() >= 250)
                bottom = y, top = top < 0 ? y : top;

        EXPECT_NEAR (right - left + 1, 54, 1) << c.name;
        EXPECT_NEAR (bottom - top + 1, 54, 1) << c.name;
        EXPECT_NEAR ((left + right + 1) / 2.0, centreX, 1.0) << c.name;
        EXPECT_NEAR ((top + bottom + 1) / 2.0, centreY, 1.0) << c.name;

        // The pointer is light warm grey at its own angle and absent at the opposite end of the scale.
        const auto at = pointerPixel (c.angle);
        EXPECT_TRUE (colourNear (image.getPixelAt (at.x, at.y), palette::lightWarmGrey, 40)) << c.name;

        if (c.angle != 2.0f * (float) pi)
        {
            const auto other = pointerPixel (c.angle == start ? end : start);
            EXPECT_LT (image.getPixelAt (other.x, other.y).getBrightness(), 0.35f) << c.name;
        }

        // Scale dots at distance 32: the first one, at the start angle.
        const auto dotX = (int) (centreX + 32.0 * std::sin (start));
        const auto dotY = (int) (centreY - 32.0 * std::cos (start));
        EXPECT_GT (image.getPixelAt (dotX, dotY).getAlpha(), 20) << c.name;

        // Range labels: ink in each label box around distance 40 (lower left, top, lower right).
        for (const auto proportion : {0.0f, 0.5f, 1.0f})
        {
            const auto angle = start + proportion * (end - start);
            const auto px = centreX + 40.0 * std::sin (angle);
            const auto py = centreY - 40.0 * std::cos (angle);
            int inked = 0;

            for (int y = juce::jmax (0, (int) (py - 5.0)); y < juce::jmin (82, (int) (py + 5.0)); ++y)
                for (int x = juce::jmax (0, (int) (px - 14.0)); x < juce::jmin (88, (int) (px + 14.0)); ++x)
                    inked += image.getPixelAt (x, y).getAlpha() > 60 ? 1 : 0;

            EXPECT_GT (inked, 5) << c.name << " label at proportion " << proportion;
        }
    }
}

// Every knob size and range of the editor, drawn without the component's clip: any ink outside the
// component is what a user never sees (the top label once read "U" for "0"). The end labels of a
// knob keep a clear gap, so "1" and "7" do not read as "17".
TEST (LookAndFeels, RangeLabelsLieInsideTheKnobAndItsEndLabelsStayApart)
{
    struct Case
    {
        int width, height;
        double minimum, maximum;
    };
    // The panels' and the global column's knob sizes with the ranges they show.
    const std::array<Case, 9> cases{{{88, 100, -24.0, 24.0},
                                     {88, 100, -100.0, 100.0},
                                     {84, 96, 20.0, 500.0},
                                     {80, 95, 0.0, 100.0},
                                     {80, 92, 20.0, 500.0},
                                     {78, 90, -24.0, 24.0},
                                     {96, 110, 0.0, 100.0},
                                     {68, 76, 1.0, 7.0},
                                     {68, 76, 20.0, 500.0}}};
    constexpr int margin = 20;

    for (const auto& c : cases)
    {
        const auto name = juce::String (c.width) + "x" + juce::String (c.height) + " " +
                          juce::String (c.minimum) + ".." + juce::String (c.maximum);
        ModernKnobLookAndFeel lookAndFeel;
        juce::Slider knob;
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 62, 18);
        knob.setRange (c.minimum, c.maximum);
        knob.setLookAndFeel (&lookAndFeel);
        knob.setBounds (0, 0, c.width, c.height);
        const auto rotary = lookAndFeel.getSliderLayout (knob).sliderBounds;
        const auto parameters = knob.getRotaryParameters();

        const auto image = drawInto (c.width + 2 * margin, c.height + 2 * margin, "knob-labels-" + name,
                                     juce::Colours::transparentBlack,
                                     [&] (juce::Graphics& g)
                                     {
                                         g.setOrigin (margin, margin);
                                         lookAndFeel.drawRotarySlider (g, rotary.getX(), rotary.getY(),
                                                                       rotary.getWidth(), rotary.getHeight(),
                                                                       0.0f, parameters.startAngleRadians,
                                                                       parameters.endAngleRadians, knob);
                                     });
        knob.setLookAndFeel (nullptr);

        const juce::Rectangle<int> component (margin, margin, c.width, c.height);
        int inkOutside = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (!component.contains (x, y) && image.getPixelAt (x, y).getAlpha() > 0)
                    ++inkOutside;

        EXPECT_EQ (inkOutside, 0) << name;

        // The top label has ink in the component's top rows, above the knob.
        int topInk = 0;
        for (int y = margin; y < margin + 8; ++y)
            for (int x = margin; x < margin + c.width; ++x)
                topInk += image.getPixelAt (x, y).getAlpha() > 60 ? 1 : 0;
        EXPECT_GT (topInk, 5) << name;

        // Below the knob's shadow only the two end labels are drawn: the widest run of empty columns
        // between their ink is the gap a reader sees.
        const auto r = ModernKnobLookAndFeel::knobRadius (rotary.getWidth(), rotary.getHeight());
        const auto fromRow = margin + juce::roundToInt ((float) rotary.getCentreY() + r + 5.0f);
        std::vector<bool> inked ((size_t) image.getWidth(), false);

        for (int y = fromRow; y < margin + rotary.getBottom(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > 40)
                    inked[(size_t) x] = true;

        const auto first = std::find (inked.begin(), inked.end(), true);
        const auto last = std::find (inked.rbegin(), inked.rend(), true).base();
        ASSERT_LT (first, last) << name;
        int gap = 0, run = 0;

        for (auto column = first; column != last; ++column)
            gap = std::max (gap, run = *column ? 0 : run + 1);

        EXPECT_GE (gap, 8) << name;

        // A scale dot under a label joins its digit ("0" read as "Q"): no dot is drawn where a label's
        // text is, and the scale keeps most of its dots.
        const auto text = ModernKnobLookAndFeel::rangeLabelTextBounds (
            ModernKnobLookAndFeel::rangeLabels (c.minimum, c.maximum),
            ModernKnobLookAndFeel::rangeLabelAreas (rotary, parameters.startAngleRadians,
                                                    parameters.endAngleRadians, knob.getLocalBounds()));
        const auto dots = ModernKnobLookAndFeel::scaleDots (rotary, parameters.startAngleRadians,
                                                            parameters.endAngleRadians, text);
        EXPECT_GE (dots.size(), 8u) << name;
        for (const auto& dot : dots)
            for (const auto& bounds : text)
                EXPECT_FALSE (
                    bounds.intersects (juce::Rectangle<float> (dot.x - 1.5f, dot.y - 1.5f, 3.0f, 3.0f)))
                    << name << ": a dot at " << dot.toString();
    }
}

TEST (LookAndFeels, LitToggleShowsAmberLedAndGlowUnlitShowsTheHousingOnly)
{
    ModernButtonLookAndFeel lookAndFeel;
    const auto background = palette::panelFaceTop;

    for (const bool on : {false, true})
    {
        juce::ToggleButton toggle ("Bypass");
        toggle.setLookAndFeel (&lookAndFeel);
        toggle.setSize (105, 24);
        toggle.setToggleState (on, juce::dontSendNotification);
        const auto image = render (toggle, on ? "toggle-on" : "toggle-off", background);
        toggle.setLookAndFeel (nullptr);

        // LED centre (12, y0 + 8) with y0 = 4; a glow pixel outside the 16-pixel housing.
        const auto led = image.getPixelAt (12, 12);
        const auto glow = image.getPixelAt (12, 3);

        if (on)
        {
            EXPECT_TRUE (colourNear (led, palette::amber, 12));
            EXPECT_GT (glow.getRed() - background.getRed(), 20);
            EXPECT_GT (glow.getRed() - glow.getBlue(), 20);
        }
        else
        {
            EXPECT_TRUE (colourNear (led, palette::ledHousingInner, 4));
            EXPECT_TRUE (colourNear (glow, background, 1));
        }

        // The caption is there either way, right of the LED.
        int textPixels = 0;

        for (int y = 0; y < 24; ++y)
            for (int x = 26; x < 105; ++x)
                textPixels += image.getPixelAt (x, y).getBrightness() > 0.5f ? 1 : 0;

        EXPECT_GT (textPixels, 15) << (on ? "on" : "off");
    }
}

TEST (LookAndFeels, LatchedRatioButtonIsOrangeWithWhiteTextUnlatchedIsDarkGrey)
{
    RatioButtonLookAndFeel lookAndFeel;

    for (const bool on : {false, true})
    {
        juce::TextButton button ("Even");
        button.setClickingTogglesState (true);
        button.setLookAndFeel (&lookAndFeel);
        button.setSize (86, 26);
        button.setToggleState (on, juce::dontSendNotification);
        const auto image = render (button, on ? "ratio-latched" : "ratio-unlatched", palette::panelFaceTop);
        button.setLookAndFeel (nullptr);

        // Beside the text, halfway down: the body's gradient.
        const auto body = image.getPixelAt (8, 13);
        int whitePixels = 0, warmGreyPixels = 0;

        for (int y = 0; y < 26; ++y)
            for (int x = 0; x < 86; ++x)
            {
                const auto c = image.getPixelAt (x, y);
                whitePixels += sameColour (c, juce::Colours::white, 16) ? 1 : 0;
                warmGreyPixels += sameColour (c, palette::latchTextOff, 16) ? 1 : 0;
            }

        if (on)
        {
            EXPECT_GT (body.getRed(), 190);
            EXPECT_LT (body.getGreen(), 110);
            EXPECT_LT (body.getBlue(), 40);
            EXPECT_GT (whitePixels, 10);
            EXPECT_EQ (warmGreyPixels, 0);
            // The orange outline on the inner rectangle's edge.
            const auto rim = image.getPixelAt (1, 13);
            EXPECT_GT (rim.getRed() - rim.getBlue(), 100);
        }
        else
        {
            EXPECT_LT (std::abs (body.getRed() - body.getBlue()), 10);
            EXPECT_LT (body.getRed(), 80);
            EXPECT_EQ (whitePixels, 0);
            EXPECT_GT (warmGreyPixels, 10);
        }
    }
}

TEST (LookAndFeels, HoveringARatioButtonOnlyBrightensItsTopLine)
{
    RatioButtonLookAndFeel lookAndFeel;
    juce::TextButton button ("8:1");
    button.setSize (52, 15);

    for (const bool on : {false, true})
    {
        button.setToggleState (on, juce::dontSendNotification);
        const auto draw = [&] (bool hover)
        {
            return drawInto (
                52, 15, juce::String ("ratio-hover-") + (hover ? "on-" : "off-") + (on ? "1" : "0"),
                palette::panelFaceTop,
                [&] (juce::Graphics& g)
                { lookAndFeel.drawButtonBackground (g, button, juce::Colours::red, hover, false); });
        };
        const auto plain = draw (false);
        const auto hovered = draw (true);

        for (int y = 0; y < 15; ++y)
            for (int x = 0; x < 52; ++x)
            {
                const auto a = plain.getPixelAt (x, y), b = hovered.getPixelAt (x, y);

                if (y == 2 && x >= 2 && x < 50)
                    EXPECT_GT (b.getRed() + b.getGreen() + b.getBlue(),
                               a.getRed() + a.getGreen() + a.getBlue())
                        << x;
                else
                    EXPECT_EQ (a, b) << x << ", " << y;
            }
    }
}

TEST (LookAndFeels, CharacterSliderFillColourFollowsThePlaceOnTheTrack)
{
    ZelSliderLookAndFeel lookAndFeel;
    juce::Slider slider;
    constexpr int trackX = 20, trackWidth = 200, row = 18; // below the gloss, inside the 6-pixel track

    const auto draw = [&] (float sliderPos, const juce::String& name)
    {
        return drawInto (240, 34, name, palette::textBoxBackground,
                         [&] (juce::Graphics& g)
                         {
                             lookAndFeel.drawLinearSlider (g, trackX, 0, trackWidth, 34, sliderPos, 0.0f,
                                                           0.0f, juce::Slider::LinearHorizontal, slider);
                         });
    };

    const auto full = draw ((float) (trackX + trackWidth), "zel-max");
    EXPECT_TRUE (colourNear (full.getPixelAt (trackX + 1, row), palette::zelGreen, 8));
    EXPECT_TRUE (colourNear (full.getPixelAt (trackX + trackWidth / 2, row), palette::zelYellow, 6));
    const auto nearEnd = full.getPixelAt (trackX + trackWidth - 12, row);
    EXPECT_GT (nearEnd.getRed(), 250);
    EXPECT_LT (nearEnd.getGreen(), 90);
    EXPECT_LT (nearEnd.getBlue(), 40);

    // Half way, a point of the fill has the colour it has when the track is full; past the thumb, no fill.
    const auto half = draw ((float) (trackX + trackWidth / 2), "zel-half");

    for (const int x : {trackX + 10, trackX + 50, trackX + 90})
        EXPECT_EQ (half.getPixelAt (x, row), full.getPixelAt (x, row)) << x;

    EXPECT_TRUE (colourNear (half.getPixelAt (trackX + 150, row), palette::zelTrack, 0));

    // At the minimum (fill of one pixel or less) there is no colour at all.
    for (const float fill : {0.0f, 1.0f})
    {
        const auto empty = draw ((float) trackX + fill, "zel-min");

        for (int x = trackX + 8; x < trackX + trackWidth - 4; ++x)
            EXPECT_TRUE (colourNear (empty.getPixelAt (x, row), palette::zelTrack, 0)) << x;
    }
}

// The real slider of the bottom bar through the look-and-feel: red towards the right at 100 %,
// no green anywhere at 0 %.
TEST (LookAndFeels, CharacterSliderComponentDrawsThroughTheLookAndFeel)
{
    ZelSliderLookAndFeel lookAndFeel;
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 38, 18);
    slider.setRange (0.0, 100.0, 0.1);
    slider.setLookAndFeel (&lookAndFeel);
    slider.setSize (330, 34);

    const auto countPixels = [] (const juce::Image& image, auto&& predicate)
    {
        int count = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth() - 38; ++x)
                count += predicate (image.getPixelAt (x, y)) ? 1 : 0;

        return count;
    };
    const auto isGreen = [] (juce::Colour c) { return c.getGreen() > c.getRed() + 100; };
    const auto isRed = [] (juce::Colour c) { return c.getRed() > 240 && c.getGreen() < 100; };

    slider.setValue (100.0, juce::dontSendNotification);
    const auto full = render (slider, "zel-slider-100", palette::textBoxBackground);
    EXPECT_GT (countPixels (full, isGreen), 20);
    EXPECT_GT (countPixels (full, isRed), 20);

    slider.setValue (0.0, juce::dontSendNotification);
    const auto empty = render (slider, "zel-slider-0", palette::textBoxBackground);
    EXPECT_EQ (countPixels (empty, isGreen), 0);
    EXPECT_EQ (countPixels (empty, isRed), 0);

    slider.setLookAndFeel (nullptr);
}

//==============================================================================
TEST (VUMeter, NeedleAngleIsLinearInAmplitudeAndPinnedAtTheScaleEnds)
{
    struct Case
    {
        float db, radians;
    };
    const std::array<Case, 7> cases{{{0.0f, 0.8f},
                                     {3.0f, 0.8f},
                                     {-6.0f, -0.0868f},
                                     {-10.0f, -0.4156f},
                                     {-20.0f, -0.8f},
                                     {-30.0f, -0.8f},
                                     {-200.0f, -0.8f}}};

    for (const auto& c : cases)
        EXPECT_NEAR (VUMeter::needleAngle (c.db), c.radians, 1.0e-3f) << c.db << " dB";
}

TEST (VUMeter, StepToMinusTenMovesTheNeedleMinusTwoThenMinusThreePointSixThenMinusFourPointEightEight)
{
    VUMeter meter;
    EXPECT_EQ (meter.getDisplayDb(), 0.0f);

    for (const auto expected : {-2.0f, -3.6f, -4.88f})
    {
        meter.setLevel (-10.0f);
        EXPECT_NEAR (meter.getDisplayDb(), expected, 1.0e-5f);
    }

    // And back to rest: a released compressor lets the needle fall back towards 0.
    meter.setLevel (0.0f);
    EXPECT_NEAR (meter.getDisplayDb(), -3.904f, 1.0e-5f);
}

// At the panels' meter size (180 x 70) the needle enters the face from below, pivoting at
// (90, 103.2); its pixels lie along the angle of the level shown.
TEST (VUMeter, NeedleIsDrawnAtTheAngleOfTheLevel)
{
    struct Case
    {
        float db, radians;
        const char* name;
    };
    const std::array<Case, 3> cases{
        {{0.0f, 0.8f, "vu-0db"}, {-10.0f, -0.4156f, "vu-minus10db"}, {-30.0f, -0.8f, "vu-minus30db"}}};

    for (const auto& c : cases)
    {
        VUMeter meter;
        meter.setSize (180, 70);

        for (int tick = 0; tick < 300; ++tick)
            meter.setLevel (c.db);

        const auto image = render (meter, c.name);
        const auto needle = collect (
            image, [] (juce::Colour p)
            { return p.getRed() > 200 && p.getGreen() > 60 && p.getGreen() < 140 && p.getBlue() < 60; });
        ASSERT_GT (needle.size(), 20u) << c.name;

        double angleSum = 0.0;

        for (const auto& p : needle)
        {
            angleSum += std::atan2 (p.x - 90.0, 103.2 - p.y);
            // Clipped to the face.
            EXPECT_GE (p.y, 3.0);
            EXPECT_LE (p.y, 67.0);
        }

        EXPECT_NEAR (angleSum / (double) needle.size(), c.radians, 0.03) << c.name;
    }
}

//==============================================================================
// Identical channels draw a vertical line, opposite channels a horizontal one, one channel alone
// a diagonal (left: lower left to upper right).
TEST (Goniometer, FigureDirectionShowsTheStereoImage)
{
    const auto s = sine (0.5f);
    std::array<float, 512> negated{}, silence{};

    for (size_t i = 0; i < s.size(); ++i)
        negated[i] = -s[i];

    struct Case
    {
        const float* left;
        const float* right;
        double degrees;
        const char* name;
    };
    const std::array<Case, 4> cases{{{s.data(), s.data(), 90.0, "gonio-mono"},
                                     {s.data(), negated.data(), 0.0, "gonio-opposite"},
                                     {s.data(), silence.data(), 45.0, "gonio-left-only"},
                                     {silence.data(), s.data(), 135.0, "gonio-right-only"}}};

    for (const auto& c : cases)
    {
        Goniometer goniometer;
        goniometer.setSize (120, 120);
        goniometer.update (c.left, c.right);
        const auto image = render (goniometer, c.name);
        const auto trace = collect (image, [] (juce::Colour p) { return p.getRed() > 100; });
        ASSERT_GT (trace.size(), 40u) << c.name;

        EXPECT_LT (angularDistanceDegrees (mainAxisDegrees (trace), c.degrees), 3.0) << c.name;

        double mx = 0.0, my = 0.0;

        for (const auto& p : trace)
            mx += p.x, my += p.y;

        EXPECT_NEAR (mx / (double) trace.size(), 60.0, 2.0) << c.name;
        EXPECT_NEAR (my / (double) trace.size(), 60.0, 2.0) << c.name;
    }
}

// Each frame is normalised to its own peak, by at most x10: quiet material fills the display as
// much as loud material, down to a tenth of full scale.
TEST (Goniometer, QuietSignalsFillTheDisplayDownToATenthOfFullScale)
{
    std::array<float, 512> silence{};
    struct Case
    {
        float amplitude;
        double reach; // pixels from the centre along x: l x 0.8 rho after normalisation
    };
    // A normalised left-only frame runs diagonally to (48, 48) from the centre, past the disc of
    // radius 58, which cuts it at 58 / sqrt 2 = 41 along x.
    const std::array<Case, 3> cases{{{1.0f, 41.0}, {0.3f, 41.0}, {0.01f, 4.8}}};

    for (const auto& c : cases)
    {
        Goniometer goniometer;
        goniometer.setSize (120, 120);
        const auto left = sine (c.amplitude);
        goniometer.update (left.data(), silence.data());
        const auto image = render (goniometer, "gonio-left-" + juce::String (c.amplitude));
        const auto trace = collect (image, [] (juce::Colour p) { return p.getRed() > 100; });
        ASSERT_FALSE (trace.empty());

        double reach = 0.0;

        for (const auto& p : trace)
            reach = std::max (reach, std::abs (p.x - 60.0));

        EXPECT_NEAR (reach, c.reach, 2.0) << c.amplitude;
    }
}

// Per-frame normalisation takes a correlated frame to 1.6 times the radius; the traces are cut at
// the black disc, so nothing is drawn over the panel face, and still reach its edge.
TEST (Goniometer, TracesStayInsideTheirCircle)
{
    const auto s = sine (0.5f);
    std::array<float, 512> negated{}, quiet{};

    for (size_t i = 0; i < s.size(); ++i)
    {
        negated[i] = -s[i];
        quiet[i] = 0.2f * s[i];
    }

    struct Case
    {
        const float* left;
        const float* right;
        const char* name;
    };
    const std::array<Case, 3> cases{{{s.data(), s.data(), "gonio-clip-mono"},
                                     {s.data(), negated.data(), "gonio-clip-opposite"},
                                     {s.data(), quiet.data(), "gonio-clip-wide"}}};

    for (const auto& c : cases)
    {
        Goniometer goniometer;
        goniometer.setSize (120, 120);
        goniometer.update (c.left, c.right);
        // Over a face-coloured background, so the component's own corners show as they are.
        const auto image = render (goniometer, c.name, palette::panelFaceTop);
        const auto trace = collect (image, [] (juce::Colour p) { return p.getRed() > 100; });
        ASSERT_GT (trace.size(), 40u) << c.name;

        double reach = 0.0;

        for (const auto& p : trace)
            reach = std::max (reach, std::hypot (p.x - 60.0, p.y - 60.0));

        // The disc has radius 58; a pixel centre at most half a pixel diagonal beyond it.
        EXPECT_LE (reach, 58.0 + 0.71) << c.name;
        EXPECT_GT (reach, 55.0) << c.name << ": cut at the edge, not shrunk";
    }
}

// Each frame's trace is kept as a coverage mask and the masks are blended at every paint. The picture
// must be the one stroking the five frames over the face draws, at the editor's scales.
TEST (Goniometer, KeptTracesLookLikeTheFramesStrokedOneByOne)
{
    // Seven frames, so that every slot holds one and two were replaced: tones of several widths, a quiet
    // one (normalised by the full x10) and a dense scribble.
    using Frame = std::array<float, 512>;
    std::vector<std::pair<Frame, Frame>> frames (7);
    juce::Random random (7);

    for (size_t f = 0; f < frames.size(); ++f)
        for (size_t i = 0; i < 512; ++i)
        {
            const auto t = 2.0 * test::pi * (double) i / 512.0;
            const auto amplitude = f == 3 ? 0.05f : 0.6f;
            frames[f].first[i] = amplitude * (float) std::sin ((double) (f + 1) * t);
            frames[f].second[i] =
                f == 5 ? random.nextFloat() * 2.0f - 1.0f
                       : amplitude * (float) std::sin ((double) (f + 1) * t + 0.4 * (double) f);
        }

    for (const float scale : {1.0f, 1.5f, 2.0f})
    {
        Goniometer goniometer, face;
        goniometer.setSize (120, 120);
        face.setSize (120, 120);

        for (const auto& [left, right] : frames)
            goniometer.update (left.data(), right.data());

        const auto size = juce::roundToInt (120.0f * scale);
        const auto name = "gonio-kept-" + juce::String (juce::roundToInt (scale * 100.0f));
        const auto actual = drawInto (size, size, name, palette::panelFaceTop,
                                      [&] (juce::Graphics& g)
                                      {
                                          g.addTransform (juce::AffineTransform::scale (scale));
                                          goniometer.paintEntireComponent (g, true);
                                      });
        // Over the panel face, as the editor shows it.
        const auto expected = drawInto (
            size, size, name + "-stroked", palette::panelFaceTop,
            [&] (juce::Graphics& g)
            {
                g.addTransform (juce::AffineTransform::scale (scale));
                face.paintEntireComponent (g, true);
                juce::Path disc;
                disc.addEllipse (2.0f, 2.0f, 116.0f, 116.0f);
                g.reduceClipRegion (disc);

                for (int age = 4; age >= 0; --age)
                {
                    const auto& [left, right] = frames[frames.size() - 1 - (size_t) age];
                    float peak = 0.0001f;

                    for (size_t i = 0; i < 512; ++i)
                        peak = std::max ({peak, std::abs (left[i]), std::abs (right[i])});

                    const auto gain = std::min (10.0f, 1.0f / peak);
                    juce::Path figure;

                    for (size_t i = 0; i < 512; ++i)
                    {
                        const auto l = gain * left[i], r = gain * right[i];
                        const juce::Point<float> point (60.0f + (l - r) * 48.0f, 60.0f - (l + r) * 48.0f);
                        i == 0 ? figure.startNewSubPath (point) : figure.lineTo (point);
                    }

                    const auto opacity =
                        goniometer.getFrameOpacity ((goniometer.getNewestFrame() - age + 5) % 5);
                    g.setColour (palette::displayAmber.withAlpha (opacity * 0.7f));
                    g.strokePath (figure,
                                  juce::PathStrokeType (age == 0 ? 1.2f : 0.8f, juce::PathStrokeType::mitered,
                                                        juce::PathStrokeType::butt));
                }
            });

        // Along the disc's rim the two ways of clipping an anti-aliased trace round the shared pixels a
        // little differently; everywhere else the blend must match the strokes to a few steps.
        const auto rimDistance = [scale] (int x, int y)
        {
            return std::abs (
                       std::hypot (((float) x + 0.5f) / scale - 60.0f, ((float) y + 0.5f) / scale - 60.0f) -
                       58.0f) *
                   scale;
        };
        int largestInside = 0, largestOnRim = 0, inked = 0;

        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
            {
                const auto a = actual.getPixelAt (x, y), e = expected.getPixelAt (x, y);
                const auto difference =
                    std::max ({std::abs (a.getRed() - e.getRed()), std::abs (a.getGreen() - e.getGreen()),
                               std::abs (a.getBlue() - e.getBlue())});
                auto& largest = rimDistance (x, y) < 1.5f ? largestOnRim : largestInside;
                largest = std::max (largest, difference);
                inked += e.getRed() > 40 ? 1 : 0;
            }

        EXPECT_GT (inked, size * size / 4) << name << ": the frames were drawn";
        EXPECT_LE (largestInside, 5) << name; // five 8-bit blends, each rounding by up to a step
        EXPECT_LE (largestOnRim, 40) << name;
    }
}

// Older frames stay visible and fade; the sixth frame replaces the oldest.
TEST (Goniometer, FiveFramesFadeWithAgeAndTheSixthReplacesTheOldest)
{
    const auto s = sine (0.5f);
    std::array<float, 512> silence{};
    Goniometer goniometer;
    goniometer.setSize (120, 120);

    // One left-only frame (the up-right diagonal), then right-only frames (the up-left diagonal).
    goniometer.update (s.data(), silence.data());
    const auto leftFrame = goniometer.getNewestFrame();

    const auto brightnessOfFirstFrame = [&] (int age)
    {
        const auto image = render (goniometer, "gonio-fade-age" + juce::String (age));
        int brightest = 0;

        // A point of the up-right diagonal, away from the centre and the grid.
        for (int y = 33; y <= 39; ++y)
            for (int x = 81; x <= 87; ++x)
                brightest = std::max (brightest, (int) image.getPixelAt (x, y).getRed());

        return brightest;
    };

    std::vector<int> brightness{brightnessOfFirstFrame (0)};

    for (int age = 1; age <= 5; ++age)
    {
        goniometer.update (silence.data(), s.data());
        brightness.push_back (brightnessOfFirstFrame (age));
    }

    for (size_t age = 1; age < 5; ++age)
        EXPECT_LT (brightness[age], brightness[age - 1]) << "age " << age;

    EXPECT_GT (brightness[4], 8);
    EXPECT_LT (brightness[5], 3) << "the sixth frame overwrote the first";
    EXPECT_EQ (goniometer.getNewestFrame(), leftFrame);

    // Steady state, newest to oldest.
    const std::array<float, 5> expected{1.0f, 0.49f, 0.343f, 0.2401f, 0.16807f};

    for (int age = 0; age < 5; ++age)
        EXPECT_NEAR (goniometer.getFrameOpacity ((goniometer.getNewestFrame() - age + 5) % 5),
                     expected[(size_t) age], 1.0e-5f)
            << "age " << age;
}

TEST (Goniometer, ReadsTheProcessorsRingsInArrayOrder)
{
    DisplayRing left{}, right{};

    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i].store (i < 256 ? 0.5f : -0.5f);
        right[i].store (i < 256 ? 0.5f : -0.5f);
    }

    Goniometer fromRings, fromArrays;
    fromRings.setSize (120, 120);
    fromArrays.setSize (120, 120);
    std::array<float, 512> l{}, r{};

    for (size_t i = 0; i < l.size(); ++i)
        l[i] = left[i].load(), r[i] = right[i].load();

    fromRings.update (left, right);
    fromArrays.update (l.data(), r.data());
    EXPECT_TRUE (identical (render (fromRings, "gonio-rings"), render (fromArrays, "gonio-arrays")));
}

// A frame handed over again and again stops costing paints once the picture cannot change: after six
// equal frames every trace on screen is that frame at the age and opacity it had a tick before.
TEST (Goniometer, RepeatedFramesStopRepaintingOnceThePictureStandsStill)
{
    const auto s = sine (0.5f), other = sine (0.3f, 2.0);
    Goniometer goniometer;
    goniometer.setSize (120, 120);
    auto& counter = countRepaints (goniometer);
    std::vector<juce::Image> pictures;

    for (int update = 1; update <= 7; ++update)
    {
        goniometer.update (s.data(), other.data());
        pictures.push_back (render (goniometer, "gonio-repeat" + juce::String (update)));
        EXPECT_EQ (takeRepaints (counter), update <= 5 ? 1 : 0) << "update " << update;
    }

    for (size_t i = 1; i < 5; ++i)
        EXPECT_FALSE (identical (pictures[i], pictures[i - 1]))
            << "the older frames still fade, update " << i + 1;
    EXPECT_TRUE (identical (pictures[5], pictures[4]));
    EXPECT_TRUE (identical (pictures[6], pictures[4]));

    // A new frame repaints at once, and so does the first repeat after it.
    goniometer.update (other.data(), s.data());
    EXPECT_EQ (takeRepaints (counter), 1);
    goniometer.update (other.data(), s.data());
    EXPECT_EQ (takeRepaints (counter), 1);
}

// A repaint covers only the traces that were and will be on screen. Modelled as a screen that takes the
// full picture only inside the areas asked for, it shows what a full repaint would, through narrow and
// wide figures, a change of size and a pause in which silence asks for nothing.
TEST (Goniometer, RepaintedAreasCoverEveryPixelThatChanges)
{
    std::array<float, 512> silence{};
    const auto narrow = sine (0.5f), narrowRight = sine (0.45f), wide = sine (0.4f, 2.0);
    const auto mono = sine (0.5f, 5.0);
    struct Step
    {
        const float* left;
        const float* right;
        int size;
        bool narrowArea; // a nearly mono figure, before and after: a strip of the display
    };
    const auto* quiet = silence.data();
    const std::vector<Step> steps{{narrow.data(), narrowRight.data(), 120, true},
                                  {narrowRight.data(), narrow.data(), 120, true},
                                  {narrow.data(), wide.data(), 120, false},
                                  {narrow.data(), narrowRight.data(), 120, false},
                                  {quiet, quiet, 120, false},
                                  {quiet, quiet, 120, false},
                                  {quiet, quiet, 120, false},
                                  {mono.data(), mono.data(), 120, false},
                                  {narrow.data(), narrow.data(), 150, false},
                                  {mono.data(), mono.data(), 150, true},
                                  {wide.data(), narrow.data(), 150, false}};

    Goniometer goniometer;
    goniometer.setSize (120, 120);
    auto& counter = countRepaints (goniometer);
    auto screen = render (goniometer, "gonio-area-start");
    int step = 0;

    for (const auto& s : steps)
    {
        ++step;

        // A new size repaints the whole display.
        if (s.size != goniometer.getWidth())
        {
            goniometer.setSize (s.size, s.size);
            screen = render (goniometer, "gonio-area-resized");
        }

        counter.areas.clear();
        goniometer.update (s.left, s.right);

        if (s.left == quiet)
        {
            EXPECT_TRUE (counter.areas.isEmpty()) << "step " << step;
            continue;
        }

        if (s.narrowArea)
        {
            EXPECT_LT (counter.areas.getBounds().getWidth(), s.size / 3)
                << "step " << step << ": " << counter.areas.getBounds().toString();
        }

        const auto full = render (goniometer, "gonio-area-" + juce::String (step));

        for (const auto& area : counter.areas)
        {
            screen.clear (area);
            juce::Graphics g (screen);
            g.reduceClipRegion (area);
            g.drawImageAt (full, 0, 0);
        }

        EXPECT_TRUE (identical (screen, full)) << "step " << step;
    }
}

//==============================================================================
// Inner frame of a 180 x 80 scope: x 2..178, y 2..78, centre line at 40, half height 38.
TEST (WaveformScope, TraceSpansTheInnerWidthAndFullScaleSitsAtNineTenthsOfTheHalfHeight)
{
    struct Case
    {
        float value;
        double row;
    };
    const std::array<Case, 4> cases{{{1.0f, 5.8}, {-1.0f, 74.2}, {0.5f, 22.9}, {-0.25f, 48.55}}};

    for (const auto& c : cases)
    {
        WaveformScope scope;
        scope.setSize (180, 80);
        scope.samples.fill (c.value);
        scope.numSamples = 512;
        const auto image = render (scope, "scope-" + juce::String (c.value));
        const auto isTrace = [] (juce::Colour p) { return p.getRed() > 100 && p.getBlue() < p.getRed() / 2; };

        // Row of the trace at three columns: weighted centre of the bright pixels.
        for (const int x : {10, 90, 170})
        {
            double sum = 0.0, weight = 0.0;

            for (int y = 0; y < 80; ++y)
                if (const auto p = image.getPixelAt (x, y); isTrace (p))
                    sum += (y + 0.5) * p.getRed(), weight += p.getRed();

            ASSERT_GT (weight, 0.0) << c.value << " at x " << x;
            EXPECT_NEAR (sum / weight, c.row, 0.6) << c.value << " at x " << x;
        }

        // The trace runs from the inner left edge to the inner right edge (where the frame's border
        // is drawn over it) and no further.
        const auto y = (int) c.row;
        EXPECT_TRUE (isTrace (image.getPixelAt (3, y)) && isTrace (image.getPixelAt (176, y))) << c.value;
        EXPECT_FALSE (isTrace (image.getPixelAt (0, y)) || isTrace (image.getPixelAt (179, y))) << c.value;
    }
}

TEST (WaveformScope, ValuesBeyondTheFrameAreClampedToIt)
{
    const auto draw = [] (float value)
    {
        WaveformScope scope;
        scope.setSize (180, 80);
        scope.samples.fill (value);
        scope.numSamples = 512;
        return render (scope, "scope-clamp-" + juce::String (value));
    };

    // 1.12 and 5 both land on the top edge; 1.0 does not.
    EXPECT_TRUE (identical (draw (1.12f), draw (5.0f)));
    EXPECT_TRUE (identical (draw (-1.12f), draw (-5.0f)));
    EXPECT_FALSE (identical (draw (1.0f), draw (5.0f)));
}

TEST (WaveformScope, WithoutTwoSamplesOnlyTheFaceAndCentreLinesAreDrawn)
{
    WaveformScope scope;
    scope.setSize (180, 80);
    scope.samples.fill (0.5f);

    for (const int count : {0, 1})
    {
        scope.numSamples = count;
        const auto image = render (scope, "scope-empty-" + juce::String (count));
        // No border on the left edge of the frame, no trace.
        EXPECT_TRUE (colourNear (image.getPixelAt (2, 20), palette::scopeFace, 0));
        EXPECT_TRUE (colourNear (image.getPixelAt (60, 22), palette::scopeFace, 0));
        // The centre lines are there.
        EXPECT_GT (image.getPixelAt (60, 40).getRed(), palette::scopeFace.getRed());
        EXPECT_GT (image.getPixelAt (90, 60).getRed(), palette::scopeFace.getRed());
    }

    scope.numSamples = 512;
    const auto image = render (scope, "scope-sine");
    EXPECT_FALSE (colourNear (image.getPixelAt (2, 20), palette::scopeFace, 4));

    // A count past the buffer is never read beyond it.
    scope.numSamples = 100000;
    EXPECT_TRUE (identical (render (scope, "scope-overlong"), image));
}

TEST (WaveformScope, NewBlockCounterCopiesTheRingOldestFirst)
{
    DisplayRing ring{};

    for (size_t i = 0; i < ring.size(); ++i)
        ring[i].store ((float) i);

    WaveformScope scope;
    EXPECT_TRUE (scope.showNewBlock (ring, 100, 1));
    EXPECT_EQ (scope.numSamples, 512);
    EXPECT_EQ (scope.lastBlockCounter, 1);
    EXPECT_EQ (scope.samples[0], 100.0f);
    EXPECT_EQ (scope.samples[411], 511.0f);
    EXPECT_EQ (scope.samples[412], 0.0f);
    EXPECT_EQ (scope.samples[511], 99.0f);

    // Same counter: the picture stays, whatever the ring holds now.
    ring[100].store (-1.0f);
    EXPECT_FALSE (scope.showNewBlock (ring, 0, 1));
    EXPECT_EQ (scope.samples[0], 100.0f);

    EXPECT_TRUE (scope.showNewBlock (ring, 0, 2));
    EXPECT_EQ (scope.samples[0], 0.0f);
    EXPECT_EQ (scope.samples[100], -1.0f);
}

// Blocks of silence (or anything that leaves the same 512 samples) move the counter but not the trace.
TEST (WaveformScope, ANewBlockRepaintsOnlyWhenItsSamplesDiffer)
{
    DisplayRing ring{};
    WaveformScope scope;
    scope.setSize (180, 80);
    auto& counter = countRepaints (scope);

    // The first block of silence draws the flat trace where there was none.
    EXPECT_TRUE (scope.showNewBlock (ring, 0, 1));
    EXPECT_EQ (takeRepaints (counter), 1);
    const auto flat = render (scope, "scope-flat");

    for (int block = 2; block <= 4; ++block)
        EXPECT_TRUE (scope.showNewBlock (ring, (block * 64) & 511, block));
    EXPECT_EQ (takeRepaints (counter), 0);
    EXPECT_TRUE (identical (render (scope, "scope-flat-again"), flat));

    ring[7].store (0.5f);
    EXPECT_TRUE (scope.showNewBlock (ring, 0, 5));
    EXPECT_EQ (takeRepaints (counter), 1);
    EXPECT_EQ (scope.samples[7], 0.5f);
}

//==============================================================================
TEST (DragPanel, FaceIsTheSameOnPanelsOfOneSizeAndAcrossRelayouts)
{
    DragPanel saturation ("SATURATION", "SAT_PANEL");
    DragPanel fet ("FET COMP", "FET_PANEL");
    saturation.setSize (200, 520);
    fet.setSize (200, 520);

    const auto first = render (saturation, "panel-saturation");
    const auto other = render (fet, "panel-fet");

    // Below the 38-pixel header the faces match pixel for pixel; the titles differ.
    EXPECT_TRUE (identical (first, other, 38));
    EXPECT_FALSE (identical (first, other));

    saturation.setSize (120, 300);
    saturation.setSize (200, 520);
    EXPECT_TRUE (identical (render (saturation, "panel-saturation-relayout"), first));

    // Brushed, not flat: the grain varies from column to column.
    juce::SortedSet<juce::uint32> shades;

    for (int x = 10; x < 190; ++x)
        shades.add (first.getPixelAt (x, 300).getARGB());

    EXPECT_GT (shades.size(), 5);

    // The four screws.
    for (const auto& [x, y] : {std::pair{8, 8}, std::pair{185, 8}, std::pair{8, 505}, std::pair{185, 505}})
        EXPECT_TRUE (colourNear (first.getPixelAt (x + 3, y + 1), palette::screw, 10)) << x << ", " << y;
}

TEST (DragPanel, EmptyLayoutKeepsThePreviousFaceAndDrawsNothingBeforeTheFirst)
{
    DragPanel fresh ("WIDTH", "PRE_WIDTH_PANEL");
    fresh.setSize (0, 520);
    const auto nothing = drawInto (200, 520, "panel-unlaid", juce::Colours::transparentBlack,
                                   [&] (juce::Graphics& g) { fresh.paint (g); });
    EXPECT_TRUE (identical (nothing, juce::Image (juce::Image::ARGB, 200, 520, true)));

    DragPanel panel ("WIDTH", "POST_WIDTH_PANEL");
    panel.setSize (200, 520);
    const auto face = render (panel, "panel-width");

    for (const auto& [w, h] : {std::pair{0, 520}, std::pair{200, 0}, std::pair{0, 0}})
    {
        panel.setSize (w, h);
        const auto kept = drawInto (200, 520, "panel-kept", juce::Colours::transparentBlack,
                                    [&] (juce::Graphics& g) { panel.paint (g); });
        EXPECT_TRUE (identical (kept, face)) << w << " x " << h;
    }
}

// What a user sees of a zero-size control, meter or panel: nothing, and nothing breaks. The framework never
// paints a child with empty bounds, so each one's own paint code is called here, placed where it sits: a
// throw or a stroke outside its empty bounds shows.
TEST (EditorComponents, ZeroSizeComponentsDrawNothing)
{
    ModernKnobLookAndFeel knobLookAndFeel;
    ModernButtonLookAndFeel buttonLookAndFeel;
    RatioButtonLookAndFeel ratioLookAndFeel;
    ZelSliderLookAndFeel zelLookAndFeel;

    VUMeter meter;
    meter.setLevel (-12.0f);
    LevelMeter levelMeter ("IN");
    levelMeter.setPeaks ({2.0f, 0.5f}, 0.03f);
    Goniometer goniometer;
    const auto s = sine (0.7f);
    goniometer.update (s.data(), s.data());
    WaveformScope scope;
    scope.samples.fill (0.3f);
    scope.numSamples = 512;
    TestPanel panel;
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    knob.setLookAndFeel (&knobLookAndFeel);
    juce::ToggleButton toggle ("Bypass");
    toggle.setToggleState (true, juce::dontSendNotification);
    toggle.setLookAndFeel (&buttonLookAndFeel);
    juce::TextButton ratio ("ALL");
    ratio.setToggleState (true, juce::dontSendNotification);
    ratio.setLookAndFeel (&ratioLookAndFeel);
    juce::Slider zel (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    zel.setLookAndFeel (&zelLookAndFeel);

    const std::array<juce::Component*, 9> components{&meter, &levelMeter, &goniometer, &scope, &panel,
                                                     &knob,  &toggle,     &ratio,      &zel};

    for (auto* component : components)
    {
        for (const auto& [w, h] : {std::pair{0, 0}, std::pair{0, 40}, std::pair{40, 0}})
        {
            component->setBounds (10, 10, w, h);
            const auto image = drawInto (60, 60, "zero-size", juce::Colours::transparentBlack,
                                         [&] (juce::Graphics& g)
                                         {
                                             g.setOrigin (component->getPosition());
                                             component->paint (g);
                                             component->paintOverChildren (g);
                                         });
            EXPECT_TRUE (identical (image, juce::Image (juce::Image::ARGB, 60, 60, true)))
                << typeid (*component).name() << " at " << w << " x " << h;
        }
    }

    knob.setLookAndFeel (nullptr);
    toggle.setLookAndFeel (nullptr);
    ratio.setLookAndFeel (nullptr);
    zel.setLookAndFeel (nullptr);
}

//==============================================================================
namespace
{
// Stands in for the editor: records the drags its panels start.
struct DragRecorder : public juce::Component, public juce::DragAndDropContainer
{
    void dragOperationStarted (const juce::DragAndDropTarget::SourceDetails& details) override
    {
        started.add (details.description.toString());
    }

    juce::StringArray started;
};

// A left-button press at one point, a move to another with the button held, and a release,
// sent through the window the way the operating system's events arrive.
void pressMoveRelease (juce::ComponentPeer& peer, juce::Point<float> from, juce::Point<float> to)
{
    const auto type = juce::MouseInputSource::InputSourceType::mouse;
    const auto pressure = juce::MouseInputSource::defaultPressure;
    const auto orientation = juce::MouseInputSource::defaultOrientation;
    const juce::ModifierKeys held (juce::ModifierKeys::leftButtonModifier);
    const auto time = juce::Time::currentTimeMillis();

    peer.handleMouseEvent (type, from, {}, pressure, orientation, time);
    peer.handleMouseEvent (type, from, held, pressure, orientation, time + 1);
    peer.handleMouseEvent (type, (from + to) * 0.5f, held, pressure, orientation, time + 20);
    peer.handleMouseEvent (type, to, held, pressure, orientation, time + 40);
    peer.handleMouseEvent (type, to, {}, pressure, orientation, time + 60);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}
} // namespace

// Needs a window, so it runs only with a display (ctest provides one through Xvfb).
TEST (DragPanel, DraggingTheFaceOrACaptionStartsThePanelDragButNotAKnobOrAClick)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no display";

    const test::IgnoreXErrors ignoreXErrors;

    struct Case
    {
        juce::Point<float> from, to;
        const char* expected;
        const char* what;
    };
    // Panel at (0, 0), 200 x 520: knob at (56, 140, 88, 100), caption across y 245..261.
    const std::array<Case, 5> cases{{{{100.0f, 20.0f}, {130.0f, 60.0f}, "OPTO_PANEL", "header"},
                                     {{30.0f, 400.0f}, {10.0f, 450.0f}, "OPTO_PANEL", "face"},
                                     {{100.0f, 252.0f}, {140.0f, 300.0f}, "OPTO_PANEL", "caption"},
                                     {{100.0f, 180.0f}, {100.0f, 120.0f}, "", "knob"},
                                     {{100.0f, 400.0f}, {101.0f, 401.0f}, "", "click"}}};

    for (const auto& c : cases)
    {
        DragRecorder editor;
        TestPanel panel ("OPTO COMP", "OPTO_PANEL");
        editor.setSize (200, 520);
        editor.addAndMakeVisible (panel);
        panel.setBounds (0, 0, 200, 520);
        editor.addToDesktop (0);
        editor.setVisible (true);
        auto* peer = editor.getPeer();
        ASSERT_NE (peer, nullptr);

        const auto knobBefore = panel.knob.getValue();
        pressMoveRelease (*peer, c.from, c.to);

        EXPECT_EQ (editor.started.joinIntoString (","), juce::String (c.expected)) << c.what;

        if (juce::String (c.what) == "knob")
        {
            EXPECT_NE (panel.knob.getValue(), knobBefore) << "the knob turns instead";
        }

        editor.removeFromDesktop();
    }
}

//==============================================================================
// What a user types into a value box, read in the box's unit; anything else leaves the value alone.
TEST (TypedValues, AreReadInTheBoxsUnitWithKiloForHertzAndRefusedOtherwise)
{
    struct Case
    {
        const char* text;
        const char* unit;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"6.5", " dB", 6.5},       {"3 dB", " dB", 3.0},     {"-3dB", " dB", -3.0}, {"+2", " dB", 2.0},
        {"999", " dB", 999.0},     {"2,5", " dB", 2.5},      {".5", " %", 0.5},     {"50%", " %", 50.0},
        {"0.2k", " Hz", 200.0},    {"200 Hz", " Hz", 200.0}, {"1k", " Hz", 1000.0}, {"0.2 kHz", " Hz", 200.0},
        {"1.5KHZ", " Hz", 1500.0}, {"4", "", 4.0},           {"abc", " dB", {}},    {"", " dB", {}},
        {"abc", " Hz", {}},        {"1k", " dB", {}},        {"3 Hz", " dB", {}},   {"5 dB", "", {}},
        {"12 dBx", " dB", {}},     {"1e3", " Hz", {}},       {"nan", " dB", {}},    {"3..5", " dB", {}},
    };

    for (const auto& c : cases)
        EXPECT_EQ (parseTypedValue (c.text, c.unit), c.value)
            << '"' << c.text << "\" in a \"" << c.unit << "\" box";
}

namespace
{
juce::MouseEvent mouseAt (juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (
        juce::Desktop::getInstance().getMainMouseSource(), position,
        mods.withFlags (juce::ModifierKeys::leftButtonModifier), juce::MouseInputSource::defaultPressure,
        juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
        juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &target, &target, now,
        position, now, 1, false);
}

// Presses at `from`, drags by `by` in steps of 10 pixels and releases; returns the value it ends at.
double drag (juce::Slider& slider, juce::Point<float> from, juce::Point<float> by, juce::ModifierKeys mods)
{
    slider.mouseDown (mouseAt (slider, from, mods));
    const int steps = juce::roundToInt (std::max (std::abs (by.x), std::abs (by.y)) / 10.0f);
    for (int i = 1; i <= steps; ++i)
        slider.mouseDrag (mouseAt (slider, from + by * ((float) i / (float) steps), mods));
    slider.mouseUp (mouseAt (slider, from + by, mods));
    return slider.getValue();
}
} // namespace

// Shift-drag is a tenth of the speed on knobs and on linear sliders, where a Shift-press does not jump to
// the pointer either; a plain drag and the framework's own gestures stay as they were.
TEST (FineTuneSlider, ShiftDragMovesATenthAsFarAndDoesNotJump)
{
    const juce::ModifierKeys plain, shift (juce::ModifierKeys::shiftModifier);

    FineTuneSlider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    knob.setRange (0.0, 100.0, 0.1);
    knob.setBounds (0, 0, 88, 100);

    knob.setValue (50.0);
    const auto normal = drag (knob, {44, 50}, {0, -100}, plain) - 50.0;
    knob.setValue (50.0);
    const auto fine = drag (knob, {44, 50}, {0, -100}, shift) - 50.0;
    EXPECT_NEAR (normal, 40.0, 0.5) << "100 px of a 250 px full drag";
    EXPECT_GT (fine, 0.0);
    EXPECT_LE (fine, 10.0);
    EXPECT_NEAR (fine, normal / 10.0, 0.5);

    // After the fine drag, a plain one is normal again.
    knob.setValue (50.0);
    EXPECT_NEAR (drag (knob, {44, 50}, {0, -100}, plain) - 50.0, normal, 0.01);

    FineTuneSlider track (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    track.setRange (0.0, 100.0, 0.1);
    track.setBounds (0, 0, 330, 34);

    track.setValue (20.0);
    const auto afterShiftPress = drag (track, {300, 17}, {0, 0}, shift);
    EXPECT_DOUBLE_EQ (afterShiftPress, 20.0) << "a Shift-press does not jump to the pointer";
    const auto fineTrack = drag (track, {300, 17}, {100, 0}, shift) - 20.0;
    EXPECT_GT (fineTrack, 0.0);
    EXPECT_LE (fineTrack, 10.0);

    track.setValue (20.0);
    EXPECT_GT (drag (track, {300, 17}, {0, 0}, plain), 80.0) << "a plain press still jumps to the pointer";
}

//==============================================================================
namespace
{
constexpr float meterTick = 1.0f / 30.0f;

float gainOf (float db)
{
    return std::pow (10.0f, db / 20.0f);
}

// A press on a component, as the framework hands it over.
void pressOn (juce::Component& component)
{
    const juce::MouseEvent press (
        juce::Desktop::getInstance().getMainMouseSource(), {}, {}, juce::MouseInputSource::defaultPressure,
        juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
        juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &component, &component,
        juce::Time(), {}, juce::Time(), 1, false);
    component.mouseDown (press);
}

LevelMeter::Channel runFor (LevelMeter::Channel channel, float peak, float seconds)
{
    for (int tick = 0; tick < juce::roundToInt (seconds / meterTick); ++tick)
        channel = LevelMeter::advance (channel, peak, meterTick);
    return channel;
}
} // namespace

// A bar rises to a peak at once and falls 20 dB a second; the held peak waits 1.5 s, then falls as fast;
// a louder peak while it waits starts the wait again, and nothing falls below the floor.
TEST (LevelMeter, BarsRiseAtOnceAndFallTwentyDbASecondWhileTheHeldPeakWaitsOneAndAHalf)
{
    struct Step
    {
        float peakDb; // fed for the seconds given; below -200 is silence
        float seconds;
        float barDb, heldDb;
        bool inOneCall = false; // else tick by tick
    };
    const Step steps[] = {
        {-12.0f, meterTick, -12.0f, -12.0f},
        {-12.0f, 1.0f, -12.0f, -12.0f},
        {-300.0f, 0.5f, -22.0f, -12.0f},
        {-300.0f, 0.9f, -40.0f, -12.0f},
        {-300.0f, 0.6f, -52.0f, -22.0f},
        {-300.0f, 1.0f, -60.0f, -42.0f},
        {-300.0f, 2.0f, -60.0f, -60.0f},
        {-30.0f, meterTick, -30.0f, -30.0f},
        {-6.0f, meterTick, -6.0f, -6.0f},
        {-20.0f, 1.0f, -20.0f, -6.0f},
        {-3.0f, meterTick, -3.0f, -3.0f},
        {-20.0f, 1.4f, -20.0f, -3.0f},
        // A long tick: the wait ends 0.1 s into it, and only the rest of it falls.
        {-300.0f, 2.0f, -60.0f, -41.0f, true},
    };

    LevelMeter::Channel channel;
    EXPECT_EQ (channel.barDb, LevelMeter::floorDb);
    float seconds = 0.0f;

    for (const auto& step : steps)
    {
        seconds += step.seconds;
        SCOPED_TRACE (testing::Message() << "at " << seconds << " s, fed " << step.peakDb << " dB");
        const auto peak = step.peakDb < -200.0f ? 0.0f : gainOf (step.peakDb);
        channel = step.inOneCall ? LevelMeter::advance (channel, peak, step.seconds)
                                 : runFor (channel, peak, step.seconds);
        EXPECT_NEAR (channel.barDb, step.barDb, 0.01f);
        EXPECT_NEAR (channel.heldDb, step.heldDb, 0.01f);
        EXPECT_GE (channel.heldDb, channel.barDb);
        EXPECT_FALSE (channel.clipped);
    }
}

// Lit by a sample beyond full scale, not by one at it, and kept through silence until the meter is clicked.
TEST (LevelMeter, ClipLightsOnlyBeyondFullScaleAndStaysUntilTheMeterIsClicked)
{
    struct Case
    {
        float peak;
        bool lit;
    };
    const Case cases[] = {{1.0f, false},
                          {0.999f, false},
                          {1.0001f, true},
                          {8.0f, true},
                          {std::numeric_limits<float>::infinity(), true},
                          {0.0f, false}};

    for (const auto& c : cases)
        EXPECT_EQ (LevelMeter::advance ({}, c.peak, meterTick).clipped, c.lit) << c.peak;

    LevelMeter meter ("OUT");
    meter.setSize (44, 450);
    meter.setPeaks ({0.5f, 1.2f}, meterTick);
    EXPECT_FALSE (meter.getChannel (0).clipped);
    EXPECT_TRUE (meter.getChannel (1).clipped);

    for (int tick = 0; tick < 300; ++tick)
        meter.setPeaks ({0.0f, 0.0f}, meterTick);
    EXPECT_TRUE (meter.isClipLit());

    pressOn (meter);
    EXPECT_FALSE (meter.isClipLit());
}

TEST (LevelMeter, NumberShowsTheHighestPeakToOneDecimalUntilTheMeterIsClicked)
{
    struct Case
    {
        float levelDb;
        const char* text;
    };
    const Case cases[] = {{-12.04f, "-12.0"}, {-12.06f, "-12.1"}, {-0.04f, "0.0"},   {0.04f, "0.0"},
                          {1.56f, "+1.6"},    {99.9f, "+99.9"},   {-59.9f, "-59.9"}, {-60.0f, "-inf"}};

    for (const auto& c : cases)
        EXPECT_EQ (LevelMeter::readoutText (c.levelDb), c.text) << c.levelDb;

    // The louder channel's highest, through quieter peaks and silence, until a click starts it again.
    LevelMeter meter ("IN");
    meter.setSize (44, 450);
    meter.setPeaks ({gainOf (-18.0f), gainOf (-12.0f)}, meterTick);
    EXPECT_NEAR (meter.getReadingDb(), -12.0f, 0.001f);
    meter.setPeaks ({gainOf (-20.0f), gainOf (-30.0f)}, meterTick);
    meter.setPeaks ({0.0f, 0.0f}, 5.0f);
    EXPECT_NEAR (meter.getReadingDb(), -12.0f, 0.001f);
    EXPECT_EQ (meter.getChannel (1).heldDb, LevelMeter::floorDb) << "the held peak has fallen";

    pressOn (meter);
    EXPECT_EQ (meter.getReadingDb(), LevelMeter::floorDb);
    meter.setPeaks ({gainOf (-24.0f), 0.0f}, meterTick);
    EXPECT_NEAR (meter.getReadingDb(), -24.0f, 0.001f);
}

// The top of a bar, its held peak on it, is drawn where the scale prints the level.
TEST (LevelMeter, BarsTopsMeetTheScalesNumberOfTheirLevel)
{
    LevelMeter meter ("IN");
    meter.setSize (44, 450);

    for (const auto levelDb : {0.0f, -12.0f, -48.0f})
    {
        SCOPED_TRACE (levelDb);
        for (int tick = 0; tick < 200; ++tick)
            meter.setPeaks ({gainOf (levelDb), gainOf (levelDb)}, meterTick);

        const auto image = render (meter, "level-meter" + juce::String ((int) levelDb));

        // The first row down the middle of the left bar that is not the well's dark face.
        int barTop = -1;
        for (int y = 24; y < 430 && barTop < 0; ++y)
            if (image.getPixelAt (8, y).getBrightness() > 0.4f)
                barTop = y;
        ASSERT_GE (barTop, 0);

        // The number's ink beside the bar, within a few rows of its top.
        int inkTop = 1000, inkBottom = -1;
        for (int y = std::max (0, barTop - 10); y <= barTop + 10; ++y)
            for (int x = 25; x < 44; ++x)
                if (image.getPixelAt (x, y).getAlpha() > 100)
                {
                    inkTop = std::min (inkTop, y);
                    inkBottom = std::max (inkBottom, y);
                }
        ASSERT_GE (inkBottom, 0) << "no number beside the bar's top at row " << barTop;
        EXPECT_NEAR ((inkTop + inkBottom + 1) / 2.0, barTop + 1.0, 2.0);
    }
}

// A repaint covers what changed and nothing is asked for while the level stands. Modelled as a screen that
// takes the full picture only inside the areas asked for, it ends up showing what a full repaint would.
TEST (LevelMeter, RepaintsCoverEveryPixelThatChangesAndASteadyLevelAsksForNone)
{
    struct Step
    {
        float left, right;
        int ticks;
        bool repaints;
        bool click = false;
    };
    const auto quiet = 0.0f;
    const std::vector<Step> steps{{gainOf (-12.0f), gainOf (-18.0f), 1, true},
                                  {gainOf (-12.0f), gainOf (-18.0f), 3, false}, // a steady level
                                  {gainOf (-6.0f), gainOf (-24.0f), 1, true},
                                  {quiet, quiet, 10, true},
                                  {1.5f, gainOf (-3.0f), 1, true}, // an over
                                  {quiet, quiet, 40, true},
                                  {quiet, quiet, 200, true},
                                  {quiet, quiet, 10, false}, // everything fallen
                                  {quiet, quiet, 0, true, true}};

    LevelMeter meter ("OUT");
    meter.setSize (44, 450);
    auto& counter = countRepaints (meter);
    auto screen = render (meter, "level-meter-area-start");
    int number = 0;

    for (const auto& step : steps)
    {
        ++number;
        juce::RectangleList<int> asked;

        if (step.click)
        {
            counter.areas.clear();
            pressOn (meter);
            asked = counter.areas;
        }

        for (int tick = 0; tick < step.ticks; ++tick)
        {
            counter.areas.clear();
            meter.setPeaks ({step.left, step.right}, meterTick);
            for (const auto& area : counter.areas)
                asked.addWithoutMerging (area);

            // Each tick's areas are painted before the next tick.
            const auto full = render (meter, "level-meter-area-" + juce::String (number));
            for (const auto& area : counter.areas)
            {
                screen.clear (area);
                juce::Graphics g (screen);
                g.reduceClipRegion (area);
                g.drawImageAt (full, 0, 0);
            }
        }

        if (step.click)
        {
            const auto full = render (meter, "level-meter-area-click");
            for (const auto& area : asked)
            {
                screen.clear (area);
                juce::Graphics g (screen);
                g.reduceClipRegion (area);
                g.drawImageAt (full, 0, 0);
            }
        }

        EXPECT_TRUE (identical (screen, render (meter, "level-meter-area-full"))) << "step " << number;

        EXPECT_EQ (!asked.isEmpty(), step.repaints)
            << "step " << number << ": " << asked.getBounds().toString();

        // Only the bars, the lights and the number: neither the legend above nor the scale beside the bars.
        for (const auto& area : asked)
            EXPECT_TRUE (area.getY() >= 14 && (area.getRight() <= 25 || area.getY() >= 430))
                << "step " << number << ": " << area.toString();
    }
}
