/*
 * Reads numbers typed into a slider's box and slows the drag while Shift is held. mouseDown swaps
 * in the slower settings before the base class starts the gesture, and mouseUp restores the saved
 * ones after it has ended.
 */
#include "editor/FineTuneSlider.h"

#include <charconv>
#include <cmath>

std::optional<double> parseTypedValue (const juce::String& text, const juce::String& unitSuffix)
{
    // Spaces play no part ("3 dB", "0.2 kHz"); a decimal comma reads as a point.
    auto compact = text.removeCharacters (" \t").toLowerCase().replaceCharacter (',', '.').toStdString();
    // from_chars accepts a leading minus but no plus. One is removed, so "++3" is still refused.
    if (!compact.empty() && compact.front() == '+')
        compact.erase (0, 1);

    double number = 0.0;
    const auto* begin = compact.data();
    const auto* end = begin + compact.size();
    // Fixed format stops "1e3" at the "e", and the leftover "e3" then fails as a unit; "inf" and
    // "nan" do parse, hence the finite check.
    const auto [rest, error] = std::from_chars (begin, end, number, std::chars_format::fixed);
    if (error != std::errc() || !std::isfinite (number))
        return std::nullopt;

    const std::string unit = unitSuffix.removeCharacters (" ").toLowerCase().toStdString();
    const std::string after (rest, end);

    if (after.empty() || after == unit)
        return number;

    // "0.2 kHz" arrives as 0.2 and "khz" and gives 200.
    if (unit == "hz" && (after == "k" || after == "khz"))
        return number * 1000.0;

    return std::nullopt;
}

void FineTuneSlider::mouseDown (const juce::MouseEvent& event)
{
    const auto mods = event.mods;
    fineDrag = mods.isShiftDown() && !mods.isCtrlDown() && !mods.isAltDown() && !mods.isCommandDown();

    if (fineDrag)
    {
        normalSensitivity = getMouseDragSensitivity();
        normalSnapsToMouse = getSliderSnapsToMousePosition();

        // A linear slider normally follows the pointer across its width; finely it moves by distance.
        const auto normalExtent = isHorizontal() ? getWidth()
                                  : isVertical() ? getHeight()
                                                 : normalSensitivity;
        // Sensitivity is the pixels for the full range, so 250 becomes 2500.
        setMouseDragSensitivity (juce::jmax (1, normalExtent) * fineDragFactor);
        setSliderSnapsToMousePosition (false);
    }

    juce::Slider::mouseDown (event);
}

void FineTuneSlider::mouseUp (const juce::MouseEvent& event)
{
    juce::Slider::mouseUp (event);

    // Tests the stored flag, since Shift may be released before the button.
    if (fineDrag)
    {
        setMouseDragSensitivity (normalSensitivity);
        setSliderSnapsToMousePosition (normalSnapsToMouse);
        fineDrag = false;
    }
}

double FineTuneSlider::getValueFromText (const juce::String& text)
{
    return parseTypedValue (text, getTextValueSuffix()).value_or (getValue());
}
