/*
 * Supplies the hover texts and decides when a tooltip window exists. A text is looked up by key in
 * one constant table; for sliders the range and the mouse gestures are added to it.
 * attachWithTooltip() joins this to the parameter connection, and its order matters, as the range
 * in the text comes from the attachment. HoverTooltips stands apart from the texts: it listens to
 * a component and its children, creates the window when the pointer enters and drops it once the
 * pointer has left them all.
 */
#include "editor/Tooltips.h"

#include "engine/Parameters.h"

#include <array>
#include <cmath>
#include <utility>

namespace
{
// The size is written out, so it must change with the entries: one too many does not compile, and
// one too few leaves a pair of null pointers at the end. attachWithTooltip() uses the parameter ID
// as the key, so a misspelt key here gives a slider tooltip with a range but no description. Keep
// the texts to plain ASCII, which is what juce::String expects of a const char*.
constexpr std::array<std::pair<const char*, const char*>, 47> texts{{
    {"INPUT", "Input gain ahead of the whole chain."},
    {"DRIVE", "How hard the signal hits the saturation shaper; the glow warns from half way."},
    {"SAT_TYPE", "Saturation character. Even: asymmetric, warm, second harmonics. Odd: symmetric, edgier, "
                 "third harmonics."},
    {"SAT_BYPASS", "Takes the saturation stage out of the chain (a 20 ms crossfade)."},
    {"FET_INPUT", "Drive into the FET compressor: its threshold is fixed, so more input means more gain "
                  "reduction."},
    {"FET_ATTACK", "FET attack time: 1 is the slowest (0.8 ms), 7 the fastest (0.02 ms)."},
    {"FET_RELEASE", "FET release time: 1 is the slowest (1.1 s), 7 the fastest (50 ms)."},
    {"FET_RATIO", "FET ratio. ALL is a near-limiting 100:1 for the most aggressive character."},
    {"FET_OUTPUT", "Make-up gain after the FET compressor."},
    {"FET_BYPASS", "Takes the FET compressor out of the chain (a 20 ms crossfade)."},
    {"FET_SC_HPF", "High-pass on the FET's detector: bass below it pulls the gain down less."},
    {"FET_SC_LISTEN",
     "Plays the FET's high-passed detector signal instead of the output, to set SC HPF by ear."},
    {"OPTO_PEAK", "How much the opto compressor levels the signal: slow, smooth, program-dependent."},
    {"OPTO_GAIN", "Make-up gain after the opto compressor."},
    {"SC_HPF", "High-pass on the opto's detector: bass below it pulls the gain down less."},
    {"OPTO_BYPASS", "Takes the opto compressor out of the chain (a 20 ms crossfade)."},
    {"SC_LISTEN",
     "Plays the opto's high-passed detector signal instead of the output, to set SC HPF by ear."},
    {"WIDTH", "Stereo width of the side signal above SC HPF: -100 % is mono, +100 % twice as wide."},
    {"FINAL_WIDTH", "Stereo width of the side signal above SC HPF: -100 % is mono, +100 % twice as wide."},
    {"PRE_WIDTH_HPF", "The side signal below this frequency keeps its width, so the low end stays as it is."},
    {"POST_WIDTH_HPF",
     "The side signal below this frequency keeps its width, so the low end stays as it is."},
    {"PRE_WIDTH_BYPASS", "Takes this width stage out of the chain (a 20 ms crossfade)."},
    {"POST_WIDTH_BYPASS", "Takes this width stage out of the chain (a 20 ms crossfade)."},
    {"PRE_WIDTH_SC_LISTEN", "Plays the high-passed side signal alone: what the width acts on."},
    {"POST_WIDTH_SC_LISTEN", "Plays the high-passed side signal alone: what the width acts on."},
    {"ZEL_GLUE", "Glue: tape-like saturation inside an emphasis EQ with a low head bump; tames harsh highs."},
    {"ZEL_SMEAR", "Smear: a darkened feedback loop around the shaper that softens brittle digital edges."},
    {"ZEL_PUSH", "Push: transients drive warm, even-harmonic distortion that relaxes as the sound decays."},
    {"MIX", "Dry/wet blend of the whole processed path against the input."},
    {"OUTPUT", "Output level. Switched off while Vol Match sets the level."},
    {"VOL_MATCH", "Volume match: an automatic output gain that keeps the output as loud as the input, so "
                  "you judge the colour, not the loudness."},
    {"LIMIT_ON", "Limiter: holds the output at the ceiling, by a clip, or with TP by a true-peak limiter."},
    {"LIMIT_TP", "TP: the limiter holds the true peak (between the samples too) at the ceiling with a 1.5 ms "
                 "look-ahead instead of clipping. Adds that latency while chosen, which the host "
                 "compensates."},
    {"OS_LIVE", "Live oversampling: runs playback 2x, 4x or 8x oversampled for less aliasing, at a higher "
                "CPU cost. At 4x or 8x with Render HQ on, playback sounds exactly as the bounce."},
    {"LIMIT_CEIL", "The highest level the limiter lets out. Usable while the limiter is on."},
    {"OS_RENDER", "Render HQ: offline renders and bounces run the whole path four times oversampled for less "
                  "aliasing. Playback stays at the normal rate, 4 samples later, which the host "
                  "compensates."},
    {"FET_METER", "Gain reduction of the FET compressor, in dB."},
    {"OPTO_METER", "Gain reduction of the opto compressor, in dB."},
    {"INPUT_METER", "Peak level coming in, before the INPUT knob, in dBFS per channel. The number is the "
                    "highest peak and a red light a sample over 0 dBFS, both until you click the meter."},
    {"OUTPUT_METER", "Peak level going out, after the limiter, in dBFS per channel. The number is the "
                     "highest peak and a red light a sample over 0 dBFS, both until you click the meter."},
    {"SCOPE", "The saturation stage's output waveform."},
    {"GONIOMETER", "Stereo image of this width stage's output: vertical is mono, horizontal is side."},
    {"PANEL", "Drag a panel by its face onto another slot to change the order of the stages."},
    {"PRESET_PREVIOUS", "The previous preset: the factory's, then yours."},
    {"PRESET_NEXT", "The next preset: the factory's, then yours."},
    {"PRESET_MENU", "The preset in use; * once you changed it. Click for every preset and \"Save as...\", "
                    "which keeps yours in ~/.local/share/Tallowbright/Presets."},
    {"PRESET_COMPARE", "A/B compare: switches between two settings. The first switch copies A to B; both are "
                       "kept with the session."},
}};

constexpr auto gestures = "Drag, or Shift-drag to adjust finely. Double-click or Alt-click resets it; click "
                          "the value to type one.";

juce::String number (double value)
{
    // Whole numbers are shown without decimals and others with one: 20 reads "20" and 0.5 reads
    // "0.5". The small tolerance lets a value that misses a whole number only by rounding error
    // count as whole.
    return juce::String (value, std::abs (value - std::round (value)) < 1.0e-9 ? 0 : 1);
}
} // namespace

