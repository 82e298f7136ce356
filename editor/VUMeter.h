#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Needle meter of a compressor's gain reduction. The editor's timer feeds it once per tick;
// the meter smooths the value itself and repaints only when the needle would visibly move, and then
// only the area the needle leaves and the area it enters.
class VUMeter : public juce::Component, public juce::SettableTooltipClient
{
public:
    VUMeter() = default;

    void setLevel (float gainReductionDb);
    void paint (juce::Graphics&) override;

    float getDisplayDb() const noexcept { return displayDb; }

    // One tick of the needle's one-pole smoother (63 % of a step in about 150 ms at 33 ms a tick).
    static float smoothedLevel (float previousDb, float targetDb) noexcept;

    // Needle or tick angle in radians from straight up, for a reduction clamped to [-20, 0] dB;
    // the scale is linear in amplitude, 0 dB at +0.8 and -20 dB at -0.8.
    static float needleAngle (float gainReductionDb) noexcept;

    // Whether the needle's tip moves by a quarter of a pixel or more between two levels.
    bool needleMovesVisibly (float fromDb, float toDb) const noexcept;

    // The pixels the needle and its shadow touch at a level, with one to spare for their smooth edges,
    // inside the face they are clipped to.
    juce::Rectangle<int> needleArea (float gainReductionDb) const;

private:
    float displayDb = 0.0f;
    float lastPaintedDb = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VUMeter)
};
