#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <ostream>

namespace measure
{
// How a measured figure is held to its stated one.
enum class Bound
{
    within,  // expected +- tolerance
    atLeast, // a floor: anything from expected upwards passes
    atMost   // a ceiling: anything up to expected passes
};

// A figure the design states: measured, and held within a tolerance of what it should be or to a bound.
struct Figure
{
    juce::String what;
    const char* unit;
    double expected;
    double tolerance;
    std::function<double()> measure;
    Bound bound = Bound::within;
};

// Measures every published figure, prints one line each (measured, expected, tolerance) and returns the
// number of figures that moved outside their tolerance.
int checkFigures (std::ostream& out);
} // namespace measure
