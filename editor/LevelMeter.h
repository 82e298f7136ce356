#pragma once

#include "editor/DisplayComponents.h"
#include "engine/DisplayFeed.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// Peak level of the signal that enters or leaves the processor: a bar per channel in dBFS with its held
// peak, a clip light per channel, and as a number the highest peak of either channel. The editor's timer
// hands it, each tick, the largest |sample| of each channel since the tick before.
//
// The clip lights and the number keep what they show until the meter is clicked, as a mixing desk's and a
// workstation's meters do: an over lasts a few samples and would be gone before anyone looked, and the
// loudest peak of a pass is what a level is set by. (A number that followed the falling bars would also
// change, and be drawn again, on nearly every tick.)
class LevelMeter : public juce::Component, public juce::SettableTooltipClient
{
public:
    // Ballistics. A bar rises to a new peak at once and falls at 20 dB/s; the held peak stays 1.5 s, then
    // falls as fast. Below the floor a bar is empty, and the number reads "-inf".
    static constexpr float floorDb = -60.0f;
    static constexpr float fallDbPerSecond = 20.0f;
    static constexpr float holdSeconds = 1.5f;

    struct Channel
    {
        float barDb = floorDb;
        float heldDb = floorDb;
        float holdLeftSeconds = 0.0f;
        float highestDb = floorDb; // since the meter was last clicked
        bool clipped = false;
    };

    // One channel a given time later, after a peak (linear, the largest |sample|) came in.
    static Channel advance (Channel, float peak, float seconds) noexcept;

    // What the number shows for a level: one decimal with its sign, "-inf" at the floor.
    static juce::String readoutText (float levelDb);

    // Where a level lies on the scale: 0 at the floor, 1 at 0 dBFS and above.
    static float scalePosition (float levelDb) noexcept;

    explicit LevelMeter (const juce::String& legend);

    void setPeaks (const std::array<float, levelChannels>& peaks, float seconds);

    const Channel& getChannel (int channel) const noexcept { return channels[(size_t) channel]; }
    // The highest peak of either channel since the meter was last clicked, as the number shows it.
    float getReadingDb() const noexcept;
    bool isClipLit() const noexcept;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void parentHierarchyChanged() override;

private:
    // Where paint puts the parts, from the component's size.
    struct Layout
    {
        explicit Layout (const LevelMeter&);

        juce::Rectangle<float> bar (int channel) const noexcept;
        juce::Rectangle<float> clipLight (int channel) const noexcept;
        float yOf (float levelDb) const noexcept;

        juce::Rectangle<int> legend, well, scale, readout;
    };

    // The rows of a bar that a change of its level or held peak touches.
    juce::Rectangle<int> changedRows (int channel, const Channel& from, const Channel& to) const;

    // What does not move: the editor behind, the legend, the well, the scale and the dark lights, drawn once
    // per size, scale and place at device resolution. A paint copies the part it shows and draws the bars,
    // the held peaks, the lit lights and the number over it.
    struct Face
    {
        float scale = 0.0f;
        juce::Point<int> size;
        juce::Image image;
    };

    void prepareFace (float scale);
    void paintFace (juce::Graphics&, const Layout&) const;

    juce::String legend;
    std::array<Channel, levelChannels> channels;
    float shownReadingDb = floorDb;
    DisplayBackdrop backdrop;
    Face face;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};
