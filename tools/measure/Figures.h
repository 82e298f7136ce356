#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <ostream>

namespace measure
{
// A figure the design states: measured, and held within a tolerance of what it should be or to a bound.
struct Figure
{
    juce::String what;
    const char* unit;
    double expected;
    double tolerance;
    std::function<double()> measure;
    bool atLeast = false; // a floor: anything from expected upwards passes
    bool atMost = false;  // a ceiling: anything from expected downwards passes
};

// Measures every published figure, prints one line each (measured, expected, tolerance) and returns the
// number of figures that moved outside their tolerance.
int checkFigures (std::ostream& out);
} // namespace measure