juce::String tooltipText (const juce::String& key)
{
    // A plain search from the top, where the first matching key wins. JUCE shows no tip for the
    // empty string that an unknown key gives.
    for (const auto& [k, text] : texts)
        if (key == k)
            return text;

    return {};
}

juce::String sliderTooltip (const juce::String& key, const juce::Slider& slider)
{
    // The suffix brings its own leading space, so " dB" with a range of -24 to 24 gives "-24 dB to
    // 24 dB". Range and suffix are read once, so a later change to either does not reach the
    // finished text.
    const auto unit = slider.getTextValueSuffix();
    return tooltipText (key) + "\n" + number (slider.getMinimum()) + unit + " to " +
           number (slider.getMaximum()) + unit + ". " + gestures;
}

// The caller must keep the returned attachment: destroying it ends the link between slider and
// parameter. It must also go before the slider does.
std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>
attachWithTooltip (juce::AudioProcessorValueTreeState& parameters, const juce::String& id,
                   juce::Slider& slider)
{
    auto attachment =
        std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameters, id, slider);
    // Has to follow the attachment, which sets the slider's range from the parameter. Before that
    // the tooltip would name the slider's default range.
    slider.setTooltip (sliderTooltip (id, slider));

    // A parameter whose steps became finer for automation reads as it did: in the digits of its former
    // steps (a gain in tenths of a dB), which its box is sized for. The attachment's text is the host's.
    if (const auto* spec = findParameterSpec (id); spec != nullptr && spec->formerInterval > 0.0f)
    {
        // Turns a step into a number of decimals: 0.1 gives 1, 0.01 gives 2 and 1 gives 0.
        // Rounding is needed because 0.1 is not exact as a float and its logarithm falls slightly
        // off a whole number.
        const auto decimals = juce::roundToInt (-std::log10 (spec->formerInterval));
        auto* parameter = parameters.getParameter (id);
        // Replaces the text function the attachment has installed, so it must be set after it. The
        // function stays in the slider and holds a plain pointer to the parameter, which therefore
        // has to live as long as the slider uses it.
        slider.textFromValueFunction = [parameter, decimals] (double value) {
            // Going to the normalised value and back snaps the number to one the parameter can
            // take, so the box shows the parameter's value and not the slider's raw one.
            return juce::String (parameter->convertFrom0to1 (parameter->convertTo0to1 ((float) value)),
                                 decimals);
        };
        // Setting the function does not redraw the text already in the box; this does.
        slider.updateText();
    }

    return attachment;
}

HoverTooltips::HoverTooltips (juce::Component& ownerToWatch, int delayMilliseconds)
    : owner (ownerToWatch)
    , delay (delayMilliseconds)
{
    // The true includes nested children, so one listener hears the pointer enter and leave every
    // component inside the owner.
    owner.addMouseListener (this, true);
}

HoverTooltips::~HoverTooltips()
{
    // The owner keeps a plain pointer to this listener, so it must be removed here, and the owner
    // has to outlive this object.
    owner.removeMouseListener (this);
}

// The reference is good only while the pointer stays over the owner, since handleAsyncUpdate()
// destroys the window. Ask again each time instead of keeping it.
juce::TooltipWindow& HoverTooltips::window()
{
    // With the owner as its parent the window becomes a child of it, and not a window of its own
    // on the desktop.
    if (!tooltipWindow.has_value())
        tooltipWindow.emplace (&owner, delay);
    return *tooltipWindow;
}

void HoverTooltips::mouseEnter (const juce::MouseEvent&)
{
    // Called for its side effect. Entering a further child finds the window already there and
    // leaves it as it is.
    window();
}

// The pointer moving from one child to another leaves one and enters the next; only once it is over none
// of them is the window let go, after the event that is being delivered.
void HoverTooltips::mouseExit (const juce::MouseEvent&)
{
    // Several exits before the message loop comes round lead to one handleAsyncUpdate() call.
    triggerAsyncUpdate();
}

// Asks where the pointer is now instead of relying on the exit that triggered it. A pointer that
// has already come back keeps its window, and so does a drag that began inside and has moved out.
void HoverTooltips::handleAsyncUpdate()
{
    // The component the framework delivers the pointer's events to, as it is over the owner or a child.
    if (!owner.isMouseOverOrDragging (true))
        tooltipWindow.reset();
}
