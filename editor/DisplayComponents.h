#pragma once

#include "engine/DisplayFeed.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// What the editor draws behind a display, at device resolution. On the editor a display paints it first
// and is opaque, so the framework paints nothing beneath it when the display alone repaints: the surface
// and the panel under a repaint cost about as much as the display. Off the editor it stays empty.
class DisplayBackdrop
{
public:
    // Whether the display has anything behind it to show: an opaque ancestor, the editor's surface.
    static bool isAvailableFor (const juce::Component& display);

    // Renders the backdrop again if the display's size, the scale or its place on the editor changed;
    // returns whether it did.
    bool update (juce::Component& display, float scale);

    const juce::Image& image() const noexcept { return picture; }

private:
    juce::Image picture;
    float scale = 0.0f;
    juce::Point<int> size;
    const juce::Component* behind = nullptr;
    juce::Point<int> origin;
};

// Stereo vector scope of a width stage's output: the last five frames as mid/side figures,
// each normalised to its own peak and fading with age.
class Goniometer : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr int numFrames = 5;
    static constexpr int frameSize = displayRingSize;

    Goniometer();

    // Takes one frame: 512 left and 512 right samples in array order.
    void update (const float* left, const float* right);
    // The same from a processor's display rings, read element by element while the audio thread writes.
    void update (const DisplayRing& left, const DisplayRing& right);

    void paint (juce::Graphics&) override;
    void parentHierarchyChanged() override;

    float getFrameOpacity (int frame) const noexcept { return frameOpacity[(size_t) frame]; }
    int getNewestFrame() const noexcept { return newestFrame; }

private:
    using Frame = std::array<float, frameSize>;

    // The traces are drawn at device resolution. Each frame's stroke is scan-converted into a coverage
    // mask once per thickness (when it arrives, and when it turns thin a tick later); a paint then only
    // blends the five masks with their opacities, clipped to the disc, instead of filling five strokes.
    struct Trace
    {
        juce::Image coverage;
        float thickness = 0.0f;
        bool valid = false;
    };

    struct Device
    {
        float scale = 0.0f;
        juce::Point<int> size;
        juce::Image face;    // the editor behind the display, the disc, its ring, axes and labels
        juce::Image disc;    // coverage of the black disc the traces are clipped to
        juce::Image picture; // the face with the traces blended over it
    };

    // Where a frame's figure lies, in units of the display's scale around its centre, normalised like
    // its trace.
    struct Extent
    {
        float left = 0.0f, right = 0.0f, bottom = 0.0f, top = 0.0f;
    };

    // The pixels the traces drawn now can touch: the figures' bounds grown by the widest stroke with its
    // longest miter and a pixel of smoothing, inside the component.
    juce::Rectangle<int> traceArea() const;

    void paintFace (juce::Graphics&) const;
    void renderFace();
    juce::AffineTransform toDevice() const;
    void prepareDevice (float scale);
    const juce::Image& coverageOf (size_t frame, float thickness);
    void blendTraces (juce::Rectangle<int> deviceArea);

    std::array<Frame, numFrames> frameL{};
    std::array<Frame, numFrames> frameR{};
    std::array<float, numFrames> frameOpacity{};
    std::array<float, numFrames> framePeak{};
    std::array<Extent, numFrames> frameExtent{};
    juce::Rectangle<int> paintedTraces; // the trace area of what is on screen
    int newestFrame = 0;
    int repeatedFrames = 0; // updates in a row that brought the frame before them again
    std::array<Trace, numFrames> traces;
    Device device;
    DisplayBackdrop backdrop;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Goniometer)
};

// Oscilloscope of the saturation stage's output. The editor's timer writes the three public
// members (or calls showNewBlock), then repaints.
class WaveformScope : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr int capacity = displayRingSize;

    WaveformScope() = default;

    void paint (juce::Graphics&) override;

    // Copies the ring oldest first when the block counter moved, and repaints if the samples differ from
    // those shown; an unchanged counter leaves the picture as it is. Returns whether a copy was made.
    bool showNewBlock (const DisplayRing& ring, int writeIndex, int blockCounter);

    std::array<float, capacity> samples{};
    int numSamples = 0;
    int lastBlockCounter = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformScope)
};
